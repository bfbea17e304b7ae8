/*
 * Forwards encoder calls to a driver library that is loaded at run time and reached through a
 * table of entry points indexed by ordinal. DEMCreate loads the library on first use; until that
 * has succeeded the other calls return DEM_ERR_NOT_BOUND. Each call checks the caller's records
 * before the library sees them, and returns the library's own status unless a check fails.
 */
#include "wireless/stream/EncoderLibraryBinding.h"

#include <utility>

namespace {

// Both records are there and carry their own size.
template <class In, class Out>
DEMStatus CheckRecords(const In* in, const Out* out)
{
    if (!in || !out)
        return DEM_ERR_NULL_POINTER;
    // The size has to match exactly, so a record whose size was never filled in is refused as
    // well.
    if (in->size != sizeof(In) || out->size != sizeof(Out))
        return DEM_ERR_BAD_SIZE;
    return DEM_OK;
}

DEMStatus CheckConfig(const DEM_CONFIG* config)
{
    if (!config)
        return DEM_ERR_NULL_POINTER;
    // A wrong version is reported with the same status as a wrong size.
    if (config->version != DEM_CONFIG_VERSION)
        return DEM_ERR_BAD_SIZE;
    return DEM_OK;
}

// The wanted descriptors of the caller's array, and the frame information
// each one offers.
DEMStatus CheckDescriptors(const DEMOutputDescriptor* outputs, std::uint32_t wanted)
{
    // A null array is accepted when no outputs are wanted, since the loop then reads nothing.
    if (wanted > 0 && !outputs)
        return DEM_ERR_NULL_POINTER;
    for (std::uint32_t i = 0; i < wanted; ++i) {
        const DEMOutputDescriptor& output = outputs[i];
        if (output.size != sizeof(DEMOutputDescriptor))
            return DEM_ERR_BAD_SIZE;
        // Frame information is optional; its pointer and size matter only when the descriptor's
        // flag offers it.
        if (!(output.flags & DEM_OUTPUT_FLAG_FRAME_INFO))
            continue;
        if (!output.frameInfo)
            return DEM_ERR_NULL_POINTER;
        if (output.frameInfo->size != sizeof(DEMFrameInfo))
            return DEM_ERR_BAD_SIZE;
    }
    return DEM_OK;
}

} // namespace

EncoderLibraryBinding::EncoderLibraryBinding(std::string libraryName) : libraryName_(std::move(libraryName)) {}

EncoderLibraryBinding::~EncoderLibraryBinding()
{
    Platform::FreeDriverLibrary(library_);
}

EncoderLibraryBinding& EncoderLibraryBinding::Instance()
{
    // Created on first use, which the language makes happen once even with several threads, and
    // never deleted. The destructor does not run for it, so the library stays loaded and code
    // running at process exit can still call it.
    static auto* binding = new EncoderLibraryBinding();
    return *binding;
}

DEMStatus EncoderLibraryBinding::Load()
{
    std::lock_guard lock(loadMutex_);
    // The create entry doubles as the sign that loading is complete, so later calls return here. A
    // failed attempt leaves it empty, and the next DEMCreate tries again.
    if (Entry<void*>(DEM_ORDINAL_CREATE))
        return DEM_OK;
    Platform::LibraryHandle library = Platform::LoadDriverLibrary(libraryName_);
    if (!library) {
        Log("EncoderLibraryBinding::Load() cannot load %s\n", libraryName_.c_str());
        return DEM_ERR_LOAD_FAILED;
    }
    // Tested before anything is stored, so a library without this entry point is released and the
    // table stays empty.
    if (!Platform::GetDriverProcByOrdinal(library, DEM_ORDINAL_CREATE)) {
        Log("EncoderLibraryBinding::Load() %s has no entry point %d\n", libraryName_.c_str(), DEM_ORDINAL_CREATE);
        Platform::FreeDriverLibrary(library);
        return DEM_ERR_NOT_BOUND;
    }
    // Any other entry point the library lacks is stored as null, and only the call that needs it
    // fails. The release order makes the earlier stores visible to a thread that reads the create
    // entry with acquire order.
    library_ = library;
    // Ordinal 1300 last: it tells the other calls that the table is filled.
    for (int i = DEM_ORDINAL_COUNT - 1; i >= 0; --i)
        entries_[static_cast<size_t>(i)].store(Platform::GetDriverProcByOrdinal(library, DEM_ORDINAL_FIRST + i),
                                               std::memory_order_release);
    return DEM_OK;
}

template <class In, class Out>
DEMStatus EncoderLibraryBinding::Check(std::uint16_t ordinal, const In* in, const Out* out) const
{
    // The entry is tested before the records, so an unloaded library is reported even if the
    // records are wrong too.
    if (!Entry<void*>(ordinal))
        return DEM_ERR_NOT_BOUND;
    return CheckRecords(in, out);
}

// Does not use Check, because the entry may not be bound yet. The records are checked before Load,
// so a malformed call does not load the library. The version records are filled in here and are
// not part of the caller's interface.
DEMStatus EncoderLibraryBinding::DEMCreate(DEMCreateIn* in, DEMCreateOut* out)
{
    if (DEMStatus status = CheckRecords(in, out))
        return status;
    if (DEMStatus status = Load())
        return status;
    DEMCreateVersionIn versionIn{};
    versionIn.size = sizeof versionIn;
    versionIn.version = DEM_INTERFACE_VERSION;
    DEMCreateVersionOut versionOut{};
    versionOut.size = sizeof versionOut;
    return Entry<DEMCreate_t>(DEM_ORDINAL_CREATE)(in, &versionIn, out, &versionOut);
}

DEMStatus EncoderLibraryBinding::DEMDestroy(DEMDestroyIn* in, DEMDestroyOut* out)
{
    if (DEMStatus status = Check(DEM_ORDINAL_DESTROY, in, out))
        return status;
    return Entry<DEMDestroy_t>(DEM_ORDINAL_DESTROY)(in, out);
}

DEMStatus EncoderLibraryBinding::DEMGetConfig(DEMHandle session, DEMGetConfigIn* in, DEMGetConfigOut* out)
{
    if (DEMStatus status = Check(DEM_ORDINAL_GET_CONFIG, in, out))
        return status;
    // The configuration hangs on the output record here, since the library fills it through that
    // pointer; for DEMSetConfig it hangs on the input record.
    if (DEMStatus status = CheckConfig(out->config))
        return status;
    return Entry<DEMGetConfig_t>(DEM_ORDINAL_GET_CONFIG)(session, in, out);
}

DEMStatus EncoderLibraryBinding::DEMSetConfig(DEMHandle session, DEMSetConfigIn* in, DEMSetConfigOut* out)
{
    if (DEMStatus status = Check(DEM_ORDINAL_SET_CONFIG, in, out))
        return status;
    if (DEMStatus status = CheckConfig(in->config))
        return status;
    return Entry<DEMSetConfig_t>(DEM_ORDINAL_SET_CONFIG)(session, in, out);
}

// As in the other session calls, the handle is passed on as given; the checks cover only the entry
// and the records.
DEMStatus EncoderLibraryBinding::DEMStartEncode(DEMHandle session, DEMStartEncodeIn* in, DEMStartEncodeOut* out)
{
    if (DEMStatus status = Check(DEM_ORDINAL_START_ENCODE, in, out))
        return status;
    return Entry<DEMStartEncode_t>(DEM_ORDINAL_START_ENCODE)(session, in, out);
}

DEMStatus EncoderLibraryBinding::DEMStopEncode(DEMHandle session, DEMStopEncodeIn* in, DEMStopEncodeOut* out)
{
    if (DEMStatus status = Check(DEM_ORDINAL_STOP_ENCODE, in, out))
        return status;
    return Entry<DEMStopEncode_t>(DEM_ORDINAL_STOP_ENCODE)(session, in, out);
}

DEMStatus EncoderLibraryBinding::DEMQueryOutputs(DEMHandle session, DEMQueryOutputsIn* in, DEMQueryOutputsOut* out)
{
    if (DEMStatus status = Check(DEM_ORDINAL_QUERY_OUTPUTS, in, out))
        return status;
    // Every wanted descriptor is examined before the call, so one bad entry refuses the whole
    // query.
    if (DEMStatus status = CheckDescriptors(out->outputs, in->outputsWanted))
        return status;
    const DEMStatus status = Entry<DEMQueryOutputs_t>(DEM_ORDINAL_QUERY_OUTPUTS)(session, in, out);
    // A count above the wanted one would lead a caller past its array. With 8 wanted and 9
    // returned, the count becomes 0 and this error replaces the library's status, whatever that
    // was.
    if (out->outputsReturned > in->outputsWanted) {
        Log("EncoderLibraryBinding::DEMQueryOutputs() the library returned %u outputs, %u wanted: failed\n",
            out->outputsReturned, in->outputsWanted);
        out->outputsReturned = 0;
        return DEM_ERR_OUTPUT_COUNT;
    }
    return status;
}

DEMStatus EncoderLibraryBinding::DEMReclaimOutputResource(DEMHandle session, DEMReclaimOutputResourceIn* in,
                                                          DEMReclaimOutputResourceOut* out)
{
    // If the library lacks this entry point the caller gets DEM_ERR_NOT_BOUND, and the resource is
    // not given back.
    if (DEMStatus status = Check(DEM_ORDINAL_RECLAIM_OUTPUT_RESOURCE, in, out))
        return status;
    return Entry<DEMReclaimOutputResource_t>(DEM_ORDINAL_RECLAIM_OUTPUT_RESOURCE)(session, in, out);
}
