// The stand-in display-control library. It answers the host's calls from the
// simulated machine (VyxMachine.h), keeps driver values in the machine's
// registry, signals the driver events registered with it, and offers a test
// control outside the driver's names. Built as "vyxlibxx" and "vyxlibxy" (the
// build's name is VYX_LIBRARY_NAME); a linker version script decides which
// entry points a build exports.
#include "platform/drivers/vyxlib/VyxLib.h"
#include "platform/drivers/vyxlib/VyxMachine.h"

#include "platform/Diagnostics.h"
#include "platform/Event.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef VYX_LIBRARY_NAME
// Takes effect only when the build passes no name of its own; VyxControl_LibraryName returns it.
#define VYX_LIBRARY_NAME "vyxlibxx"
#endif

// C linkage keeps the symbol names unmangled, so a host can look them up by their plain names, and
// default visibility keeps them in the dynamic symbol table.
#define VYX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Upper bound on the lines held in the journal; Enter drops the oldest line once it is reached, so
// a long run cannot grow memory without end.
constexpr size_t kJournalLimit = 100000;

// What a VyxContext handle points to. Each context owns its own view of the machine, so a refresh
// of one leaves the others unchanged. The machine is immutable and shared: a reload swaps the
// pointer and never edits the object that running calls are reading.
struct Context {
    VyxMallocCallback alloc = nullptr;
    std::mutex mutex;
    std::shared_ptr<const VyxSim::Machine> machine;

    // Copies the shared pointer under the lock. The caller's copy keeps that machine alive, so
    // pointers into it stay valid even if Reload replaces it meanwhile.
    std::shared_ptr<const VyxSim::Machine> Snapshot()
    {
        std::lock_guard lock(mutex);
        return machine;
    }
    void Reload()
    {
        // Loading happens before the lock is taken, so callers of Snapshot wait only for the
        // pointer swap and not for the load.
        auto fresh = std::make_shared<const VyxSim::Machine>(VyxSim::LoadMachine());
        std::lock_guard lock(mutex);
        machine = std::move(fresh);
    }
};

// One event handle waiting for one driver event. The context pointer does not own; Destroy removes
// a context's registrations before it frees the context. The handle stays the caller's and is
// never closed here.
struct Registration {
    Context* context;
    int adapterIndex;
    int clientNumber;
    int eventNumber;
    VyxEventHandle handle;
};

// Declared ahead because the watcher below calls it, while its body needs Library, which in turn
// holds the watcher.
int FireEvent(int eventNumber);

// Follows the machine's event file while a context exists: each new line is
// a driver event number to signal. Blocks on inotify; never polls.
class EventFileWatcher {
public:
    EventFileWatcher() : path_(VyxSim::EventFile())
    {
        std::error_code ec;
        // The directory must exist before it can be watched. An error is not handled here because
        // inotify_add_watch then fails and reports it.
        std::filesystem::create_directories(path_.parent_path(), ec);
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The directory is watched rather than the file, so the event file may be created, or
        // moved into place, after the watcher has started.
        if (inotify_ < 0 || ::inotify_add_watch(inotify_, path_.parent_path().c_str(),
                                                IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
            Platform::ReportProblem("vyxlib: cannot watch " + path_.parent_path().string() +
                                    "; driver events from kxdriver are not seen");
            return;
        }
        // Only what is appended from now on counts.
        offset_ = FileSize();
        // Started last: the thread uses inotify_ and offset_ without a lock, so both must be set
        // before it runs. From here on only the thread touches offset_.
        thread_ = std::thread([this] { Run(); });
    }
    ~EventFileWatcher()
    {
        // Setting the event wakes Run out of its wait. Without it the join below would block until
        // the thread ended for some other reason.
        stop_.Set();
        if (thread_.joinable())
            thread_.join();
        // Closed only after the join, since Run still waits on this descriptor until it returns.
        if (inotify_ >= 0)
            ::close(inotify_);
    }

private:
    off_t FileSize() const
    {
        std::error_code ec;
        auto size = std::filesystem::file_size(path_, ec);
        // A file that cannot be measured, such as one not created yet, counts as empty, so
        // everything later written to a new file is read from its first byte.
        return ec ? 0 : static_cast<off_t>(size);
    }

    void Run()
    {
        for (;;) {
            const int index = Platform::WaitForAny({stop_.Fd(), inotify_});
            // Index 1 is the inotify descriptor. Index 0 is the stop event, and that or any other
            // result ends the thread.
            if (index != 1)
                return;
            alignas(inotify_event) char buffer[4096];
            // Empties the queue and ignores what the events say, because one look at the file
            // covers them all. The descriptor is non-blocking, so the read fails once nothing is
            // left and the loop ends; undrained events would wake the wait again at once.
            while (::read(inotify_, buffer, sizeof buffer) > 0) {
            }
            ReadNewLines();
        }
    }

    // Reads from offset_ to the present end of the file, fires one event for each complete valid
    // line, and advances offset_ past the complete lines only. It runs on the watcher's thread and
    // must not be called with the library's mutex held, since FireEvent takes it.
    void ReadNewLines()
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        // A file shorter than what was already consumed cannot be the same one grown: with offset_
        // at 120 and a size of 10, reading starts again at 0.
        if (size < offset_)
            offset_ = 0; // the file was replaced
        std::string text;
        char chunk[4096];
        // Reads no further than the size measured above. Bytes appended during the loop cause
        // another inotify event and are picked up on the next pass.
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
        // With "12\n7\n3" this fires 12 and 7 and leaves start at 5. The trailing "3" stays unread
        // until its newline arrives, because offset_ grows by 5 and not by 6.
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            char* rest = nullptr;
            const long number = std::strtol(line.c_str(), &rest, 10);
            // The empty test is needed because strtol turns an empty text into 0 with nothing left
            // over, which would pass as event 0. "12x" fails on the leftover character. A rejected
            // line still counts as consumed, so it is reported once.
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

// The state shared by all entry points and the watcher's thread. The mutex guards every other
// member and is not recursive, so code that holds it must not call Enter, Known or FireEvent,
// which lock it themselves.
struct Library {
    std::mutex mutex;
    std::set<Context*> contexts;
    std::vector<Registration> registrations;
    std::map<std::string, int> failures;
    std::deque<std::string> journal;
    // Exists from the first context to the last. Being the last member it is destroyed first, so
    // its thread is joined before the mutex and the registrations it uses go away.
    std::unique_ptr<EventFileWatcher> watcher;
};

// Built on first use, and the language makes that first use thread-safe, so no entry point depends
// on the order in which static objects are set up.
Library& Lib()
{
    static Library library;
    return library;
}

// Argument text of a journal line.
std::string Arg(int v)
{
    return std::to_string(v);
}
std::string Arg(const char* s)
{
    // Text is quoted, which keeps an empty string, "", apart from a null pointer, null.
    return s ? "\"" + std::string(s) + "\"" : "null";
}
// Pointers are journalled as present or absent, not by address, so the same calls give the same
// lines in every run.
std::string Arg(const void* p)
{
    return p ? "ptr" : "null";
}

template <class... A>
std::string Args(A... args)
{
    // A space goes before each argument, so the result can be appended straight to a name: a
    // context and 2 give " ptr 2". With no arguments the text is empty.
    std::string out;
    ((out += " " + Arg(args)), ...);
    return out;
}

// Journals the call; returns the result it is made to fail with, 0 when it runs.
int Enter(const char* name, const std::string& args)
{
    // Runs first in the driver's entry points, ahead of their argument checks. Calls with bad
    // arguments are therefore journalled too, and a forced failure wins over whatever the checks
    // would have returned.
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    if (lib.journal.size() >= kJournalLimit)
        lib.journal.pop_front();
    lib.journal.push_back(name + args);
    auto it = lib.failures.find(name);
    return it == lib.failures.end() ? 0 : it->second;
}

// Looks the address up without dereferencing it, so a null or unknown handle yields null instead
// of an access to foreign memory.
Context* Known(VyxContext context)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    auto* c = static_cast<Context*>(context);
    return lib.contexts.count(c) ? c : nullptr;
}

// Writes to every registration with this event number, across all contexts; the adapter index and
// client number play no part. Returns how many handles took the write. The lock is held
// throughout, so once an unregister call has returned, that registration gets no further signal.
int FireEvent(int eventNumber)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    int signalled = 0;
    const std::uint64_t one = 1;
    for (const Registration& r : lib.registrations) {
        if (r.eventNumber != eventNumber)
            continue;
        // Eight bytes holding 1 is the form an eventfd adds to its counter. A handle that refuses
        // the write is left out of the count, and the loop goes on to the others.
        if (::write(r.handle, &one, sizeof one) == static_cast<ssize_t>(sizeof one))
            ++signalled;
    }
    return signalled;
}

// Copies a text into a fixed field. A text that fills the field leaves it
// unterminated, as a faulty driver would.
void CopyText(char* field, const std::string& text)
{
    // The field must be VYX_MAX_PATH bytes long. Clearing all of it first terminates shorter texts
    // and leaves no old bytes behind them; longer texts are cut to the field's length.
    std::memset(field, 0, VYX_MAX_PATH);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), VYX_MAX_PATH));
}

void FillAdapterInfo(VyxAdapterInfo& info, const VyxSim::Adapter& a)
{
    std::memset(&info, 0, sizeof info);
    info.iSize = sizeof info;
    info.iAdapterIndex = a.index;
    CopyText(info.strUDID, a.udid);
    info.iBusNumber = a.bus;
    info.iDeviceNumber = a.device;
    info.iFunctionNumber = a.function;
    info.iVendorID = a.vendorId;
    CopyText(info.strAdapterName, a.name);
    // Display names count from 1 while adapter indexes count from 0, so adapter 0 becomes
    // \\.\DISPLAY1.
    CopyText(info.strDisplayName, "\\\\.\\DISPLAY" + std::to_string(a.index + 1));
    info.iPresent = a.present;
    // Set for every adapter the machine lists, including those whose iPresent says they are not
    // present.
    info.iExist = 1;
    CopyText(info.strDriverPath, a.driverPath);
    CopyText(info.strPNPString, a.pnp);
    info.iOSDisplayIndex = a.index;
}

// Allocates count records through the caller's callback; a null list for none.
template <class T>
int AllocateList(Context* c, size_t count, T** list)
{
    *list = nullptr;
    if (count == 0)
        return VYX_OK;
    const size_t bytes = count * sizeof(T);
    // The callback takes its size as an int, so a larger total would turn into a wrong or negative
    // number in the cast below.
    if (bytes > 0x7FFFFFFF)
        return VYX_ERR;
    *list = static_cast<T*>(c->alloc(static_cast<int>(bytes)));
    // The memory comes from the host's allocator and this library never frees it; releasing the
    // list is up to the host. A null from the callback is reported as a failure.
    return *list ? VYX_OK : VYX_ERR;
}

// Looks the context and the adapter up for an adapter-level call.
int FindAdapter(VyxContext context, int adapterIndex, Context** c, std::shared_ptr<const VyxSim::Machine>* machine,
                const VyxSim::Adapter** adapter)
{
    *c = Known(context);
    if (!*c)
        return VYX_ERR_NOT_INIT;
    *machine = (*c)->Snapshot();
    *adapter = (*machine)->FindAdapter(adapterIndex);
    // The adapter points into the snapshot handed back through machine. The caller must keep that
    // shared pointer for as long as it uses the adapter, or a refresh could free the data beneath
    // it.
    return *adapter ? VYX_OK : VYX_ERR_INVALID_ADAPTER_INDEX;
}

// A null or empty sub-key names the driver key itself; otherwise the sub-key follows after a
// backslash, as in key\UMD.
std::string ValueKey(const VyxSim::Adapter& a, const char* subKey)
{
    std::string key = VyxSim::DriverKey(a);
    if (subKey && *subKey)
        key += "\\" + std::string(subKey);
    return key;
}

// Checks the common arguments of the driver value calls.
int DriverValueTarget(VyxContext context, int adapterIndex, int option, const char* valueName, std::string* key)
{
    Context* c;
    std::shared_ptr<const VyxSim::Machine> machine;
    const VyxSim::Adapter* adapter;
    if (int r = FindAdapter(context, adapterIndex, &c, &machine, &adapter))
        return r;
    // The order of the checks decides which error a call with several bad arguments gets: context,
    // adapter, option, value name, then driver path.
    if (option != VYX_REG_DRIVER_PATH)
        return VYX_ERR_INVALID_PARAM;
    if (!valueName)
        return VYX_ERR_NULL_POINTER;
    // An adapter without a driver path has no driver key, so there is nowhere to keep its values.
    // On success the key comes back without a sub-key; callers append their own.
    if (adapter->driverPath.empty())
        return VYX_ERR;
    *key = ValueKey(*adapter, nullptr);
    return VYX_OK;
}

// Writes a driver value; a value that is stored already is left as it is, so
// repeated writes of the same setting cost no disk write.
int StoreValue(const std::string& key, const char* valueName, const Platform::RegValue& value)
{
    // A value that does not exist compares unequal, so its first write always goes through.
    if (Platform::Registry::GetValue(Platform::Hive::LocalMachine, key, valueName) == value)
        return VYX_OK;
    return Platform::Registry::SetValue(Platform::Hive::LocalMachine, key, valueName, value) ? VYX_OK : VYX_ERR;
}

// Journals the bare name and fails with VYX_ERR, unless VyxControl_FailCall has set another result
// for that name.
int Unsupported(const char* name)
{
    if (int r = Enter(name, ""))
        return r;
    return VYX_ERR;
}

} // namespace

// ---- Context -------------------------------------------------------------

VYX_EXPORT int Vyx2_Main_ControlX2_Create(VyxMallocCallback callback, int connectedAdaptersOnly, VyxContext* context,
                                          int threadingModel)
{
    // The callback is journalled as a text because a function pointer does not convert to the
    // const void* that the other pointers use.
    if (int r = Enter(__func__, Args(callback ? "callback" : nullptr, connectedAdaptersOnly, context, threadingModel)))
        return r;
    if (!callback || !context)
        return VYX_ERR_NULL_POINTER;
    // The machine follows the process's environment at every creation.
    Platform::SetMachineRoot({});
    auto* c = new Context;
    c->alloc = callback;
    c->Reload();
    Library& lib = Lib();
    // Declared ahead of the lock below, so it is destroyed after that lock is released. A surplus
    // watcher can then join its thread while the thread is waiting for the mutex in FireEvent.
    std::unique_ptr<EventFileWatcher> watcher;
    {
        std::lock_guard lock(lib.mutex);
        if (!lib.watcher)
            watcher = std::make_unique<EventFileWatcher>();
    }
    std::lock_guard lock(lib.mutex);
    // Checked again because the mutex was free between the two blocks: another creation may have
    // installed its watcher by then, and this one is dropped on return.
    if (watcher && !lib.watcher)
        lib.watcher = std::move(watcher);
    // Only now does Known accept the pointer. The callback and the machine are already set, so no
    // other call can meet a half-built context.
    lib.contexts.insert(c);
    *context = c;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Main_Control_Destroy(VyxContext context)
{
    if (int r = Enter(__func__, Args(context)))
        return r;
    Library& lib = Lib();
    std::unique_ptr<EventFileWatcher> watcher;
    {
        std::lock_guard lock(lib.mutex);
        auto* c = static_cast<Context*>(context);
        // Erasing by address needs no access to the object, so an unknown handle is turned away
        // before anything is freed.
        if (!lib.contexts.erase(c))
            return VYX_ERR_NOT_INIT;
        // Must happen before the delete, so that no registration is left with a pointer to a freed
        // context.
        std::erase_if(lib.registrations, [c](const Registration& r) { return r.context == c; });
        delete c;
        if (lib.contexts.empty())
            watcher = std::move(lib.watcher);
    }
    // Joined outside the lock: the watcher's thread takes it to fire events.
    watcher.reset();
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Main_Control_Refresh(VyxContext context)
{
    if (int r = Enter(__func__, Args(context)))
        return r;
    Context* c = Known(context);
    if (!c)
        return VYX_ERR_NOT_INIT;
    // Calls already running finish on the snapshot they took; later calls on this context see the
    // newly loaded machine.
    c->Reload();
    return VYX_OK;
}

// ---- Adapters ------------------------------------------------------------

VYX_EXPORT int Vyx2_Adapter_NumberOfAdapters_Get(VyxContext context, int* count)
{
    if (int r = Enter(__func__, Args(context, count)))
        return r;
    Context* c = Known(context);
    if (!c)
        return VYX_ERR_NOT_INIT;
    // The count covers every adapter in the snapshot, present or not, which is also the number of
    // records that Vyx2_Adapter_AdapterInfo_Get needs room for.
    if (!count)
        return VYX_ERR_NULL_POINTER;
    *count = static_cast<int>(c->Snapshot()->adapters.size());
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_AdapterInfo_Get(VyxContext context, VyxAdapterInfo* buffer, int bufferSize)
{
    if (int r = Enter(__func__, Args(context, buffer, bufferSize)))
        return r;
    Context* c = Known(context);
    if (!c)
        return VYX_ERR_NOT_INIT;
    if (!buffer)
        return VYX_ERR_NULL_POINTER;
    // One snapshot serves both the size check and the fill loop. Taking it twice could let a
    // refresh add adapters in between and overrun the buffer.
    auto machine = c->Snapshot();
    // The negative test comes first because the cast would turn -1 into a huge size that passes.
    // Three adapters need 3 * sizeof(VyxAdapterInfo) bytes; a larger buffer is accepted and its
    // tail left untouched.
    if (bufferSize < 0 || static_cast<size_t>(bufferSize) < machine->adapters.size() * sizeof(VyxAdapterInfo))
        return VYX_ERR_INVALID_PARAM;
    for (size_t i = 0; i < machine->adapters.size(); ++i)
        FillAdapterInfo(buffer[i], machine->adapters[i]);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_AdapterInfoX3_Get(VyxContext context, int adapterIndex, int* count, VyxAdapterInfo** list)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, count, list)))
        return r;
    Context* c = Known(context);
    if (!c)
        return VYX_ERR_NOT_INIT;
    if (!list)
        return VYX_ERR_NULL_POINTER;
    *list = nullptr;
    auto machine = c->Snapshot();
    // These pointers lead into the snapshot, which the local shared pointer keeps alive until the
    // records are filled.
    std::vector<const VyxSim::Adapter*> chosen;
    for (const VyxSim::Adapter& a : machine->adapters)
        if (adapterIndex == -1 || a.index == adapterIndex)
            chosen.push_back(&a);
    // Index -1 asks for all adapters, so an empty machine then gives success with a null list and
    // a count of 0. Any other index must match an adapter.
    if (adapterIndex != -1 && chosen.empty())
        return VYX_ERR_INVALID_ADAPTER_INDEX;
    if (int r = AllocateList(c, chosen.size(), list))
        return r;
    for (size_t i = 0; i < chosen.size(); ++i)
        FillAdapterInfo((*list)[i], *chosen[i]);
    // The count is optional in this call, while the display and ancillary-device lists insist on
    // it.
    if (count)
        *count = static_cast<int>(chosen.size());
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_Aspects_Get(VyxContext context, int adapterIndex, char* buffer, int bufferSize)
{
    // The cast selects the pointer form of Arg. As a plain char* the output buffer would be read
    // as a text, though the caller need not have put one there.
    if (int r = Enter(__func__, Args(context, adapterIndex, static_cast<const void*>(buffer), bufferSize)))
        return r;
    Context* c;
    std::shared_ptr<const VyxSim::Machine> machine;
    const VyxSim::Adapter* adapter;
    if (int r = FindAdapter(context, adapterIndex, &c, &machine, &adapter))
        return r;
    if (!buffer)
        return VYX_ERR_NULL_POINTER;
    // The extra byte is for the terminating NUL: "abc" needs a buffer of 4. A buffer that is too
    // small gets nothing rather than a cut text.
    if (bufferSize < 1 || adapter->aspects.size() + 1 > static_cast<size_t>(bufferSize))
        return VYX_ERR_INVALID_PARAM;
    std::memcpy(buffer, adapter->aspects.c_str(), adapter->aspects.size() + 1);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_TandraX2_Get(VyxContext context, int adapterIndex, const VyxTandraCombination* combination,
                                         VyxTandraStatus* status)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, combination, status)))
        return r;
    Context* c;
    std::shared_ptr<const VyxSim::Machine> machine;
    const VyxSim::Adapter* adapter;
    if (int r = FindAdapter(context, adapterIndex, &c, &machine, &adapter))
        return r;
    if (!status)
        return VYX_ERR_NULL_POINTER;
    status->iSize = sizeof *status;
    status->iEnabled = adapter->multiGpuEnabled ? 1 : 0;
    status->iSupported = adapter->multiGpuSupported ? 1 : 0;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Swapra_AncillaryDevices_Get(VyxContext context, int adapterIndex, int* count,
                                                VyxAncillaryDevice** list)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, count, list)))
        return r;
    Context* c;
    std::shared_ptr<const VyxSim::Machine> machine;
    const VyxSim::Adapter* adapter;
    if (int r = FindAdapter(context, adapterIndex, &c, &machine, &adapter))
        return r;
    if (!count || !list)
        return VYX_ERR_NULL_POINTER;
    *count = 0;
    // The count was set to 0 just before, so a failed allocation leaves the caller with a null
    // list and a matching count.
    if (int r = AllocateList(c, adapter->ancillaryDevices.size(), list))
        return r;
    for (size_t i = 0; i < adapter->ancillaryDevices.size(); ++i) {
        const VyxSim::AncillaryDevice& d = adapter->ancillaryDevices[i];
        (*list)[i] = VyxAncillaryDevice{d.bus, d.device, d.function, d.vendorId};
    }
    *count = static_cast<int>(adapter->ancillaryDevices.size());
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_ASICFamilyType_Get(VyxContext context, int adapterIndex, int* type, int* valid)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, type, valid)))
        return r;
    Context* c;
    std::shared_ptr<const VyxSim::Machine> machine;
    const VyxSim::Adapter* adapter;
    if (int r = FindAdapter(context, adapterIndex, &c, &machine, &adapter))
        return r;
    if (!type || !valid)
        return VYX_ERR_NULL_POINTER;
    *type = adapter->asicType;
    *valid = adapter->asicValid;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_Primary_Get(VyxContext context, int* adapterIndex)
{
    if (int r = Enter(__func__, Args(context, adapterIndex)))
        return r;
    Context* c = Known(context);
    if (!c)
        return VYX_ERR_NOT_INIT;
    if (!adapterIndex)
        return VYX_ERR_NULL_POINTER;
    auto machine = c->Snapshot();
    // A primary index that matches no adapter is an error, and the caller's variable keeps its old
    // value.
    if (!machine->FindAdapter(machine->primaryAdapter))
        return VYX_ERR;
    *adapterIndex = machine->primaryAdapter;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Tunara_Caps(VyxContext context, int adapterIndex, int* supported, int* enabled, int* version)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, supported, enabled, version)))
        return r;
    Context* c;
    std::shared_ptr<const VyxSim::Machine> machine;
    const VyxSim::Adapter* adapter;
    if (int r = FindAdapter(context, adapterIndex, &c, &machine, &adapter))
        return r;
    // All three outputs are required and checked together, so a refused call has written none of
    // them.
    if (!supported || !enabled || !version)
        return VYX_ERR_NULL_POINTER;
    *supported = adapter->tuningSupported ? 1 : 0;
    *enabled = adapter->tuningEnabled ? 1 : 0;
    *version = adapter->tuningVersion;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_VeskDefaults_Restore(VyxContext context, int adapterIndex)
{
    if (int r = Enter(__func__, Args(context, adapterIndex)))
        return r;
    Context* c;
    std::shared_ptr<const VyxSim::Machine> machine;
    const VyxSim::Adapter* adapter;
    if (int r = FindAdapter(context, adapterIndex, &c, &machine, &adapter))
        return r;
    if (adapter->driverPath.empty())
        return VYX_ERR;
    // The 3D settings go back to the driver's defaults: their values are dropped.
    Platform::Registry::DeleteKey(Platform::Hive::LocalMachine, ValueKey(*adapter, "UMD"));
    return VYX_OK;
}

// ---- Driver values ---------------------------------------------------------

VYX_EXPORT int Vyx2_Adapter_RegValueString_Get(VyxContext context, int adapterIndex, int option, const char* subKey,
                                               const char* valueName, int size, char* value)
{
    // Passed as const void* so that the journal notes only whether a buffer was given and does not
    // read its contents as a text.
    const void* buffer = value;
    if (int r = Enter(__func__, Args(context, adapterIndex, option, subKey, valueName, size, buffer)))
        return r;
    std::string key;
    if (int r = DriverValueTarget(context, adapterIndex, option, valueName, &key))
        return r;
    if (!value)
        return VYX_ERR_NULL_POINTER;
    if (size < 1)
        return VYX_ERR_INVALID_PARAM;
    // From here on a failure leaves an empty, terminated string in the buffer. The errors returned
    // above leave the buffer as it was.
    value[0] = '\0';
    if (subKey && *subKey)
        key += "\\" + std::string(subKey);
    auto stored = Platform::Registry::GetValue(Platform::Hive::LocalMachine, key, valueName);
    // Only the two text types are served; a number or a binary value under this name is an error
    // and is not converted.
    if (!stored || (stored->type != Platform::RegType::String && stored->type != Platform::RegType::ExpandString))
        return VYX_ERR;
    // A five-character text needs a size of 6. When it does not fit, the buffer keeps the empty
    // string set above.
    if (stored->text.size() + 1 > static_cast<size_t>(size))
        return VYX_ERR_INVALID_PARAM;
    std::memcpy(value, stored->text.c_str(), stored->text.size() + 1);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_RegValueString_Set(VyxContext context, int adapterIndex, int option, const char* subKey,
                                               const char* valueName, int size, const char* value)
{
    // The text is the size bytes handed in, up to the first NUL among them.
    std::string text;
    // Built before Enter because the journal line includes the text. The guard keeps a null
    // pointer or a negative size away from memchr; both are rejected further down, after they have
    // been journalled.
    if (value && size > 0) {
        const void* nul = std::memchr(value, '\0', static_cast<size_t>(size));
        text.assign(value, nul ? static_cast<const char*>(nul) - value : size);
    }
    if (int r = Enter(__func__, Args(context, adapterIndex, option, subKey, valueName, size) + " " +
                                    Arg(value ? text.c_str() : nullptr)))
        return r;
    std::string key;
    if (int r = DriverValueTarget(context, adapterIndex, option, valueName, &key))
        return r;
    if (!value)
        return VYX_ERR_NULL_POINTER;
    // An empty text is still storable: a size of 1 with a single NUL passes here and stores "".
    if (size < 1)
        return VYX_ERR_INVALID_PARAM;
    if (subKey && *subKey)
        key += "\\" + std::string(subKey);
    return StoreValue(key, valueName, Platform::RegValue::String(text));
}

VYX_EXPORT int Vyx2_Adapter_RegValueInt_Set(VyxContext context, int adapterIndex, int option, const char* subKey,
                                            const char* valueName, int value)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, option, subKey, valueName, value)))
        return r;
    std::string key;
    if (int r = DriverValueTarget(context, adapterIndex, option, valueName, &key))
        return r;
    if (subKey && *subKey)
        key += "\\" + std::string(subKey);
    // Stored as four little-endian bytes, the form the driver's readers expect.
    const auto v = static_cast<std::uint32_t>(value);
    // The shifts work on the unsigned copy, so the byte order does not depend on the processor:
    // 258 is stored as 02 01 00 00 and -1 as FF FF FF FF.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                    static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    return StoreValue(key, valueName, Platform::RegValue::Binary(std::move(bytes)));
}

VYX_EXPORT int Vyx2_Adapter_RegValueInt_Get(VyxContext context, int adapterIndex, int option, const char* subKey,
                                            const char* valueName, int* value)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, option, subKey, valueName, value)))
        return r;
    std::string key;
    if (int r = DriverValueTarget(context, adapterIndex, option, valueName, &key))
        return r;
    if (!value)
        return VYX_ERR_NULL_POINTER;
    if (subKey && *subKey)
        key += "\\" + std::string(subKey);
    auto stored = Platform::Registry::GetValue(Platform::Hive::LocalMachine, key, valueName);
    if (!stored)
        return VYX_ERR;
    // A Dword is read as well as the binary form that Vyx2_Adapter_RegValueInt_Set writes, so
    // values stored either way can be fetched.
    if (stored->type == Platform::RegType::Dword) {
        *value = static_cast<int>(stored->number);
        return VYX_OK;
    }
    // One to four bytes fit the 32-bit result; an empty or longer binary value is refused.
    if (stored->type != Platform::RegType::Binary || stored->bytes.empty() || stored->bytes.size() > 4)
        return VYX_ERR;
    std::uint32_t v = 0;
    // The first byte is the lowest and missing upper bytes count as 0: 2C 01 gives 44 + 256 = 300,
    // and a lone FF gives 255, not -1.
    for (size_t i = 0; i < stored->bytes.size(); ++i)
        v |= static_cast<std::uint32_t>(stored->bytes[i]) << (8 * i);
    *value = static_cast<int>(v);
    return VYX_OK;
}

// ---- Displays and versions -------------------------------------------------

VYX_EXPORT int Vyx2_Display_DisplayInfo_Get(VyxContext context, int adapterIndex, int* count, VyxDisplayInfo** list,
                                            int forceDetect)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, count, list, forceDetect)))
        return r;
    Context* c;
    std::shared_ptr<const VyxSim::Machine> machine;
    const VyxSim::Adapter* adapter;
    if (int r = FindAdapter(context, adapterIndex, &c, &machine, &adapter))
        return r;
    if (!count || !list)
        return VYX_ERR_NULL_POINTER;
    *count = 0;
    // An adapter that is not present drives nothing.
    const size_t n = adapter->present == 1 ? adapter->displays.size() : 0;
    if (int r = AllocateList(c, n, list))
        return r;
    for (size_t i = 0; i < n; ++i) {
        const VyxSim::Display& d = adapter->displays[i];
        VyxDisplayInfo& info = (*list)[i];
        // The memory comes from the host's callback, which need not clear it, so fields not set
        // below would otherwise hold leftovers.
        std::memset(&info, 0, sizeof info);
        info.displayID = VyxDisplayIDRecord{d.logicalIndex, d.physicalIndex, d.logicalAdapterIndex,
                                            d.physicalAdapterIndex};
        info.iDisplayControllerIndex = static_cast<int>(i);
        CopyText(info.strDisplayName, d.name);
        CopyText(info.strDisplayManufacturerName, d.manufacturer);
        info.iDisplayType = d.type;
        info.iDisplayOutputType = d.outputType;
        info.iDisplayConnector = d.connector;
        // The mask names the bits that are reported and the value gives their state. A display
        // that is not connected is still listed, with the same mask and a value of 0.
        info.iDisplayInfoMask = VYX_DISPLAY_CONNECTED | VYX_DISPLAY_MAPPED;
        info.iDisplayInfoValue = d.connected ? (VYX_DISPLAY_CONNECTED | VYX_DISPLAY_MAPPED) : 0;
    }
    *count = static_cast<int>(n);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Graphics_Versions_Get(VyxContext context, VyxVersionsInfo* versions)
{
    if (int r = Enter(__func__, Args(context, versions)))
        return r;
    Context* c = Known(context);
    if (!c)
        return VYX_ERR_NOT_INIT;
    if (!versions)
        return VYX_ERR_NULL_POINTER;
    // All three texts come from one snapshot, so a refresh during the call cannot mix two
    // machines' versions.
    auto machine = c->Snapshot();
    CopyText(versions->strDriverVersion, machine->driverVersion);
    CopyText(versions->strReleaseVersion, machine->releaseVersion);
    CopyText(versions->strPackagingVersion, machine->packagingVersion);
    return VYX_OK;
}

// ---- Driver events ---------------------------------------------------------

VYX_EXPORT int Vyx2_RegisterEventX2(VyxContext context, int adapterIndex, int clientNumber, int eventNumber,
                                    VyxEventHandle handle)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, clientNumber, eventNumber, static_cast<int>(handle))))
        return r;
    if (handle < 0)
        return VYX_ERR_INVALID_PARAM;
    Library& lib = Lib();
    // The context check and the insertion share one lock, so Destroy cannot run between them and
    // leave a registration for a freed context. Calling Known here would lock the same mutex
    // twice.
    std::lock_guard lock(lib.mutex);
    auto* c = static_cast<Context*>(context);
    if (!lib.contexts.count(c))
        return VYX_ERR_NOT_INIT;
    // Registering the same context, event and handle again succeeds without a second entry, so one
    // event writes to the handle once. The first entry's adapter index and client number stay.
    for (const Registration& r : lib.registrations)
        if (r.context == c && r.eventNumber == eventNumber && r.handle == handle)
            return VYX_OK;
    lib.registrations.push_back(Registration{c, adapterIndex, clientNumber, eventNumber, handle});
    return VYX_OK;
}

VYX_EXPORT int Vyx2_UnRegisterEventX2(VyxContext context, int adapterIndex, int clientNumber, int eventNumber,
                                      VyxEventHandle handle)
{
    if (int r = Enter(__func__, Args(context, adapterIndex, clientNumber, eventNumber, static_cast<int>(handle))))
        return r;
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    auto* c = static_cast<Context*>(context);
    if (!lib.contexts.count(c))
        return VYX_ERR_NOT_INIT;
    // Matches on the same three fields that registration uses to spot duplicates; the adapter
    // index and client number are journalled but not compared. Removing nothing is an error.
    const size_t removed = std::erase_if(lib.registrations, [&](const Registration& r) {
        return r.context == c && r.eventNumber == eventNumber && r.handle == handle;
    });
    return removed ? VYX_OK : VYX_ERR;
}

// ---- Entry points not served yet -------------------------------------------

#define VYX_DEFINE_OPEN_ENTRY_POINT(name)                                                                          \
    VYX_EXPORT int name(VyxContext, ...)                                                                           \
    {                                                                                                              \
        return Unsupported(#name);                                                                                 \
    }
// The macro turns each listed name into an exported function that reads none of its arguments and
// answers through Unsupported under that same name.
VYX_OPEN_REQUIRED_ENTRY_POINTS(VYX_DEFINE_OPEN_ENTRY_POINT)
VYX_OPEN_OPTIONAL_ENTRY_POINTS(VYX_DEFINE_OPEN_ENTRY_POINT)

// ---- Test control ----------------------------------------------------------

VYX_EXPORT int VyxControl_FireEvent(int eventNumber)
{
    // Takes the same path as the watcher, so a test can signal events without writing the event
    // file. The result is the number of handles signalled.
    return FireEvent(eventNumber);
}

VYX_EXPORT int VyxControl_RegisteredEvents(int eventNumber)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return static_cast<int>(std::count_if(lib.registrations.begin(), lib.registrations.end(),
                                          [&](const Registration& r) { return r.eventNumber == eventNumber; }));
}

// Makes every later call of the named entry point return this result until it is changed or
// removed. A result of 0 removes the entry, since Enter takes 0 to mean that the call runs; a null
// name removes them all. The name must match the exported one exactly.
VYX_EXPORT void VyxControl_FailCall(const char* name, int result)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    if (!name)
        lib.failures.clear();
    else if (result == 0)
        lib.failures.erase(name);
    else
        lib.failures[name] = result;
}

// Returns the full length of the journal without the NUL, even when less was copied. A caller can
// ask with a null buffer first and then pass one of that length plus 1.
VYX_EXPORT int VyxControl_Journal(char* buffer, int size)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    std::string text;
    for (const std::string& line : lib.journal)
        text += line + "\n";
    if (buffer && size > 0) {
        // One byte is kept for the NUL: with a size of 5 and 12 bytes of journal, 4 are copied and
        // 12 is returned.
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(std::min<size_t>(text.size(), 0x7FFFFFFF));
}

VYX_EXPORT void VyxControl_ClearJournal()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    // Forced failures and registrations stay in place; only the recorded lines go.
    lib.journal.clear();
}

VYX_EXPORT const char* VyxControl_LibraryName()
{
    return VYX_LIBRARY_NAME;
}

VYX_EXPORT int VyxControl_ContextCount()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return static_cast<int>(lib.contexts.size());
}
