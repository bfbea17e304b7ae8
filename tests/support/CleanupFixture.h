/*
 * Small writers put files, INF text and registry values below whichever machine root is current,
 * and WriteCleanupMachine calls them to lay out one fixed machine. All state lives in that root,
 * so it has to be set up before the first call. The returned lines pair with the arguments in
 * kFullSilentRun. Near misses, such as a foreign driver or a similar provider name, are written
 * but left off the list, so comparing it with a real journal shows removing too much as well as
 * too little. A new entry on the machine may need a new line in the list.
 */
#pragma once
// A machine for the clean-up utility's tests: the maker's devices and
// driver packages beside a foreign GPU's, services, class keys, installed
// products, files and keys, written into the current machine root.
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/WindowsPath.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace KxTest {

// Writes bytes to a Windows path of the machine, making its folders.
inline void WriteMachineFile(const std::string& windowsPath, const std::string& bytes)
{
    // The result is dereferenced unchecked, so the caller must pass a path that resolves.
    const auto path = *Platform::ResolveWindowsPath(windowsPath);
    // An ofstream does not create folders; without this the open would fail silently and the file
    // would just be absent.
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps "\r\n" and zero bytes as given, and the temporary stream is flushed and
    // closed at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Takes a path relative to the machine root, with no Windows path mapping, for the JSON files that
// describe devices and products.
inline void WriteRootFile(const std::string& relative, const std::string& text)
{
    const auto path = Platform::MachineRoot() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// UTF-16 LE with its byte-order mark, for ASCII text.
inline std::string Utf16(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        // Each character becomes a low byte followed by a zero high byte, so "A" is written as 41
        // 00. This holds only for ASCII input.
        out += c;
        out += '\0';
    }
    return out;
}

// Gives the INF just a version section and one model line. With no hardware argument that line
// ends after "Install,", so the package names no device id.
inline std::string InfText(const std::string& classGuid, const std::string& provider, const std::string& hardware = "")
{
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Display\r\nClassGUID=" + classGuid +
           "\r\nProvider=" + provider + "\r\n\r\n[Models]\r\n%Device%=Install," + hardware + "\r\n";
}

inline void SetKeyText(const std::string& rootedKey, const std::string& name, const std::string& text)
{
    const auto key = *Platform::ParseAnyRootedKey(rootedKey);
    Platform::Registry::SetValue(key.first, key.second, name, Platform::RegValue::String(text));
}

// The two class GUIDs differ in letter case on purpose of coverage: the device list below also
// mixes cases, and its first device, in lower case, is expected to be removed.
constexpr const char* kDisplayGuid = "{4D36E968-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kMediaGuid = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
// The upgrade codes differ only in their last digit. The returned list spells the second one out
// as text, so a change here must be repeated there.
constexpr const char* kSorvekUpgrade = "{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A51}";
constexpr const char* kMirovaUpgrade = "{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A52}";

// The arguments of a silent run that removes everything: a component text
// holding "DisplayDriver" selects the driver passes, and one without ";" names
// no component keys, so the products and the whole configuration go too.
// "silent" alone would skip the driver passes.
inline const std::vector<std::string> kFullSilentRun = {"silent", "DisplayDriver"};

// The machine; returns what a full silent run removes from it, as journal lines.
inline std::vector<std::string> WriteCleanupMachine()
{
    const std::string inf = "C:\\Windows\\INF\\";
    WriteMachineFile(inf + "oem1.inf", InfText(kDisplayGuid, "Brenn Technologies", "PCI\\VEN_1701&DEV_7340"));
    WriteMachineFile(inf + "oem1.pnf", "compiled");
    // The whole text, strings section included, is UTF-16, and the provider is a token whose
    // string is keyed in lower case. Reading the provider takes decoding the file and matching
    // %OVRIN% to ovrin regardless of case.
    WriteMachineFile(inf + "oem2.inf", Utf16(InfText(kMediaGuid, "%OVRIN%", "HDAUDIO\\FUNC_01&VEN_1701") +
                                             "\r\n[Strings]\r\novrin=\"Ovrin Inc.\"\r\n"));
    // "Movrine" contains "ovrin", so a plain substring match would take this package, which the
    // returned list leaves out.
    WriteMachineFile(inf + "oem3.inf", InfText(kDisplayGuid, "Movrine Labs"));
    WriteMachineFile(inf + "oem4.inf", InfText(kDisplayGuid, "Kestrel Graphics", "PCI\\VEN_10DE&DEV_1"));
    // The explicit length 5 keeps the embedded zeros; without it the string would end after its
    // first byte. The file is 69 bytes that are not INF text.
    WriteMachineFile(inf + "oem5.inf", std::string("\x01\x00\x02\x00\x03", 5) + std::string(64, '\0'));
    // A package whose provider line names no maker, found through its driver node.
    WriteMachineFile(inf + "oem6.inf", InfText(kDisplayGuid, "%Mfg%", "PCI\\VEN_1701&DEV_7350"));

    // In the raw string, "\\" is JSON's escape for one backslash. Of the eight devices, the list
    // expects the first three to go, the third having no driver entry at all. The others carry the
    // same vendor id or a matching manufacturer but differ in driver provider, class or
    // enumerator, or are foreign altogether.
    WriteRootFile("devices/devices.json", R"({"devices": [
      {"instanceId": "PCI\\VEN_1701&DEV_7340\\4&1&0", "class": "{4d36e968-e325-11ce-bfc1-08002be10318}",
       "description": "Ovrin Velar 5700", "service": "ovrinkmdap",
       "driver": {"inf": "oem1.inf", "provider": "Brenn Technologies", "manufacturer": "Ovrin", "description": "Ovrin Velar 5700"}},
      {"instanceId": "HDAUDIO\\FUNC_01&VEN_1701&DEV_AA01\\5&2", "class": "{4d36e96c-e325-11ce-bfc1-08002be10318}",
       "description": "Brenn High Definition Audio", "service": "BrennHDAudioService",
       "driver": {"inf": "oem2.inf", "provider": "Brenn", "manufacturer": "Brenn", "description": "Brenn HD Audio"}},
      {"instanceId": "PCI\\VEN_1701&DEV_7341\\4&3&0", "class": "{4D36E968-E325-11CE-BFC1-08002BE10318}",
       "description": "Ovrin Velar", "service": "ovrinkmdap"},
      {"instanceId": "PCI\\VEN_1701&DEV_7342\\4&4&0", "class": "{4D36E968-E325-11CE-BFC1-08002BE10318}",
       "description": "Microsoft Basic Display Adapter", "service": "BasicDisplay",
       "driver": {"inf": "display.inf", "provider": "Microsoft", "manufacturer": "Ovrin", "description": "Basic"}},
      {"instanceId": "PCI\\VEN_1701&DEV_1480\\4&5&0", "class": "{4d36e97d-e325-11ce-bfc1-08002be10318}",
       "description": "Ovrin SMBus", "service": "ovrinsmb",
       "driver": {"inf": "oem7.inf", "provider": "Ovrin", "manufacturer": "Ovrin", "description": "Ovrin SMBus Controller"}},
      {"instanceId": "ROOT\\DISPLAY\\0000", "class": "{4D36E968-E325-11CE-BFC1-08002BE10318}",
       "description": "Ovrin virtual display", "service": "ovrinkmdap",
       "driver": {"inf": "oem6.inf", "provider": "Brenn", "manufacturer": "Ovrin", "description": "Virtual"}},
      {"instanceId": "PCI\\VEN_10DE&DEV_1\\4&6&0", "class": "{4D36E968-E325-11CE-BFC1-08002BE10318}",
       "description": "Kestrel GPU", "service": "kestrel",
       "driver": {"inf": "oem4.inf", "provider": "Kestrel Graphics", "manufacturer": "Kestrel", "description": "Kestrel GPU"}},
      {"instanceId": "PCI\\VEN_1701&DEV_9999\\4&7&0", "class": "{4D36E968-E325-11CE-BFC1-08002BE10318}",
       "description": "Look-alike", "service": "movrine",
       "driver": {"inf": "oem3.inf", "provider": "Movrine Labs", "manufacturer": "Movrine", "description": "Look-alike"}}
    ]})");

    const std::string services = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\";
    SetKeyText(services + "ovrinkmdap", "ImagePath", "\\SystemRoot\\System32\\drivers\\ovrinkmdap.sys");
    WriteMachineFile("C:\\Windows\\System32\\drivers\\ovrinkmdap.sys", "driver");
    // Service image paths are relative to the Windows folder, so the three ".." steps climb out of
    // it to C:\secret.sys. The list expects this service's key to go but holds no file line for
    // it.
    SetKeyText(services + "BrennHDAudioService", "ImagePath", "system32\\drivers\\..\\..\\..\\secret.sys");
    SetKeyText(services + "kestrel", "ImagePath", "\\SystemRoot\\System32\\drivers\\kestrel.sys");
    // This node leads to oem6.inf through InfPath, and its device id matches that INF's apart from
    // letter case. Only the KxWin7Dx9 value is listed for removal, not the node itself.
    const std::string node = std::string("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\") + kDisplayGuid + "\\0000";
    SetKeyText(node, "ProviderName", "Brenn Technologies");
    SetKeyText(node, "MatchingDeviceId", "pci\\ven_1701&dev_7350");
    SetKeyText(node, "InfPath", "oem6.inf");
    SetKeyText(node, "KxWin7Dx9", "1");

    // The first piece is wrapped in std::string so that + can join the upgrade codes to the
    // literals. Exit code 3010 is Windows Installer's success with a restart pending, and that
    // product gets a product line; 1603 is a fatal error, and that product gets none, though its
    // registration key is still listed. The third product's upgrade code is neither constant, and
    // it stays.
    WriteRootFile("installer/products.json", std::string(R"({"products": [
      {"productCode": "{11111111-0000-0000-0000-000000000001}", "upgradeCode": ")") + kSorvekUpgrade + R"(",
       "name": "Sorvek", "exitCode": 3010,
       "removes": {"files": ["C:\\Program Files\\Ovrin\\KX\\sorvek.exe"]}},
      {"productCode": "{11111111-0000-0000-0000-000000000002}", "upgradeCode": ")" + kMirovaUpgrade + R"(",
       "name": "Mirova", "exitCode": 1603,
       "registrationKey": "HKLM\\SOFTWARE\\Classes\\Installer\\UpgradeCodes\\)" + kMirovaUpgrade + R"("},
      {"productCode": "{11111111-0000-0000-0000-000000000003}", "upgradeCode": "{22222222-0000-0000-0000-000000000003}",
       "name": "Kestrel Control", "exitCode": 0}
    ]})");
    SetKeyText(std::string("HKLM\\SOFTWARE\\Classes\\Installer\\UpgradeCodes\\") + kMirovaUpgrade, "", "Mirova");

    WriteMachineFile("C:\\Program Files\\Ovrin\\KX\\sorvek.exe", "host");
    // This file and gmdb.blb have no lines of their own; the list names the KX folders that hold
    // them.
    WriteMachineFile("C:\\Program Files\\Ovrin\\KX\\kx.blb", "games");
    WriteMachineFile("C:\\Windows\\System32\\vyxlibxx.dll", "library");
    WriteMachineFile("C:\\Program Files\\Common Files\\Ovrin\\Multimedia\\mirovasvc.exe", "server");
    WriteMachineFile("C:\\Users\\User\\AppData\\Local\\Ovrin\\KX\\gmdb.blb", "library");
    // The foreign program and its registry key below are absent from the list.
    WriteMachineFile("C:\\Program Files\\Kestrel\\kestrel.exe", "foreign");
    SetKeyText("HKLM\\SOFTWARE\\Brenn Technologies\\Nesk", "ReleaseVersion", "9.10");
    SetKeyText("HKCU\\Software\\Ovrin\\Mirova", "Sink", "1");
    SetKeyText("HKLM\\SOFTWARE\\Kestrel", "Version", "1");

    // Each line is a kind, a tab and a target, with registry roots in their long form, so HKLM
    // becomes HKEY_LOCAL_MACHINE. The oem6.inf package comes after the devices, unlike the two
    // packages recognised by provider. Nothing above writes the two registry keys ending in
    // Ovrin\KX, so they too must come from the machine the root started with.
    return {
        "driver-package\toem1.inf",
        "driver-package\toem2.inf",
        "device\tPCI\\VEN_1701&DEV_7340\\4&1&0",
        "device\tHDAUDIO\\FUNC_01&VEN_1701&DEV_AA01\\5&2",
        "device\tPCI\\VEN_1701&DEV_7341\\4&3&0",
        "driver-package\toem6.inf",
        "file\tC:\\Program Files\\Ovrin\\KX\\sorvek.exe",
        "product\t{11111111-0000-0000-0000-000000000001}",
        "registry-key\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Brenn Technologies\\Nesk",
        // The host's installed version, which the default machine carries.
        "registry-key\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Brenn Technologies\\Install\\sorvek",
        "registry-value\tHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0000\\KxWin7Dx9",
        "file\tC:\\Windows\\System32\\drivers\\ovrinkmdap.sys",
        "registry-key\tHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ovrinkmdap",
        "file\tC:\\Windows\\System32\\vyxlibxx.dll",
        "registry-key\tHKEY_CURRENT_USER\\SOFTWARE\\Ovrin\\KX",
        "registry-key\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\KX",
        "folder\tC:\\Users\\User\\AppData\\Local\\Ovrin\\KX",
        "folder\tC:\\Program Files\\Ovrin\\KX",
        "registry-key\tHKEY_CURRENT_USER\\Software\\Ovrin\\Mirova",
        "registry-key\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Installer\\UpgradeCodes\\{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A52}",
        "file\tC:\\Program Files\\Common Files\\Ovrin\\Multimedia\\mirovasvc.exe",
        "registry-key\tHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\BrennHDAudioService",
    };
}

} // namespace KxTest
