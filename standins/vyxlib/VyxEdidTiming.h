#pragma once
// The timing a sink asks for first: the first detailed timing descriptor of
// an EDID's base block, as the remote display drives it.
#include "standins/vyxlib/VyxMachine.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace VyxSim {

// nullopt for fewer than 128 bytes, a base block without the EDID header or
// a first descriptor that is no detailed timing (pixel clock 0).
std::optional<Timing> FirstDetailedTiming(const std::uint8_t* edid, size_t size);

} // namespace VyxSim
