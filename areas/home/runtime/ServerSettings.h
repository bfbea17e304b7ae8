#pragma once
// Where the host reaches one of the maker's servers. The address is a
// constant of the feature unless the machine's owner names another: the
// values "<prefix>_Server" (an http or https base address such as
// "http://127.0.0.1:8123"), "<prefix>_ConnectTimeoutMs" and
// "<prefix>_TimeoutMs" under HKLM\SOFTWARE\Ovrin\KX, read from the machine's
// hive only, so a user cannot redirect the host.
#include "platform/Http.h"

#include <QString>

namespace Runtime {

struct ServerSettings {
    QString baseAddress;         // scheme and authority, without a trailing '/'
    Platform::HttpOptions http;  // the referer is the server's host name
};

// Bad values are logged under componentId and replaced by the defaults.
ServerSettings ReadServerSettings(int componentId, const char* prefix, const QString& defaultBase,
                                  const Platform::HttpOptions& defaults);

} // namespace Runtime
