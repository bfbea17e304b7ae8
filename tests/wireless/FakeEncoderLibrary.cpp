// An encode library for the binding's tests: every entry point counts its
// call and answers what the test set with FakeDem_Answer; DEMCreate hands
// back the interface version the binding passed in, and DEMQueryOutputs
// reports the set number of outputs. A linker version script leaves chosen
// ordinals out of a build.
#include "interfaces/VexoDem.h"

#include <atomic>

namespace {

std::atomic<DEMStatus> g_result{DEM_OK};
std::atomic<std::uint32_t> g_outputs{0};
std::atomic<int> g_calls{0};

DEMStatus Answer()
{
    ++g_calls;
    return g_result;
}

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void FakeDem_Answer(DEMStatus result, std::uint32_t outputs)
{
    g_result = result;
    g_outputs = outputs;
}

FAKE_EXPORT int FakeDem_Calls()
{
    return g_calls;
}

FAKE_EXPORT DEMStatus ordinal_1300(DEMCreateIn*, DEMCreateVersionIn* versionIn, DEMCreateOut* out,
                                   DEMCreateVersionOut* versionOut)
{
    out->session = out;
    out->interfaceVersion = versionIn->version;
    versionOut->version = versionIn->version;
    return Answer();
}

FAKE_EXPORT DEMStatus ordinal_1301(DEMDestroyIn*, DEMDestroyOut*)
{
    return Answer();
}

FAKE_EXPORT DEMStatus ordinal_1302(DEMHandle, DEMGetConfigIn*, DEMGetConfigOut*)
{
    return Answer();
}

FAKE_EXPORT DEMStatus ordinal_1303(DEMHandle, DEMSetConfigIn*, DEMSetConfigOut*)
{
    return Answer();
}

FAKE_EXPORT DEMStatus ordinal_1304(DEMHandle, DEMStartEncodeIn*, DEMStartEncodeOut*)
{
    return Answer();
}

FAKE_EXPORT DEMStatus ordinal_1305(DEMHandle, DEMStopEncodeIn*, DEMStopEncodeOut*)
{
    return Answer();
}

FAKE_EXPORT DEMStatus ordinal_1307(DEMHandle, DEMQueryOutputsIn*, DEMQueryOutputsOut* out)
{
    out->outputsReturned = g_outputs;
    return Answer();
}

FAKE_EXPORT DEMStatus ordinal_1308(DEMHandle, DEMReclaimOutputResourceIn*, DEMReclaimOutputResourceOut*)
{
    return Answer();
}
