#pragma once
// How driver events reach the display-control library: the binding registers
// an event's descriptor for a driver event number, and the library signals it.
// The binding installs its registrar once the library is bound and removes it
// at unload; the event manager registers through whichever is installed.
// Without a registrar (no library, or entry points missing) no driver event is
// registered and the ids work as plain posted events.
namespace Core {

class DriverEventRegistrar {
public:
    virtual ~DriverEventRegistrar() = default;
    // Both the register and the unregister entry point are there.
    virtual bool CanRegisterEvents() = 0;
    // 0 on success, as the library answers.
    virtual int RegisterEvent(int adapterIndex, int clientNumber, int driverEventNumber, int eventFd) = 0;
    virtual int UnregisterEvent(int adapterIndex, int clientNumber, int driverEventNumber, int eventFd) = 0;
};

// The installed registrar (any thread); null when none is.
void SetDriverEventRegistrar(DriverEventRegistrar* registrar);
DriverEventRegistrar* InstalledDriverEventRegistrar();

} // namespace Core
