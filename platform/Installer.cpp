#include "platform/Installer.h"

#include "platform/DriverStore.h"
#include "platform/Guid.h"
#include "platform/Journal.h"
#include "platform/MachineJson.h"
#include "platform/Removal.h"

#include <algorithm>

namespace Platform {

namespace {

const char* const kProductFile = "installer/products.json";

bool SameGuid(const std::string& a, const std::string& b)
{
    const auto ga = ParseGuid(a);
    return ga && ga == ParseGuid(b);
}

std::vector<std::string> Texts(const JsonValue& object, const char* name)
{
    std::vector<std::string> texts;
    for (const JsonValue& v : object[name].Items())
        texts.push_back(v.ToString());
    return texts;
}

// Removes what the product installed; every item is tried.
void RemoveProductItems(const JsonValue& removes)
{
    for (const auto& file : Texts(removes, "files"))
        RemoveFileAt(file);
    for (const auto& folder : Texts(removes, "folders"))
        RemoveFolderAt(folder);
    for (const auto& key : Texts(removes, "keys"))
        if (auto rooted = ParseAnyRootedKey(key))
            RemoveRegistryKey(rooted->first, rooted->second);
}

// A product whose "registrationKey" is gone is no longer known to the installer.
bool IsRegistered(const JsonValue& product)
{
    const std::string key = product["registrationKey"].ToString();
    if (key.empty())
        return true;
    const auto rooted = ParseAnyRootedKey(key);
    return rooted && Registry::KeyExists(rooted->first, rooted->second);
}

} // namespace

std::uint32_t EnumRelatedProducts(const std::string& upgradeCode, std::uint32_t index, std::string* productCode)
{
    if (!ParseGuid(upgradeCode))
        return ERROR_INVALID_PARAMETER;
    const auto root = ReadMachineJson(kProductFile);
    if (!root)
        return ERROR_BAD_CONFIGURATION;
    for (const auto& [code, error] : (*root)["enumerationErrors"].Members())
        if (SameGuid(code, upgradeCode))
            return static_cast<std::uint32_t>(error.ToInt(static_cast<int>(ERROR_BAD_CONFIGURATION)));
    std::uint32_t seen = 0;
    for (const JsonValue& product : (*root)["products"].Items()) {
        if (!SameGuid(product["upgradeCode"].ToString(), upgradeCode) ||
            !ParseGuid(product["productCode"].ToString()) || !IsRegistered(product))
            continue;
        if (seen++ == index) {
            *productCode = product["productCode"].ToString();
            return 0;
        }
    }
    return ERROR_NO_MORE_ITEMS;
}

std::uint32_t RemoveProduct(const std::string& productCode)
{
    std::uint32_t exitCode = ERROR_UNKNOWN_PRODUCT;
    UpdateMachineJson(kProductFile, [&](JsonValue& root) {
        auto& products = root.MutableMembers()["products"].MutableItems();
        const auto product = std::find_if(products.begin(), products.end(), [&](const JsonValue& p) {
            return SameGuid(p["productCode"].ToString(), productCode);
        });
        if (product == products.end())
            return false;
        exitCode = static_cast<std::uint32_t>((*product)["exitCode"].ToInt(0));
        if (exitCode != 0 && exitCode != ERROR_SUCCESS_REBOOT_REQUIRED)
            return false; // a failed removal leaves the product as it was
        // Its items go first: a removal cut short leaves the product
        // installed, to be removed again.
        RemoveProductItems((*product)["removes"]);
        products.erase(product);
        return true;
    });
    if (exitCode == 0 || exitCode == ERROR_SUCCESS_REBOOT_REQUIRED)
        JournalRemoval("product", productCode);
    return exitCode;
}

std::vector<std::string> InstalledProducts()
{
    std::vector<std::string> lines;
    const auto root = ReadMachineJson(kProductFile);
    if (!root)
        return lines;
    for (const JsonValue& product : (*root)["products"].Items())
        lines.push_back(product["productCode"].ToString() + "\t" + product["upgradeCode"].ToString() + "\t" +
                        product["name"].ToString());
    return lines;
}

std::filesystem::path SystemProgramPath(const std::string& fileName)
{
    std::string name = fileName;
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    return std::filesystem::path(KX_STANDIN_DIR) / name;
}

} // namespace Platform
