#include "platform/Registry.h"

#include <cerrno>
#include <mutex>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_map>

// A key is a folder and its values live in the file ".key", replaced by
// rename. So a change to a key shows as one of these inotify events in its
// folder: ".key" renamed in (or written in place, or removed), or a sub key
// folder created, moved or removed. The temporary files of the atomic
// replacement also raise events; they wake the descriptor but are not
// changes. The hive's lock file lies outside every key folder. Links are
// never followed: a link to a folder is no key.

namespace Platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr std::string_view kKeyValuesFile = ".key";

bool IsSameOrBelow(const fs::path& path, const fs::path& dir)
{
    const std::string& p = path.native();
    const std::string& d = dir.native();
    return p.size() >= d.size() && p.compare(0, d.size(), d) == 0 && (p.size() == d.size() || p[d.size()] == '/');
}

} // namespace

struct RegistryWatch::Impl {
    int fd = -1;
    int rootWd = -1;
    bool subtree = false;
    fs::path rootDir;
    std::unordered_map<int, fs::path> folders; // watch descriptor -> key folder
    std::mutex mutex;

    int Watch(const fs::path& dir)
    {
        int wd = ::inotify_add_watch(fd, dir.c_str(), kWatchMask);
        if (wd >= 0)
            folders[wd] = dir;
        return wd;
    }

    // Watches every folder below dir. Folders may vanish meanwhile; their
    // removal is an event of their parent, so nothing is lost.
    void WatchBelow(const fs::path& dir)
    {
        std::error_code ec;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code typeEc;
            if (it->is_directory(typeEc) && !it->is_symlink(typeEc))
                Watch(it->path());
        }
    }

    void WatchTree(const fs::path& dir)
    {
        if (Watch(dir) >= 0)
            WatchBelow(dir);
    }

    // Stops watching dir and the folders below it: they left the key.
    void UnwatchTree(const fs::path& dir)
    {
        for (auto it = folders.begin(); it != folders.end();) {
            if (it->first != rootWd && IsSameOrBelow(it->second, dir)) {
                ::inotify_rm_watch(fd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Handles one event; true when it is a change of the watched keys.
    bool Handle(const inotify_event& ev)
    {
        if (ev.mask & IN_Q_OVERFLOW) {
            // Events were lost: count it as a change and pick up new folders.
            if (subtree)
                WatchBelow(rootDir);
            return true;
        }
        auto it = folders.find(ev.wd);
        if (it == folders.end())
            return false;
        if (ev.mask & IN_IGNORED) {
            folders.erase(it);
            return false;
        }
        if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
            return ev.wd == rootWd; // others show up as an event of their parent
        std::string_view name = ev.len > 0 ? std::string_view(ev.name) : std::string_view();
        if (ev.mask & IN_ISDIR) {
            fs::path child = it->second / std::string(name);
            if (ev.mask & (IN_DELETE | IN_MOVED_FROM))
                UnwatchTree(child);
            else if (subtree && (ev.mask & (IN_CREATE | IN_MOVED_TO)))
                WatchTree(child);
            return true;
        }
        return name == kKeyValuesFile;
    }
};

RegistryWatch::RegistryWatch(Hive hive, const std::string& subKey, bool subtree) : impl_(new Impl)
{
    impl_->subtree = subtree;
    impl_->rootDir = Registry::KeyFolder(hive, subKey);
    if (!Registry::KeyExists(hive, subKey))
        return; // also when a folder on its way is a link
    impl_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl_->fd < 0)
        return;
    impl_->rootWd = impl_->Watch(impl_->rootDir);
    if (impl_->rootWd < 0) {
        ::close(impl_->fd);
        impl_->fd = -1;
        return;
    }
    if (subtree)
        impl_->WatchBelow(impl_->rootDir);
}

RegistryWatch::~RegistryWatch()
{
    if (impl_->fd >= 0)
        ::close(impl_->fd);
    delete impl_;
}

bool RegistryWatch::Valid() const
{
    return impl_->fd >= 0;
}

int RegistryWatch::Fd() const
{
    return impl_->fd;
}

bool RegistryWatch::Rearm()
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->fd < 0)
        return false;
    bool changed = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = ::read(impl_->fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EAGAIN: drained
        for (ssize_t pos = 0; pos < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + pos);
            changed |= impl_->Handle(*ev);
            pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    return changed;
}

} // namespace Platform
