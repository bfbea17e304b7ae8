// The stand-in encode library's entry points, exported under the names of
// their ordinals (platform/DriverLibrary.h). Each one first answers
// the failure the control file sets for it, then checks its records (the
// binding checks them too, but the library trusts nobody), then works on
// its session.
#include "standins/vexo/VexoControl.h"
#include "interfaces/VexoDem.h"
#include "standins/vexo/VexoSession.h"

#include "platform/Diagnostics.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#define VEXO_EXPORT extern "C" __attribute__((visibility("default")))

using namespace VexoSim;

namespace {

// What tells whether the control file changed since it was read.
struct FileStamp {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& other) const
    {
        return path == other.path && exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileStamp StampOf(const std::string& path)
{
    FileStamp stamp;
    stamp.path = path;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        stamp.exists = true;
        stamp.device = status.st_dev;
        stamp.inode = status.st_ino;
        stamp.size = status.st_size;
        stamp.modified = status.st_mtim;
    }
    return stamp;
}

struct Library {
    std::mutex mutex;
    std::map<DEMHandle, std::shared_ptr<Session>> sessions;
    int created = 0;
    std::optional<FileStamp> controlStamp;
    Control control;
};

Library& Lib()
{
    static Library library;
    return library;
}

// The control file as it is now, read again only when it changed.
Control CurrentControl()
{
    Library& lib = Lib();
    const FileStamp stamp = StampOf(ControlFile().string());
    std::lock_guard lock(lib.mutex);
    if (lib.controlStamp != stamp) {
        lib.control = LoadControl();
        lib.controlStamp = stamp;
    }
    return lib.control;
}

// The opening of every entry point: the current control, and the result the
// control makes this entry point fail with (DEM_OK: it runs).
DEMStatus Enter(const char* name, Control& control)
{
    control = CurrentControl();
    const auto failure = control.failures.find(name);
    return failure == control.failures.end() ? DEM_OK : failure->second;
}

template <class R>
bool Sized(const R* record)
{
    return record && record->size == sizeof(R);
}

bool ValidConfig(const DEM_CONFIG* config)
{
    return config && config->version == DEM_CONFIG_VERSION;
}

// The wanted descriptors are there, of their size, with the records they
// say they carry.
bool ValidDescriptors(const DEMOutputDescriptor* outputs, std::uint32_t wanted)
{
    if (wanted > 0 && !outputs)
        return false;
    for (std::uint32_t i = 0; i < wanted; ++i) {
        const DEMOutputDescriptor& output = outputs[i];
        if (output.size != sizeof output || ((output.flags & DEM_OUTPUT_FLAG_FRAME_INFO) && !Sized(output.frameInfo)) ||
            ((output.flags & DEM_OUTPUT_FLAG_AUDIO_INFO) && !Sized(output.audioInfo)))
            return false;
    }
    return true;
}

std::shared_ptr<Session> Find(DEMHandle handle)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    const auto found = lib.sessions.find(handle);
    return found == lib.sessions.end() ? nullptr : found->second;
}

// The opening of the calls on a session: the control's failure, the two
// records, the session. The session is null when the result is not DEM_OK.
template <class In, class Out>
DEMStatus OpenSession(const char* name, DEMHandle handle, const In* in, const Out* out, Control& control,
                      std::shared_ptr<Session>& session)
{
    if (DEMStatus failure = Enter(name, control))
        return failure;
    if (!Sized(in) || !Sized(out))
        return DEM_ERR_INVALID_PARAMETER;
    session = Find(handle);
    return session ? DEM_OK : DEM_ERR_INVALID_SESSION;
}

} // namespace

VEXO_EXPORT DEMStatus ordinal_1300(DEMCreateIn* in, DEMCreateVersionIn* versionIn, DEMCreateOut* out,
                                   DEMCreateVersionOut* versionOut)
{
    // The machine the process runs on now.
    Platform::SetMachineRoot({});
    Control control;
    if (DEMStatus failure = Enter("DEMCreate", control))
        return failure;
    if (!Sized(in) || !Sized(versionIn) || !Sized(out) || !Sized(versionOut))
        return DEM_ERR_INVALID_PARAMETER;
    std::string why;
    const auto setup = ReadCreateRequest(*in, &why);
    if (!setup) {
        Platform::ReportProblem("vexo64: DEMCreate refused: " + why);
        return DEM_ERR_INVALID_PARAMETER;
    }
    Library& lib = Lib();
    int serial = 0;
    {
        std::lock_guard lock(lib.mutex);
        serial = ++lib.created;
    }
    std::shared_ptr<Session> session =
        Session::Open(*setup, std::to_string(Platform::CurrentProcessId()) + "." + std::to_string(serial), &why);
    if (!session) {
        Platform::ReportProblem("vexo64: DEMCreate cannot open the encoder: " + why);
        return DEM_ERR_ENCODER;
    }
    std::lock_guard lock(lib.mutex);
    lib.sessions[session.get()] = session;
    out->session = session.get();
    out->interfaceVersion = DEM_INTERFACE_VERSION;
    versionOut->version = DEM_INTERFACE_VERSION;
    return DEM_OK;
}

VEXO_EXPORT DEMStatus ordinal_1301(DEMDestroyIn* in, DEMDestroyOut* out)
{
    Control control;
    if (DEMStatus failure = Enter("DEMDestroy", control))
        return failure;
    if (!Sized(in) || !Sized(out))
        return DEM_ERR_INVALID_PARAMETER;
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    return lib.sessions.erase(in->session) ? DEM_OK : DEM_ERR_INVALID_SESSION;
}

VEXO_EXPORT DEMStatus ordinal_1302(DEMHandle handle, DEMGetConfigIn* in, DEMGetConfigOut* out)
{
    Control control;
    std::shared_ptr<Session> session;
    if (DEMStatus status = OpenSession("DEMGetConfig", handle, in, out, control, session))
        return status;
    if (!ValidConfig(out->config))
        return DEM_ERR_INVALID_PARAMETER;
    *out->config = session->Config();
    return DEM_OK;
}

VEXO_EXPORT DEMStatus ordinal_1303(DEMHandle handle, DEMSetConfigIn* in, DEMSetConfigOut* out)
{
    Control control;
    std::shared_ptr<Session> session;
    if (DEMStatus status = OpenSession("DEMSetConfig", handle, in, out, control, session))
        return status;
    if (!ValidConfig(in->config))
        return DEM_ERR_INVALID_PARAMETER;
    session->SetConfig(*in->config);
    return DEM_OK;
}

VEXO_EXPORT DEMStatus ordinal_1304(DEMHandle handle, DEMStartEncodeIn* in, DEMStartEncodeOut* out)
{
    Control control;
    std::shared_ptr<Session> session;
    if (DEMStatus status = OpenSession("DEMStartEncode", handle, in, out, control, session))
        return status;
    session->Start();
    return DEM_OK;
}

VEXO_EXPORT DEMStatus ordinal_1305(DEMHandle handle, DEMStopEncodeIn* in, DEMStopEncodeOut* out)
{
    Control control;
    std::shared_ptr<Session> session;
    if (DEMStatus status = OpenSession("DEMStopEncode", handle, in, out, control, session))
        return status;
    session->Stop();
    return DEM_OK;
}

// Bound by the server, never called.
VEXO_EXPORT DEMStatus ordinal_1306()
{
    return DEM_ERR_NOT_SUPPORTED;
}

VEXO_EXPORT DEMStatus ordinal_1307(DEMHandle handle, DEMQueryOutputsIn* in, DEMQueryOutputsOut* out)
{
    Control control;
    std::shared_ptr<Session> session;
    if (Sized(out))
        out->outputsReturned = 0;
    if (DEMStatus status = OpenSession("DEMQueryOutputs", handle, in, out, control, session))
        return status;
    if (!ValidDescriptors(out->outputs, in->outputsWanted))
        return DEM_ERR_INVALID_PARAMETER;
    return session->Query(control, out->outputs, in->outputsWanted, out->outputsReturned);
}

VEXO_EXPORT DEMStatus ordinal_1308(DEMHandle handle, DEMReclaimOutputResourceIn* in,
                                   DEMReclaimOutputResourceOut* out)
{
    Control control;
    std::shared_ptr<Session> session;
    if (DEMStatus status = OpenSession("DEMReclaimOutputResource", handle, in, out, control, session))
        return status;
    return session->Reclaim(in->taskId);
}

// Bound by the server, never called.
VEXO_EXPORT DEMStatus ordinal_1309()
{
    return DEM_ERR_NOT_SUPPORTED;
}
