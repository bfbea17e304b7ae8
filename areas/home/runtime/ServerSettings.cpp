/*
 * Builds the address and time-outs of one server from machine-wide registry values laid over the
 * caller's defaults. Each value is read and checked separately, so a bad one leaves the others in
 * force. Nothing is cached: every call reads the registry again.
 */
#include "areas/home/runtime/ServerSettings.h"

#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"

#include <QUrl>

#include <cstdint>
#include <string>

namespace Runtime {

namespace {

using RegistryAccess::kHostKey;
// Time-outs the owner may set: 1 ms to 10 minutes.
constexpr std::uint32_t kMaxTimeoutMs = 600000;

// The base address of the value, when it is a usable one.
QString ReadBaseAddress(int componentId, const std::string& name)
{
    std::string text;
    // A missing value falls back silently; only one that is present but unusable is logged.
    if (!RegistryAccess::ReadMachineString(kHostKey, name.c_str(), &text))
        return {};
    const QUrl url(QString::fromStdString(text).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() ||
        !url.path(QUrl::FullyEncoded).remove('/').isEmpty() || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty()) {
        Log::ErrorF(componentId, "%s '%s' is not an http or https base address; the default server is used",
                    name.c_str(), text.c_str());
        return {};
    }
    return url.adjusted(QUrl::StripTrailingSlash).toString();
}

void ReadTimeout(int componentId, const std::string& name, long* timeoutMs)
{
    std::uint32_t value = 0;
    if (!RegistryAccess::ReadMachineDword(kHostKey, name.c_str(), &value, sizeof value))
        return;
    // On refusal the caller's number stays untouched: 600000 is taken, 0 and 600001 are not.
    if (value == 0 || value > kMaxTimeoutMs) {
        Log::ErrorF(componentId, "%s %u is outside 1 to %u ms; the default is used", name.c_str(), value,
                    kMaxTimeoutMs);
        return;
    }
    *timeoutMs = static_cast<long>(value);
}

} // namespace

ServerSettings ReadServerSettings(int componentId, const char* prefix, const QString& defaultBase,
                                  const Platform::HttpOptions& defaults)
{
    ServerSettings settings{ReadBaseAddress(componentId, std::string(prefix) + "_Server"), defaults};
    if (settings.baseAddress.isEmpty())
        settings.baseAddress = defaultBase;
    ReadTimeout(componentId, std::string(prefix) + "_ConnectTimeoutMs", &settings.http.connectTimeoutMs);
    ReadTimeout(componentId, std::string(prefix) + "_TimeoutMs", &settings.http.totalTimeoutMs);
    settings.http.referer = QUrl(settings.baseAddress).host().toStdString();
    return settings;
}

} // namespace Runtime
