#pragma once
// How the pages tell GPUs of one name apart: by the bus they sit on, and by
// device and function where two of that name share the bus.
#include <QString>

#include <vector>

namespace UI_Common {

// One GPU of a page's list as the page names it.
struct NamedGpu {
    QString name;
    int bus = -1;
    int bdf = -1; // (bus << 8) | (device << 3) | function; -1 when unknown
};

// What tells gpus[index] apart from the others of the list with the same
// name: empty when no other has its name; else its bus ("3"), or where
// another of that name is on the same bus and its BDF is known,
// bus:device.function ("3:0.1").
QString GpuDistinction(const std::vector<NamedGpu>& gpus, std::size_t index);

} // namespace UI_Common
