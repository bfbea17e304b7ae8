// The applications with a predefined multi-GPU profile, cached in gmcfm.blb.
#include "runtime/graphics/Velar3DRuntime.h"

namespace Runtime {

QMap<QString, TandraAppInfo> Velar3DRuntime::GetTandraApplications()
{
    return {};
}

void Velar3DRuntime::BuildTandraApplicationList()
{
}

} // namespace Runtime
