#include "platform/NamedEvent.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

namespace {

// "<root>/events/<escaped name>.event" holds "pid <creator>\nstate <0|1>\n".
constexpr const char* kSuffix = ".event";

// Names keep letters, digits, '-', '_' and inner dots; anything else becomes
// %HH, so a name can never leave the folder or clash after escaping.
std::string EscapeName(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || (c == '.' && i > 0);
        if (safe) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

fs::path EventsDir()
{
    return MachineRoot() / "events";
}

struct EventState {
    int pid = 0;
    bool set = false;
};

std::optional<EventState> ReadState(const fs::path& path)
{
    auto content = ReadFile(path);
    if (!content)
        return std::nullopt;
    std::istringstream in(*content);
    std::string pidKey, stateKey;
    EventState state;
    int flag = -1;
    if (!(in >> pidKey >> state.pid >> stateKey >> flag) || pidKey != "pid" || stateKey != "state" ||
        state.pid <= 0 || (flag != 0 && flag != 1)) {
        ReportProblem("malformed named event " + path.string() + ", ignored");
        return std::nullopt;
    }
    state.set = flag == 1;
    return state;
}

// An event lives no longer than the process that created it, which a power
// loss ends: its state need not reach the disk.
bool WriteState(const fs::path& path, const EventState& state)
{
    return WriteFileAtomic(path, "pid " + std::to_string(state.pid) + "\nstate " + (state.set ? "1" : "0") + "\n",
                           Durability::ProcessCrash);
}

// Serialises read-modify-write cycles of event files between processes.
FileLock LockEvents(const fs::path& eventFile)
{
    return FileLock(eventFile.parent_path() / ".lock");
}

// The event's state when it exists: its file is there and its creator lives.
std::optional<EventState> LiveState(const fs::path& path)
{
    auto state = ReadState(path);
    if (!state || !ProcessAlive(state->pid))
        return std::nullopt;
    return state;
}

bool ChangeState(const fs::path& path, bool set)
{
    auto lock = LockEvents(path);
    auto state = LiveState(path);
    if (!state)
        return false;
    if (state->set == set)
        return true;
    state->set = set;
    return WriteState(path, *state);
}

int OpenPidFd(int pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

NamedEvent::NamedEvent(std::string name, fs::path path, bool owner)
    : name_(std::move(name)), path_(std::move(path)), owner_(owner)
{
}

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name, bool initiallySet)
{
    if (name.empty())
        return nullptr;
    fs::path path = EventsDir() / (EscapeName(name) + kSuffix);
    CreateFolders(path.parent_path());
    auto lock = LockEvents(path);
    if (LiveState(path))
        return std::unique_ptr<NamedEvent>(new NamedEvent(name, path, false));
    if (!WriteState(path, EventState{CurrentProcessId(), initiallySet})) {
        ReportProblem("cannot create the named event " + name);
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(name, path, true));
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name)
{
    if (name.empty())
        return nullptr;
    fs::path path = EventsDir() / (EscapeName(name) + kSuffix);
    auto state = ReadState(path);
    if (!state)
        return nullptr;
    if (!ProcessAlive(state->pid)) {
        // Left behind by a creator that ended without closing it.
        auto lock = LockEvents(path);
        auto again = ReadState(path);
        if (again && !ProcessAlive(again->pid)) {
            std::error_code ec;
            fs::remove(path, ec);
        }
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(name, path, false));
}

NamedEvent::~NamedEvent()
{
    if (!owner_)
        return;
    auto lock = LockEvents(path_);
    auto state = ReadState(path_);
    if (state && state->pid == CurrentProcessId()) {
        std::error_code ec;
        fs::remove(path_, ec);
    }
}

bool NamedEvent::Set()
{
    return ChangeState(path_, true);
}

bool NamedEvent::Reset()
{
    return ChangeState(path_, false);
}

bool NamedEvent::IsSet() const
{
    auto state = LiveState(path_);
    return state && state->set;
}

namespace {

// An inotify descriptor watching the events' folder for events written,
// renamed in or removed; -1 when it cannot be watched.
int WatchEventsFolder(const fs::path& dir)
{
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd >= 0 && ::inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Drains the notifications; whether any of them calls for another look at
// the event's file (one about it, or lost ones).
bool DrainNotifications(int inotifyFd, const std::string& fileName)
{
    bool look = false;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = ::read(inotifyFd, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            if ((ev->mask & IN_Q_OVERFLOW) || (ev->len > 0 && fileName == ev->name))
                look = true;
            p += sizeof(inotify_event) + ev->len;
        }
    }
    return look;
}

// The pidfd of the event's current creator (none for this process), turning
// readable when it ends, which ends the event too.
class CreatorWatch {
public:
    ~CreatorWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Fd() const { return fd_; }
    void Follow(int pid)
    {
        if (pid == pid_)
            return;
        if (fd_ >= 0)
            ::close(fd_);
        pid_ = pid;
        fd_ = pid == CurrentProcessId() ? -1 : OpenPidFd(pid);
    }

private:
    int fd_ = -1;
    int pid_ = 0;
};

// The whole milliseconds left until the deadline; 0 when it has passed.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

} // namespace

bool NamedEvent::Wait(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));

    // Watch the folder before looking at the state, so a change made in
    // between is not missed.
    const int inotifyFd = WatchEventsFolder(path_.parent_path());
    if (inotifyFd < 0)
        ReportProblem("cannot watch the named event " + name_ + "; re-checking it periodically");
    CreatorWatch creator;
    const std::string fileName = path_.filename().string();

    bool result = false;
    bool look = true;
    for (;;) {
        if (look) {
            look = false;
            auto state = LiveState(path_);
            if (!state)
                break;
            if (state->set) {
                result = true;
                break;
            }
            creator.Follow(state->pid);
        }
        int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        if (wait == 0)
            break;
        if (inotifyFd < 0)
            wait = wait < 0 ? 100 : std::min(wait, 100);
        pollfd pfds[2] = {{inotifyFd, POLLIN, 0}, {creator.Fd(), POLLIN, 0}};
        int rc = ::poll(pfds, 2, wait);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (rc == 0 || (pfds[1].revents & POLLIN))
            look = true;
        if ((pfds[0].revents & POLLIN) && DrainNotifications(inotifyFd, fileName))
            look = true;
    }
    if (inotifyFd >= 0)
        ::close(inotifyFd);
    return result;
}

} // namespace Platform
