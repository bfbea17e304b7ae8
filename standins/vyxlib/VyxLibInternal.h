#pragma once
// What the files of the stand-in display-control library share: its state,
// the opening every entry point makes, and helpers for the records it fills.
// Each family of entry points lives in a file of its own (VyxLib<Family>.cpp);
// a linker version script keeps everything but the entry points local.
#include "interfaces/VyxLib.h"
#include "standins/vyxlib/VyxMachine.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#define VYX_EXPORT extern "C" __attribute__((visibility("default")))

namespace VyxLib {

struct Context {
    VyxMallocCallback alloc = nullptr;
    std::mutex mutex;
    std::shared_ptr<const VyxSim::Machine> machine;
    // Release texts handed out by the profile store; each stays until the
    // context goes, as a caller on another thread may still read it.
    std::deque<std::u16string> releases;

    std::shared_ptr<const VyxSim::Machine> Snapshot()
    {
        std::lock_guard lock(mutex);
        return machine;
    }
    void Reload()
    {
        auto fresh = std::make_shared<const VyxSim::Machine>(VyxSim::LoadMachine());
        std::lock_guard lock(mutex);
        machine = std::move(fresh);
    }
};

struct Registration {
    Context* context;
    int adapterIndex;
    int clientNumber;
    int eventNumber;
    VyxEventHandle handle;
};

// One mutex guards the contexts, the event registrations and the test
// control's state, so a context and its registrations go together.
struct Library {
    std::mutex mutex;
    std::set<Context*> contexts;
    std::vector<Registration> registrations;
    std::map<std::string, int> failures;
    // The failing entry points that write marker values into their outputs
    // before they answer (VyxControl_FailCallWritingOutputs).
    std::set<std::string> failuresWritingOutputs;
    std::deque<std::string> journal;
    // A reason the layout check answers whatever the layout, for that many
    // more checks (-1: until cleared); set by the test control.
    int forcedReason = 0;
    int forcedChecks = 0;
};

Library& Lib();

// The argument texts of a journal line.
std::string Arg(int v);
std::string Arg(const char* s);
std::string Arg(const void* p);
// A UTF-16 text as UTF-8 in quotes; null as null.
std::string Arg(const VyxWideChar* s);
// A text journaled as it is, unquoted.
struct RawArg {
    std::string text;
};
std::string Arg(const RawArg& raw);

template <class... A>
std::string Args(A... args)
{
    std::string out;
    ((out += ' ', out += Arg(args)), ...);
    return out;
}

// Journals the call; returns the result a test made it fail with, 0 when it runs.
int Journal(const char* name, const std::string& args);

// The result the machine file's failures give the call (those that
// `kxdriver fail` sets, read from the file at each call); 0 when it runs.
int MachineFailure(const char* name);

// The value a failing call writes into each of its outputs when the test
// control asked for it, as a driver may leave them on its way to failing.
constexpr int kFailureOutputMarker = static_cast<int>(0xFFFFBEEF);
// Whether the test control made the entry point fail with its outputs written.
bool FailureWritesOutputs(const char* name);

// The first step of every opening: journals the call as (args...). Entry
// points that check their context themselves (its creation and destruction,
// event registration) and those not served yet open with this alone.
template <class... A>
int Enter(const char* name, A... args)
{
    return Journal(name, Args(args...));
}

// The state a call works on once its opening passed, with result VYX_OK;
// otherwise result is what the entry point answers at once.
struct Call {
    int result = VYX_OK;
    Context* context = nullptr;
    std::shared_ptr<const VyxSim::Machine> machine;
    const VyxSim::Adapter* adapter = nullptr; // adapter-level calls only
};

inline Call Refused(int result)
{
    Call call;
    call.result = result;
    return call;
}

// A write's opening that passed, refused instead with the result the
// machine file's failures give the write (`kxdriver fail`).
inline Call FailableWrite(const char* name, Call call)
{
    if (call.result == VYX_OK)
        if (int failure = MachineFailure(name))
            return Refused(failure);
    return call;
}

// The context's state, or VYX_ERR_NOT_INIT for a context it does not know.
Call CheckContext(VyxContext context);

// The opening of a call on the context: journaled as (context, args...).
template <class... A>
Call EnterContext(const char* name, VyxContext context, A... args)
{
    if (int failure = Enter(name, context, args...))
        return Refused(failure);
    return CheckContext(context);
}

// The opening of a call on one adapter: journaled as (context, adapterIndex,
// args...); VYX_ERR_INVALID_ADAPTER_INDEX for an adapter that is not there.
template <class... A>
Call EnterAdapter(const char* name, VyxContext context, int adapterIndex, A... args)
{
    if (int failure = Enter(name, context, adapterIndex, args...))
        return Refused(failure);
    Call call = CheckContext(context);
    if (call.result == VYX_OK) {
        call.adapter = call.machine->FindAdapter(adapterIndex);
        call.result = call.adapter ? VYX_OK : VYX_ERR_INVALID_ADAPTER_INDEX;
    }
    return call;
}

// Copies a text into a fixed field. A text that fills the field leaves it
// unterminated, as a faulty driver would.
void CopyText(char* field, const std::string& text);

// Allocates count records through the context's callback; a null list for none.
template <class T>
int AllocateList(const Context& context, size_t count, T** list)
{
    *list = nullptr;
    if (count == 0)
        return VYX_OK;
    const size_t bytes = count * sizeof(T);
    if (bytes > 0x7FFFFFFF)
        return VYX_ERR;
    *list = static_cast<T*>(context.alloc(static_cast<int>(bytes)));
    return *list ? VYX_OK : VYX_ERR;
}

// The reason a test forced on the next layout check, 0 for none; counts the check.
int TakeForcedValidationReason();

// Driver events (VyxLibEvents.cpp). The machine's event file is followed
// while a context exists: each context's creation takes a hold on the
// watcher, its destruction lets it go.
void HoldEventWatcher();
void ReleaseEventWatcher();
// Signals every handle registered for the event number; returns how many.
int FireEvent(int eventNumber);

} // namespace VyxLib
