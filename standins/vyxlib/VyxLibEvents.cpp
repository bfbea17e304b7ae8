// Driver events: handles registered with a context are signalled when the
// event fires, from the test control or from the machine's event file.
#include "standins/vyxlib/VyxLibInternal.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Event.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace VyxLib;

namespace {

// Follows the machine's event file: each new line is a driver event number
// to signal. Blocks on inotify; never polls.
class EventFileWatcher {
public:
    EventFileWatcher() : path_(VyxSim::EventFile())
    {
        Platform::CreateFolders(path_.parent_path());
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0 || ::inotify_add_watch(inotify_, path_.parent_path().c_str(),
                                                IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
            Platform::ReportProblem("vyxlib: cannot watch " + path_.parent_path().string() +
                                    "; driver events from kxdriver are not seen");
            return;
        }
        // Only what is appended from now on counts.
        offset_ = FileSize();
        thread_ = std::thread([this] { Run(); });
    }
    ~EventFileWatcher()
    {
        stop_.Set();
        if (thread_.joinable())
            thread_.join();
        if (inotify_ >= 0)
            ::close(inotify_);
    }

private:
    off_t FileSize() const
    {
        std::error_code ec;
        auto size = std::filesystem::file_size(path_, ec);
        return ec ? 0 : static_cast<off_t>(size);
    }

    void Run()
    {
        for (;;) {
            const int index = Platform::WaitForAny({stop_.Fd(), inotify_});
            if (index != 1)
                return;
            alignas(inotify_event) char buffer[4096];
            while (::read(inotify_, buffer, sizeof buffer) > 0) {
            }
            ReadNewLines();
        }
    }

    void ReadNewLines()
    {
        // A regular file only: a FIFO would hold the event thread for good.
        const Platform::RegularFile file = Platform::OpenRegularFile(path_);
        if (!file.Ok()) {
            if (file.problem != Platform::ReadProblem::Missing)
                Platform::ReportProblem("vyxlib: the driver events " + path_.string() + " are not read: " + file.why);
            return;
        }
        const int fd = file.fd;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size < offset_)
            offset_ = 0; // the file was replaced
        std::string text;
        char chunk[4096];
        for (off_t at = offset_; at < size;) {
            const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
            if (n <= 0)
                break;
            text.append(chunk, static_cast<size_t>(n));
            at += n;
        }
        ::close(fd);
        // Only whole lines; a line being written is taken next time.
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            char* rest = nullptr;
            const long number = std::strtol(line.c_str(), &rest, 10);
            if (line.empty() || *rest != '\0' || number < 0 || number > 0xFFFF)
                Platform::ReportProblem("vyxlib: ignoring the malformed driver event line '" + line + "'");
            else
                FireEvent(static_cast<int>(number));
        }
        offset_ += static_cast<off_t>(start);
    }

    std::filesystem::path path_;
    int inotify_ = -1;
    off_t offset_ = 0;
    Platform::Event stop_{true, false};
    std::thread thread_;
};

// The watcher, there while anyone holds it. Its own lock, not the library's:
// the watcher's thread takes that one to fire events while it is joined here.
struct Watch {
    std::mutex mutex;
    int holders = 0;
    std::unique_ptr<EventFileWatcher> watcher;
};

Watch& TheWatch()
{
    static Watch watch;
    return watch;
}

} // namespace

namespace VyxLib {

void HoldEventWatcher()
{
    Watch& watch = TheWatch();
    std::lock_guard lock(watch.mutex);
    if (watch.holders++ == 0)
        watch.watcher = std::make_unique<EventFileWatcher>();
}

void ReleaseEventWatcher()
{
    Watch& watch = TheWatch();
    std::lock_guard lock(watch.mutex);
    if (--watch.holders == 0)
        watch.watcher.reset();
}

int FireEvent(int eventNumber)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    int signalled = 0;
    const std::uint64_t one = 1;
    for (const Registration& r : lib.registrations) {
        if (r.eventNumber != eventNumber)
            continue;
        if (::write(r.handle, &one, sizeof one) == static_cast<ssize_t>(sizeof one))
            ++signalled;
    }
    return signalled;
}

} // namespace VyxLib

VYX_EXPORT int Vyx2_RegisterEventX2(VyxContext context, int adapterIndex, int clientNumber, int eventNumber,
                                    VyxEventHandle handle)
{
    if (int r = Enter(__func__, context, adapterIndex, clientNumber, eventNumber, handle))
        return r;
    if (handle < 0)
        return VYX_ERR_INVALID_PARAM;
    // The context is checked under the lock that its destruction takes to
    // drop its registrations.
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    auto* c = static_cast<Context*>(context);
    if (!lib.contexts.count(c))
        return VYX_ERR_NOT_INIT;
    for (const Registration& r : lib.registrations)
        if (r.context == c && r.eventNumber == eventNumber && r.handle == handle)
            return VYX_OK;
    lib.registrations.push_back(Registration{c, adapterIndex, clientNumber, eventNumber, handle});
    return VYX_OK;
}

VYX_EXPORT int Vyx2_UnRegisterEventX2(VyxContext context, int adapterIndex, int clientNumber, int eventNumber,
                                      VyxEventHandle handle)
{
    if (int r = Enter(__func__, context, adapterIndex, clientNumber, eventNumber, handle))
        return r;
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    auto* c = static_cast<Context*>(context);
    if (!lib.contexts.count(c))
        return VYX_ERR_NOT_INIT;
    const size_t removed = std::erase_if(lib.registrations, [&](const Registration& r) {
        return r.context == c && r.eventNumber == eventNumber && r.handle == handle;
    });
    return removed ? VYX_OK : VYX_ERR;
}
