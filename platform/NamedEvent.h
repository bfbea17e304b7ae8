#pragma once
// Named events on the simulated desktop ("<root>/events/<name>.event"): one
// process creates the event, others open it by name and set it. An event
// whose creating process has ended no longer exists, as on Windows.
#include <filesystem>
#include <memory>
#include <string>

namespace Platform {

class NamedEvent {
public:
    // Creates (or takes over a stale) event with the given state. When a live
    // process created it already, opens that event and leaves its state alone.
    // nullptr for an empty name or when the event cannot be stored.
    static std::unique_ptr<NamedEvent> Create(const std::string& name, bool initiallySet = false);
    // Opens an event that a live process created; nullptr otherwise.
    static std::unique_ptr<NamedEvent> Open(const std::string& name);
    ~NamedEvent();

    bool Set();
    bool Reset();
    bool IsSet() const;
    // Waits until the event is set (timeoutMs < 0: forever); false on time-out
    // and when the event stops existing (its creator ended or closed it).
    bool Wait(int timeoutMs = -1);
    const std::string& Name() const { return name_; }

private:
    NamedEvent(std::string name, std::filesystem::path path, bool owner);
    std::string name_;
    std::filesystem::path path_;
    bool owner_;
};

} // namespace Platform
