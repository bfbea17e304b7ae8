/*
 * Turns upgrade codes into installed product codes and uninstalls those products silently with
 * msiexec, one after another. FindInstalledProducts gathers the codes through ProductsOf, and its
 * result is meant for RemoveProducts, which waits for each msiexec and sorts its exit code into
 * removed, already gone or failed. One bad code or failed product is logged and the loop goes on
 * with the next.
 */
#include "cleanup/Installers.h"

#include "cleanup/Launcher.h"
#include "cleanup/Text.h"
#include "cleanup/UtilityLog.h"
#include "platform/Guid.h"
#include "platform/Installer.h"
#include "platform/WindowsPath.h"

namespace Sweepora {

namespace {

constexpr const char* kFind = "StandaloneHelperUtility::DoesStandaloneInstallersExist";
constexpr const char* kRemove = "StandaloneHelperUtility::RemoveStandaloneInstallers";

// False when the products of the upgrade code cannot be listed.
bool ProductsOf(const std::string& upgradeCode, std::vector<std::string>& products)
{
    // Windows Installer lists related products by an index that starts at 0 and rises by one per
    // call, until it reports no more items.
    for (std::uint32_t index = 0;; ++index) {
        std::string product;
        const std::uint32_t status = Platform::EnumRelatedProducts(upgradeCode, index, &product);
        if (status == Platform::ERROR_NO_MORE_ITEMS)
            return true;
        // Products found before the error stay in the list: if index 2 fails, those of 0 and 1 are
        // still removed.
        if (status != 0) {
            WriteLog("Error", kFind, "The products of " + upgradeCode + " cannot be listed; error " + CodeText(status));
            return false;
        }
        WriteLog("Info", std::string(kFind) + ". ProductCode is", product);
        products.push_back(product);
    }
}

} // namespace

std::vector<std::string> FindInstalledProducts(const std::vector<std::string>& upgradeCodes, bool* allListed)
{
    std::vector<std::string> products;
    for (const auto& code : upgradeCodes) {
        if (!Platform::ParseGuid(code)) {
            WriteLog("Error", kFind, "\"" + code + "\" is not an upgrade code; skipped");
            continue;
        }
        // ProductsOf has to be the left operand, so that it runs even without an allListed
        // pointer. The flag is only ever cleared here, so the caller sets it to true beforehand.
        if (!ProductsOf(code, products) && allListed)
            *allListed = false;
    }
    return WithoutDuplicates(products);
}

void RemoveProducts(RunState& run, const std::vector<std::string>& productCodes)
{
    const std::string msiexec = Platform::WindowsDirectory() + "\\System32\\msiexec.exe";
    for (const auto& product : productCodes) {
        // REBOOT=ReallySuppress keeps msiexec from restarting the machine between two products.
        const std::vector<std::string> args = {"/x", product, "/qn", "REBOOT=ReallySuppress"};
        WriteLog("Info", kRemove, msiexec + " /x " + product + " /qn REBOOT=ReallySuppress");
        const auto exitCode = LaunchAndWait(Platform::SystemProgramPath("msiexec.exe"), args, kInstallerTimeLimitMs,
                                            "CommonHelperUtility::LaunchExeByCreateProcess");
        // An msiexec that gave no exit code leaves the optional empty. That equals none of these
        // numbers and ends in the last branch as a failure.
        if (exitCode == 0 || exitCode == static_cast<int>(Platform::ERROR_SUCCESS_REBOOT_REQUIRED)) {
            WriteLog("Success", kRemove, "Sucessfully Removed the MSI");
            run.Removed("product");
        } else if (exitCode == static_cast<int>(Platform::ERROR_UNKNOWN_PRODUCT)) {
            // Counted neither as removed nor as failed, for instance when an earlier uninstall
            // took this product along.
            WriteLog("Info", kRemove, product + " is no longer installed");
        } else {
            WriteLog("Error", std::string(kRemove) + ". MSI NOT uninstalled Sucessfully. Error code is",
                     exitCode ? std::to_string(*exitCode) : std::string("none: msiexec did not end"));
            run.Failed("the product " + product + " could not be removed (" +
                       (exitCode ? "msiexec ended with " + std::to_string(*exitCode) : std::string("msiexec did not end")) +
                       ") and stays");
        }
    }
}

} // namespace Sweepora
