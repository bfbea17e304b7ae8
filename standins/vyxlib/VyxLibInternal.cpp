// The library's state and the opening its entry points share.
#include "standins/vyxlib/VyxLibInternal.h"

#include "standins/vyxlib/VyxProfileStore.h"

#include <algorithm>
#include <cstring>

namespace VyxLib {

namespace {

// Holds the library's one state object and the checks a call passes before its own work. A call is
// journaled first, which also looks up a failure set for it by name; then its context is checked
// and a machine snapshot taken for the rest of the call. The library mutex is held just for these
// short steps, not for the whole call.
constexpr size_t kJournalLimit = 100000;

} // namespace

Library& Lib()
{
    static Library library;
    return library;
}

std::string Arg(int v)
{
    return std::to_string(v);
}

std::string Arg(const char* s)
{
    if (!s)
        return "null";
    std::string quoted(1, '"');
    quoted += s;
    quoted += '"';
    return quoted;
}

std::string Arg(const void* p)
{
    return p ? "ptr" : "null";
}

std::string Arg(const VyxWideChar* s)
{
    return s ? Arg(VyxSim::Utf8(s).c_str()) : "null";
}

std::string Arg(const RawArg& raw)
{
    return raw.text;
}

int Journal(const char* name, const std::string& args)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    if (lib.journal.size() >= kJournalLimit)
        lib.journal.pop_front();
    lib.journal.push_back(name + args);
    // The line is already journaled here, so a call made to fail still shows up.
    auto it = lib.failures.find(name);
    return it == lib.failures.end() ? 0 : it->second;
}

int MachineFailure(const char* name)
{
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const auto failure = machine.failures.find(name);
    return failure == machine.failures.end() ? VYX_OK : failure->second;
}

bool FailureWritesOutputs(const char* name)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return lib.failures.count(name) != 0 && lib.failuresWritingOutputs.count(name) != 0;
}

Call CheckContext(VyxContext context)
{
    Call call;
    call.context = static_cast<Context*>(context);
    {
        Library& lib = Lib();
        std::lock_guard lock(lib.mutex);
        // The pointer is compared, not followed, so a destroyed context is refused without reading
        // its memory.
        if (!lib.contexts.count(call.context))
            return Refused(VYX_ERR_NOT_INIT);
    }
    call.machine = call.context->Snapshot();
    return call;
}

int TakeForcedValidationReason()
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    if (lib.forcedReason == 0 || lib.forcedChecks == 0)
        return 0;
    // A count of 2 forces two checks and then stays at 0; -1 is not counted down.
    if (lib.forcedChecks > 0)
        --lib.forcedChecks;
    return lib.forcedReason;
}

void CopyText(char* field, const std::string& text)
{
    std::memset(field, 0, VYX_MAX_PATH);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), VYX_MAX_PATH));
}

} // namespace VyxLib
