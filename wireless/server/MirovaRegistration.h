#pragma once
// The server's COM registration: what its registration script and its type
// library's registration write, for all users under
// HKLM\SOFTWARE\Classes, for the current user under HKCU\SOFTWARE\Classes
// (the two halves of what Windows shows as HKEY_CLASSES_ROOT); and its
// Windows service entry. Reads go through the user's classes first, as
// COM's do.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace MirovaRegistration {

constexpr const char* kAppId = "{5C2E8A41-7B3D-4F19-9E62-A1D07C3B4F85}";
constexpr const char* kClsid = "{8E4B2C17-3A5F-4D6E-B1C9-72F0A3D5E914}";
constexpr const char* kLibId = "{2A7D9F3C-6B1E-4C85-A0D4-93E5F1B2C706}";
constexpr const char* kIidMain = "{C41F6E2A-95B7-4A3D-8E10-5D2B7F9C3A61}";
constexpr const char* kIidControl = "{D93A1B57-2E8C-4F06-B7A4-1C6E9D0F52B8}";
constexpr const char* kIidEvents = "{7B5E3D19-C0A2-4E87-9F31-A64D2B8E0C75}";
constexpr const char* kProgId = "OvrinMirova.OvrinMirovaMain.1";
constexpr const char* kVersionIndependentProgId = "OvrinMirova.OvrinMirovaMain";
constexpr const char* kServiceName = "mirovasvc";

enum class Scope { Machine, User };

bool Register(Scope scope, const std::filesystem::path& module);
bool Unregister(Scope scope);

// The AppID's value "LocalService": the service name the server runs as.
bool SetLocalService(Scope scope, const std::string& service);
void RemoveLocalService(Scope scope);
// The AppID's "LocalService", the user's over the machine's value by value
// (an AppID key without the value hides nothing); empty when there is none.
std::string LocalService();
// The program that the class's LocalServer32 names; nothing when the class
// is not registered.
std::optional<std::filesystem::path> LocalServer();

// The service entry: the quoted program path, its own process, started on
// demand, normal error control, depending on RPCSS. False with the text
// that tells why.
bool InstallService(const std::filesystem::path& module, std::string& failure);
bool UninstallService(std::string& failure);

} // namespace MirovaRegistration
