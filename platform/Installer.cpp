#include "platform/Installer.h"

#include "platform/DriverStore.h"
#include "platform/Guid.h"
#include "platform/Journal.h"
#include "platform/MachineJson.h"
#include "platform/Removal.h"

#include <QJsonArray>

namespace Platform {

namespace {

const char* const kProductFile = "installer/products.json";

std::string Text(const QJsonObject& object, const char* name)
{
    return object.value(name).toString().toStdString();
}

bool SameGuid(const std::string& a, const std::string& b)
{
    const auto ga = ParseGuid(a);
    return ga && ga == ParseGuid(b);
}

std::vector<std::string> Texts(const QJsonObject& object, const char* name)
{
    std::vector<std::string> texts;
    for (const QJsonValue& v : object.value(name).toArray())
        texts.push_back(v.toString().toStdString());
    return texts;
}

// Removes what the product installed; every item is tried.
void RemoveProductItems(const QJsonObject& removes)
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
bool IsRegistered(const QJsonObject& product)
{
    const std::string key = Text(product, "registrationKey");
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
    const QJsonObject errors = root->value("enumerationErrors").toObject();
    for (auto it = errors.begin(); it != errors.end(); ++it)
        if (SameGuid(it.key().toStdString(), upgradeCode))
            return static_cast<std::uint32_t>(it.value().toInt(static_cast<int>(ERROR_BAD_CONFIGURATION)));
    std::uint32_t seen = 0;
    for (const QJsonValue& value : root->value("products").toArray()) {
        const QJsonObject product = value.toObject();
        if (!SameGuid(Text(product, "upgradeCode"), upgradeCode) || !ParseGuid(Text(product, "productCode")) ||
            !IsRegistered(product))
            continue;
        if (seen++ == index) {
            *productCode = Text(product, "productCode");
            return 0;
        }
    }
    return ERROR_NO_MORE_ITEMS;
}

std::uint32_t RemoveProduct(const std::string& productCode)
{
    std::uint32_t exitCode = ERROR_UNKNOWN_PRODUCT;
    QJsonObject removes;
    UpdateMachineJson(kProductFile, [&](QJsonObject& root) {
        QJsonArray products = root.value("products").toArray();
        for (int i = 0; i < products.size(); ++i) {
            const QJsonObject product = products[i].toObject();
            if (!SameGuid(Text(product, "productCode"), productCode))
                continue;
            exitCode = static_cast<std::uint32_t>(product.value("exitCode").toInt(0));
            if (exitCode != 0 && exitCode != ERROR_SUCCESS_REBOOT_REQUIRED)
                return false; // a failed removal leaves the product as it was
            removes = product.value("removes").toObject();
            products.removeAt(i);
            root["products"] = products;
            return true;
        }
        return false;
    });
    if (exitCode == 0 || exitCode == ERROR_SUCCESS_REBOOT_REQUIRED) {
        RemoveProductItems(removes);
        JournalRemoval("product", productCode);
    }
    return exitCode;
}

std::vector<std::string> InstalledProducts()
{
    std::vector<std::string> lines;
    const auto root = ReadMachineJson(kProductFile);
    if (!root)
        return lines;
    for (const QJsonValue& value : root->value("products").toArray()) {
        const QJsonObject product = value.toObject();
        lines.push_back(Text(product, "productCode") + "\t" + Text(product, "upgradeCode") + "\t" +
                        Text(product, "name"));
    }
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
