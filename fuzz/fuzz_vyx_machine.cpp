// The driver's machine file, driver/vyxlib.json, which kxdriver and users edit.
#include "standins/vyxlib/VyxMachine.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    if (auto machine = VyxSim::ParseMachine(std::string(reinterpret_cast<const char*>(data), size), &error))
        machine->FindAdapter(machine->primaryAdapter);
    return 0;
}
