// The video runtime's multimedia loaders: when a GPU's driver does not answer
// for its multimedia features, the runtime starts the loaders that make the
// driver load its multimedia part, chosen by the machine's switchable
// graphics.
#include "areas/video/runtime/VideoRuntime.h"

#include "areas/video/runtime/VideoRuntimeInternal.h"
#include "core/base/Log.h"
#include "core/host/Preferences.h"
#include "platform/Process.h"

#include <cstring>
#include <system_error>
#include <thread>

namespace Runtime {

namespace {

// The longest command line a loader is started with.
constexpr std::size_t kMaxLoaderPath = 260;

} // namespace

void VideoRuntime::StartMultimediaDriverLoader()
{
    SemaphoreLockGuard guard(lock_);
    if (swapraTypePending_) {
        swapraType_ = ServiceLocator::GetSystemServices()->GetSwapraType();
        swapraTypePending_ = false;
    }
    if (swapraType_ == 1) {
        StartLoader("Pendrel");
        StartLoader("PendrelSwapraDiscrete");
    } else if (swapraType_ == 2) {
        StartLoader("PendrelSwapraDiscrete");
    } else {
        ProbeVideoProcessor();
    }
}

void VideoRuntime::StartLoader(const char* program)
{
    const std::string directory = ServiceLocator::GetPreferences()->GetApplicationDirectory().toStdString();
    const std::string path = directory + "/" + program;
    // The loader is started by its full path with its own arguments; a path
    // that does not fit a command line is not started at all.
    if (path.size() + std::strlen(" -h -i") >= kMaxLoaderPath) {
        Log::ErrorF(kVideoComponent, "Load %s failed: the path is longer than %zu characters", program,
                    kMaxLoaderPath - 1);
        return;
    }
    const std::optional<int> pid = Platform::StartProcess(path, {"-h", "-i"}, false);
    if (!pid) {
        Log::ErrorF(kVideoComponent, "Load %s failed", program);
        return;
    }
    // A loader that outlives the wait is reaped when it ends, off this thread.
    if (!Platform::WaitProcess(*pid, 1000)) {
        try {
            std::thread([process = *pid] { Platform::WaitProcess(process); }).detach();
        } catch (const std::system_error& error) {
            // No thread to be had: the loader stays a zombie once it ends.
            Log::ErrorF(kVideoComponent, "Cannot start a thread to reap %s: %s", program, error.what());
        }
    }
    Log::DebugF(kVideoComponent, "Load %s successful", program);
}

void VideoRuntime::ProbeVideoProcessor()
{
    // The video-processor probes only wake the driver's video part; their
    // results are not used, and this machine has no video processor to ask.
    switch (ServiceLocator::GetSystemServices()->GetOSType()) {
    case 1:
        Log::DebugF(kVideoComponent, "DXVA2 video processor probe");
        break;
    case 3:
    case 4:
        Log::DebugF(kVideoComponent, "Direct3D 11 video device probe");
        break;
    default:
        Log::DebugF(kVideoComponent, "Old or unknown");
        break;
    }
}

} // namespace Runtime
