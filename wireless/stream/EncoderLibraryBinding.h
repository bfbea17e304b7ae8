#pragma once
// The binding of the graphics driver's encode library "vexo64": loading it,
// its table of entry points (bound by ordinal), and one checking wrapper per
// entry point. A wrapper refuses what the library must not see (a missing
// record, a record of the wrong size, an entry point that is not bound) with
// the binding's own codes below; otherwise the library's result passes
// through unchanged. The records are those of interfaces/VexoDem.h.
#include "platform/DriverLibrary.h"
#include "interfaces/VexoDem.h"
#include "wireless/common/CWDUtility.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

// The binding's own results.
enum : DEMStatus {
    DEM_ERR_LOAD_FAILED = 0x80000000,  // the library cannot be loaded
    DEM_ERR_NULL_POINTER = 0x80000002, // a record, or a pointer a record must carry, is null
    DEM_ERR_BAD_SIZE = 0x80000003,     // a record's size or the configuration's version is wrong
    DEM_ERR_NOT_BOUND = 0x80000004,    // the entry point is not bound
    DEM_ERR_OUTPUT_COUNT = 0x80000005, // the library returned more outputs than were wanted
};

class EncoderLibraryBinding : public CWDUtility {
public:
    static constexpr const char* kLibraryName = "vexo64";

    explicit EncoderLibraryBinding(std::string libraryName = kLibraryName);
    // Frees the library it loaded.
    ~EncoderLibraryBinding();

    // The process's binding; its library, once loaded, stays for the life
    // of the process.
    static EncoderLibraryBinding& Instance();

    // Loads the library and binds ordinals 1300-1309, unless 1300 is bound
    // already. DEM_ERR_LOAD_FAILED when it cannot be loaded; DEM_ERR_NOT_BOUND
    // (and the library is let go) when it lacks 1300. Only DEMCreate loads.
    DEMStatus Load();

    DEMStatus DEMCreate(DEMCreateIn* in, DEMCreateOut* out);
    // The session travels in the record.
    DEMStatus DEMDestroy(DEMDestroyIn* in, DEMDestroyOut* out);
    // The configuration the out record points to must carry version 100.
    DEMStatus DEMGetConfig(DEMHandle session, DEMGetConfigIn* in, DEMGetConfigOut* out);
    DEMStatus DEMSetConfig(DEMHandle session, DEMSetConfigIn* in, DEMSetConfigOut* out);
    DEMStatus DEMStartEncode(DEMHandle session, DEMStartEncodeIn* in, DEMStartEncodeOut* out);
    DEMStatus DEMStopEncode(DEMHandle session, DEMStopEncodeIn* in, DEMStopEncodeOut* out);
    // Checks each wanted descriptor of the out record's array first (size,
    // and an attached frame-information record). A library that returns
    // more outputs than were wanted has failed: DEM_ERR_OUTPUT_COUNT, and
    // the count is set to 0.
    DEMStatus DEMQueryOutputs(DEMHandle session, DEMQueryOutputsIn* in, DEMQueryOutputsOut* out);
    DEMStatus DEMReclaimOutputResource(DEMHandle session, DEMReclaimOutputResourceIn* in,
                                       DEMReclaimOutputResourceOut* out);

private:
    template <class F>
    F Entry(std::uint16_t ordinal) const
    {
        return reinterpret_cast<F>(entries_[ordinal - DEM_ORDINAL_FIRST].load(std::memory_order_acquire));
    }
    // The opening of every call but DEMCreate: the entry point is bound,
    // the records are there and of their size.
    template <class In, class Out>
    DEMStatus Check(std::uint16_t ordinal, const In* in, const Out* out) const;

    const std::string libraryName_;
    std::mutex loadMutex_;
    Platform::LibraryHandle library_ = nullptr;
    std::array<std::atomic<void*>, DEM_ORDINAL_COUNT> entries_{};
};
