/*
 * Keeps the registrar as a bare atomic pointer: storing another one, or null, does not delete the
 * old.
 */
#include "core/base/DriverEvents.h"

#include <atomic>

namespace Core {

namespace {

std::atomic<DriverEventRegistrar*> g_registrar{nullptr};

} // namespace

void SetDriverEventRegistrar(DriverEventRegistrar* registrar)
{
    g_registrar.store(registrar);
}

DriverEventRegistrar* InstalledDriverEventRegistrar()
{
    return g_registrar.load();
}

} // namespace Core
