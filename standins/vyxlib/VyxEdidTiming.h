#pragma once
// The timing a remote display drives: the first detailed timing descriptor
// of the sink's EDID, or a mode of the sink's capability masks.
#include "interfaces/WfdModes.h"
#include "standins/vyxlib/VyxMachine.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace VyxSim {

// nullopt for fewer than 128 bytes, a base block without the EDID header or
// a first descriptor that is no detailed timing (pixel clock 0).
std::optional<Timing> FirstDetailedTiming(const std::uint8_t* edid, size_t size);

// A progressive mode as a timing with blanking of its own whose rate is
// exactly the mode's.
Timing ModeTiming(const WFDMode& mode);

struct ModeMasks {
    std::uint32_t cea = 0;
    std::uint32_t vesa = 0;
    std::uint32_t hh = 0;
};

// What an acquisition drives, as a driver picks from what the sink offers:
// the EDID's first detailed timing when the masks offer its mode or offer
// nothing; otherwise the largest progressive mode of the masks (then the
// highest rate, CEA before VESA before handheld); nullopt when neither
// gives a timing.
std::optional<Timing> DrivenTiming(const std::uint8_t* edid, size_t size, const ModeMasks& masks);

} // namespace VyxSim
