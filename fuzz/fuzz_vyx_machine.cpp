// The driver's machine file, driver/vyxlib.json, which kxdriver and users edit.
#include "standins/vyxlib/VyxDisplayFeatures.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxTuning.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    if (auto machine = VyxSim::ParseMachine(std::string(reinterpret_cast<const char*>(data), size), &error)) {
        machine->FindAdapter(machine->primaryAdapter);
        // The tuning state each adapter starts with, and its ranges' checks.
        for (const VyxSim::Adapter& adapter : machine->adapters) {
            const VyxSim::TuningState start = VyxSim::StartTuningState(adapter.tuning);
            for (const VyxSim::TuningLevel& level : start.levels)
                VyxSim::InTuningRange(adapter.tuning.engineClock, level.engineClock);
            VyxSim::InTuningRange(adapter.tuning.powerControl, start.powerControl);
            // The scaling mode each display starts in.
            for (const VyxSim::Display& display : adapter.displays) {
                VyxSim::DisplayFeatureStates states;
                states.preservedAspectRatio = display.preservedAspectRatio.current;
                states.imageExpansion = display.imageExpansion.current;
                VyxSim::ScalingModeOf(display, states);
            }
        }
    }
    return 0;
}
