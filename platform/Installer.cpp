#include "platform/Installer.h"

#include "platform/DriverStore.h"
#include "platform/Guid.h"
#include "platform/Journal.h"
#include "platform/MachineJson.h"
#include "platform/MachineRoot.h"
#include "platform/Removal.h"

#include <mutex>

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

// Whether the product file, as it reads now, lists the product.
bool IsListed(const std::string& productCode)
{
    const auto root = ReadMachineJson(kProductFile);
    if (!root)
        return false;
    for (const JsonValue& product : (*root)["products"].Items())
        if (SameGuid(product["productCode"].ToString(), productCode))
            return true;
    return false;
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

// The installed products of one upgrade code, as the product file and the
// registry showed them when its enumeration began (index 0); the later
// indices answer from it while the file is unchanged, so an enumeration
// reads the file once, not once per index.
struct RelatedProducts {
    std::optional<FileState> file;
    std::string upgradeCode;
    std::uint32_t status = 0;
    std::vector<std::string> productCodes;
};

RelatedProducts ListRelatedProducts(const std::string& upgradeCode)
{
    RelatedProducts list;
    list.upgradeCode = upgradeCode;
    list.file = FileStateOf(MachineRoot() / kProductFile);
    const auto root = ReadMachineJson(kProductFile);
    if (!root) {
        list.status = ERROR_BAD_CONFIGURATION;
        return list;
    }
    for (const auto& [code, error] : (*root)["enumerationErrors"].Members()) {
        if (SameGuid(code, upgradeCode)) {
            list.status = static_cast<std::uint32_t>(error.ToInt(static_cast<int>(ERROR_BAD_CONFIGURATION)));
            return list;
        }
    }
    for (const JsonValue& product : (*root)["products"].Items())
        if (SameGuid(product["upgradeCode"].ToString(), upgradeCode) && ParseGuid(product["productCode"].ToString()) &&
            IsRegistered(product))
            list.productCodes.push_back(product["productCode"].ToString());
    return list;
}

} // namespace

std::uint32_t EnumRelatedProducts(const std::string& upgradeCode, std::uint32_t index, std::string* productCode)
{
    if (!ParseGuid(upgradeCode))
        return ERROR_INVALID_PARAMETER;
    static std::mutex mutex;
    static RelatedProducts last;
    const std::lock_guard<std::mutex> hold(mutex);
    if (index == 0 || last.upgradeCode != upgradeCode || !last.file ||
        last.file != FileStateOf(MachineRoot() / kProductFile))
        last = ListRelatedProducts(upgradeCode);
    if (last.status != 0)
        return last.status;
    if (index >= last.productCodes.size())
        return ERROR_NO_MORE_ITEMS;
    *productCode = last.productCodes[index];
    return 0;
}

std::uint32_t RemoveProduct(const std::string& productCode)
{
    std::uint32_t exitCode = ERROR_UNKNOWN_PRODUCT;
    const bool removed = RemoveMachineJsonItem(kProductFile, "products", [&](const JsonValue& product) {
        if (!SameGuid(product["productCode"].ToString(), productCode))
            return ItemAction::Next;
        exitCode = static_cast<std::uint32_t>(product["exitCode"].ToInt(0));
        if (exitCode != 0 && exitCode != ERROR_SUCCESS_REBOOT_REQUIRED)
            return ItemAction::Keep; // a failed removal leaves the product as it was
        // Its items go first: a removal cut short leaves the product
        // installed, to be removed again.
        RemoveProductItems(product["removes"]);
        return ItemAction::Remove;
    });
    const bool succeeds = exitCode == 0 || exitCode == ERROR_SUCCESS_REBOOT_REQUIRED;
    if (!removed && (succeeds || exitCode == ERROR_UNKNOWN_PRODUCT)) {
        // Not taken off the list: a product that is listed still stays
        // installed (its file could not be locked or written), which is a
        // failed removal, not an unknown product.
        return succeeds || IsListed(productCode) ? ERROR_INSTALL_FAILURE : ERROR_UNKNOWN_PRODUCT;
    }
    if (succeeds)
        JournalRemoval("product", productCode);
    return exitCode;
}

std::vector<std::string> InstalledProducts(bool* unreadable)
{
    std::vector<std::string> lines;
    const auto root = ReadMachineJson(kProductFile);
    if (unreadable)
        *unreadable = !root;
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
