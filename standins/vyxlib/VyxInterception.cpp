/*
 * Decides which process starts and ends the simulated driver reports, and hands the reports on
 * through a queue file in order of arrival. A start passes if reporting is on and its name is
 * listed; it is then remembered in the started list and queued. An end is looked up in that list
 * by pid, removed from it and queued, so it depends on an earlier start. Nothing is kept in memory
 * between calls: the two JSON files and the queue are the shared state, and each change to them
 * runs under a file lock.
 */
#include "standins/vyxlib/VyxInterception.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineJson.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxProfileStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace VyxSim {

namespace {

using Platform::JsonValue;

constexpr const char* kFile = "driver/interception.json";

// Turns the JSON into a state, or gives nullopt with the reason in error, which may be null.
// Absent members are accepted and keep their defaults (off, pid 0, no entries); a member of the
// wrong kind refuses the whole state, so a half-understood list is never used.
std::optional<InterceptionState> Parse(const JsonValue& root, std::string* error)
{
    const auto fail = [&](const std::string& reason) {
        if (error)
            *error = std::string(kFile) + ": " + reason;
        return std::nullopt;
    };
    InterceptionState state;
    const JsonValue& enabled = root["enabled"];
    const JsonValue& pid = root["pid"];
    const JsonValue& entries = root["entries"];
    if (!enabled.IsNull() && !enabled.IsBool())
        return fail("\"enabled\" is not true or false");
    if (!pid.IsNull() && !(pid.IsNumber() && pid.ToInt(-1) >= 0))
        return fail("\"pid\" is not a process id");
    if (!entries.IsNull() && !entries.IsArray())
        return fail("\"entries\" is not a list");
    state.enabled = enabled.ToBool(false);
    state.pid = pid.ToInt(0);
    if (entries.IsNull())
        return state;
    for (const JsonValue& entry : entries.Items()) {
        // A missing type reads as 0, which is neither 1 nor 2, so such an entry is refused below.
        const int type = entry["nameType"].ToInt(0);
        if (!entry.IsObject() || !entry["name"].IsString() ||
            (type != static_cast<int>(InterceptedName::Executable) && type != static_cast<int>(InterceptedName::StoreKey)))
            return fail("an entry is not a name with its type (1 or 2)");
        state.entries.push_back({entry["name"].ToString(), static_cast<InterceptedName>(type)});
    }
    return state;
}

// The inverse of Parse: the type is written as its number, 1 or 2, which Parse checks for. A new
// field has to be added to both, or the next change drops it from the file.
JsonValue Format(const InterceptionState& state)
{
    JsonValue::Array entries;
    for (const InterceptionEntry& entry : state.entries)
        entries.push_back(JsonValue::Object{{"name", entry.name}, {"nameType", static_cast<int>(entry.type)}});
    return JsonValue::Object{{"enabled", state.enabled}, {"pid", state.pid}, {"entries", std::move(entries)}};
}

// Reads, changes and writes the state under the file's lock.
bool Change(const std::function<void(InterceptionState&)>& change)
{
    return Platform::UpdateMachineJson(kFile, [&](JsonValue& root) {
        // A malformed state stops the change here, before root is touched, instead of being
        // replaced by defaults.
        auto state = Parse(root, nullptr);
        if (!state)
            return false;
        change(*state);
        root = Format(*state);
        return true;
    });
}

constexpr const char* kStartedFile = "driver/started.json";
constexpr off_t kQueueHeader = sizeof(std::uint32_t);
// Records are stored as their raw bytes, so a change to the struct's layout makes an existing
// queue file unreadable.
constexpr off_t kQueueRecord = sizeof(VyxAppStartStopInfo);

// The queue file, opened and locked for one step; the lock goes with the
// descriptor. Opened as every writer of the machine opens (a regular file,
// no link on the way, no FIFO waited on), and a holder that never lets go
// is waited for within the machine's bound: what cannot be opened or locked
// is said, and no queue is kept.
class LockedQueue {
public:
    explicit LockedQueue(bool create)
    {
        if (create)
            Platform::CreateFolders(DriverDir());
        const auto path = DriverDir() / "appstartstop.queue";
        // Only a writer creates the file. Readers ask for write access too, because taking a
        // record updates the count or empties the file.
        const Platform::RegularFile file = Platform::OpenRegularFileForWriting(path, O_RDWR | (create ? O_CREAT : 0));
        if (file.fd < 0) {
            // No queue yet is the common case of a reader.
            if (file.problem != Platform::ReadProblem::Missing || create)
                Platform::ReportProblem("vyxlib: " + path.string() + " cannot be used: " + file.why +
                                        "; no queue is kept");
            return;
        }
        if (const int error = Platform::LockWithin(file.fd, Platform::kLockWait); error != 0) {
            Platform::ReportProblem("vyxlib: cannot lock " + path.string() + ": " +
                                    Platform::LockRefusal(error, Platform::kLockWait) + "; no queue is kept");
            ::close(file.fd);
            return;
        }
        // Set only once the lock is held, so Open() means both opened and locked; on each earlier
        // return it stays -1.
        fd_ = file.fd;
    }
    ~LockedQueue()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time, and the first close would already give
    // up the lock.
    LockedQueue(const LockedQueue&) = delete;
    LockedQueue& operator=(const LockedQueue&) = delete;

    bool Open() const { return fd_ >= 0; }
    // The size up to the last whole record (a writer killed halfway leaves a
    // part of one).
    off_t Size() const
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || st.st_size < kQueueHeader)
            return 0;
        // With 524-byte records, a file of 628 bytes holds the 4-byte count, one record and 100
        // stray bytes: 624 % 524 = 100, so the result is 528.
        return st.st_size - (st.st_size - kQueueHeader) % kQueueRecord;
    }
    std::uint32_t Taken() const
    {
        std::uint32_t taken = 0;
        return Read(&taken, sizeof(taken), 0) ? taken : 0;
    }
    // A short transfer counts as failure, so a record cut off by the end of the file is not
    // returned as a whole one.
    bool Read(void* data, off_t size, off_t at) const { return ::pread(fd_, data, size, at) == size; }
    bool Write(const void* data, off_t size, off_t at) const { return ::pwrite(fd_, data, size, at) == size; }
    bool Truncate(off_t size) const { return ::ftruncate(fd_, size) == 0; }

private:
    int fd_ = -1;
};

// Folds only A to Z; letters outside ASCII keep their case and must match exactly.
char16_t Fold(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(const std::u16string& a, const std::u16string& b, InterceptedName type)
{
    if (type == InterceptedName::StoreKey)
        return a == b;
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

VyxAppStartStopInfo Record(const std::u16string& name, int pid, InterceptedName type, int state)
{
    VyxAppStartStopInfo record{};
    // One unit is left free, and the record starts zeroed, so the name always ends in a zero.
    const std::size_t length = std::min<std::size_t>(name.size(), VYX_APP_NAME_SIZE - 1);
    std::copy_n(name.begin(), length, record.name);
    record.pid = pid;
    record.nameType = static_cast<int>(type);
    record.state = state;
    return record;
}

// Anything but a list under "processes" counts as no started processes; the next start then writes
// a proper list.
JsonValue::Array StartedList(const JsonValue& root)
{
    const JsonValue& processes = root["processes"];
    return processes.IsArray() ? processes.Items() : JsonValue::Array{};
}

} // namespace

std::optional<InterceptionState> ReadInterception(std::string* error)
{
    const auto root = Platform::ReadMachineJson(kFile);
    if (!root) {
        if (error)
            *error = std::string(kFile) + ": not a JSON object";
        return std::nullopt;
    }
    return Parse(*root, error);
}

bool SetInterception(bool enabled, int pid)
{
    return Change([&](InterceptionState& state) {
        state.enabled = enabled;
        state.pid = pid;
    });
}

bool SetInterceptionList(const std::vector<InterceptionEntry>& entries)
{
    return Change([&](InterceptionState& state) { state.entries = entries; });
}

bool QueueAppStartStop(const VyxAppStartStopInfo& record)
{
    LockedQueue queue(true);
    if (!queue.Open())
        return false;
    off_t size = queue.Size();
    // Zero means a new or emptied file, or one too short for its count: it begins again with a
    // count of 0.
    if (size == 0) {
        const std::uint32_t none = 0;
        if (!queue.Truncate(0) || !queue.Write(&none, sizeof(none), 0))
            return false;
        size = kQueueHeader;
    }
    // Writing at the end of the last whole record, not at the end of the file, covers the remains
    // of an interrupted append and keeps later records aligned.
    return queue.Write(&record, kQueueRecord, size);
}

std::optional<VyxAppStartStopInfo> TakeAppStartStop()
{
    LockedQueue queue(false);
    if (!queue.Open())
        return std::nullopt;
    const off_t size = queue.Size();
    const std::uint32_t taken = queue.Taken();
    // Two records make 4 + 2 x 524 = 1052 bytes. With none taken the offset is 4 and the record
    // ends at 528, so the count becomes 1; the next call reads at 528, reaches 1052 and empties
    // the file.
    const off_t at = kQueueHeader + static_cast<off_t>(taken) * kQueueRecord;
    VyxAppStartStopInfo record{};
    if (at + kQueueRecord > size || !queue.Read(&record, kQueueRecord, at))
        return std::nullopt;
    const std::uint32_t next = taken + 1;
    // Once every record was taken the file starts over.
    if (at + kQueueRecord >= size)
        queue.Truncate(0);
    else
        queue.Write(&next, sizeof(next), 0);
    return record;
}

int QueuedAppStartStops()
{
    LockedQueue queue(false);
    if (!queue.Open() || queue.Size() < kQueueHeader)
        return 0;
    // For 1052 bytes with one record taken this is 1048 / 524 - 1 = 1. A count larger than the
    // records present would go negative and is given as 0.
    const off_t records = (queue.Size() - kQueueHeader) / kQueueRecord - queue.Taken();
    return static_cast<int>(std::max<off_t>(records, 0));
}

Report ReportAppStart(const std::string& name, int pid, InterceptedName type)
{
    const auto state = ReadInterception(nullptr);
    if (!state)
        return Report::Failed;
    std::u16string reported = Utf16(name);
    // Cut before the comparison, so the name that is matched, remembered and queued is the same
    // one.
    reported.resize(std::min<std::size_t>(reported.size(), VYX_APP_NAME_SIZE - 1));
    const bool listed = std::any_of(state->entries.begin(), state->entries.end(), [&](const InterceptionEntry& entry) {
        return entry.type == type && SameName(Utf16(entry.name), reported, type);
    });
    if (!state->enabled || !listed)
        return Report::Ignored;
    const VyxAppStartStopInfo record = Record(reported, pid, type, VYX_APP_CREATED);
    const bool remembered = Platform::UpdateMachineJson(kStartedFile, [&](JsonValue& root) {
        JsonValue::Array processes = StartedList(root);
        processes.push_back(JsonValue::Object{
            {"pid", pid}, {"name", Utf8(record.name)}, {"nameType", static_cast<int>(type)}});
        root = JsonValue::Object{{"processes", std::move(processes)}};
        return true;
    });
    // Queued only after the process was remembered, so that a reported start has an entry for its
    // end to find. The update has returned by then, so the two file locks are not held together.
    return remembered && QueueAppStartStop(record) ? Report::Queued : Report::Failed;
}

Report ReportAppStop(int pid)
{
    const auto state = ReadInterception(nullptr);
    if (!state)
        return Report::Failed;
    std::optional<VyxAppStartStopInfo> record;
    // Whether the list of started processes was read: one that cannot be
    // (its lock or file refused, reported) or not written back fails the
    // report, it does not make the end one of a process never reported.
    bool looked = false;
    const bool forgotten = Platform::UpdateMachineJson(kStartedFile, [&](JsonValue& root) {
        looked = true;
        JsonValue::Array processes = StartedList(root);
        const auto found = std::find_if(processes.begin(), processes.end(),
                                        [&](const JsonValue& process) { return process["pid"].ToInt(0) == pid; });
        // Returning false here leaves record empty, which is how an unknown pid ends as Ignored
        // and not as Failed.
        if (found == processes.end())
            return false;
        const int type = (*found)["nameType"].ToInt(1);
        record = Record(Utf16((*found)["name"].ToString()), pid,
                        type == 2 ? InterceptedName::StoreKey : InterceptedName::Executable, VYX_APP_ENDED);
        // Removed whether or not reporting is on, so a process that ends while it is off is
        // forgotten and a later one with the same pid is not taken for it. The name list is not
        // consulted: a remembered process is reported even if its name has since left the list.
        processes.erase(found);
        root = JsonValue::Object{{"processes", std::move(processes)}};
        return true;
    });
    // A record that was found but not forgotten means the write failed; queuing it anyway could
    // report the same end twice.
    if (!looked || (record && !forgotten))
        return Report::Failed;
    if (!record || !state->enabled)
        return Report::Ignored;
    return QueueAppStartStop(*record) ? Report::Queued : Report::Failed;
}

} // namespace VyxSim
