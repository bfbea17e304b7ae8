/*
 * Keeps the definitions of services in the registry and the state of their runs in a status file
 * and a local socket per service. The controller's functions and the dispatcher normally run in
 * different processes and meet only there. StartService stores a pending start with pid 0 and
 * launches the program; Run in that program looks for exactly this mark, opens the control socket
 * and stores its own pid. What the service then passes to SetStatus is what StartService polls
 * for. Controls and their answers cross the socket as single 32-bit numbers.
 */
#include "platform/Service.h"

#include "platform/Diagnostics.h"
#include "platform/Event.h"
#include "platform/FileUtil.h"
#include "platform/LocalSocket.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr int kPollMs = 10;
// The exit code of a service that could not have its thread (ERROR_NOT_ENOUGH_MEMORY).
constexpr std::uint32_t kNotEnoughMemory = 8;

// The name becomes part of a registry key and of file names, so separators and blanks are refused,
// and the ban on a leading dot also rules out "." and "..".
bool ValidServiceName(const std::string& name)
{
    return !name.empty() && name.size() <= 200 && name[0] != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
           });
}

std::string ServiceKey(const std::string& name)
{
    return kServicesKey + name;
}

fs::path RunFolder()
{
    return MachineRoot() / "run" / "services";
}

fs::path StatusPath(const std::string& name)
{
    return RunFolder() / (name + ".status");
}

fs::path ControlPath(const std::string& name)
{
    return RunFolder() / (name + ".control");
}

// "<state> <pid> <exit code> <start stamp>"; pid 0 (and no stamp) while the
// manager starts the program. The stamp (Thread.h ProcessStartStamp) tells
// the run that wrote the file from a later process given the same pid.
// False when it was not written (reported with the file and the reason).
bool WriteStatus(const std::string& name, const ServiceStatus& status)
{
    // A start in the making is stored as "2 0 0 " with nothing after the last blank, which
    // ReadStoredStatus reads back as an empty stamp.
    return WriteFileAtomic(StatusPath(name),
                    std::to_string(status.state) + " " + std::to_string(status.pid) + " " +
                        std::to_string(status.exitCode) + " " +
                        (status.pid != 0 ? ProcessStartStamp(status.pid) : std::string()) + "\n",
                    Durability::ProcessCrash);
}

struct StoredStatus {
    ServiceStatus status;
    std::string processStart;
};

std::optional<StoredStatus> ReadStoredStatus(const std::string& name)
{
    const auto text = ReadFile(StatusPath(name), FollowLink::No);
    if (!text)
        return std::nullopt;
    std::istringstream in(*text);
    std::uint32_t state = 0;
    StoredStatus stored;
    ServiceStatus& status = stored.status;
    // States run from 1 to 4, so a line such as "7 812 0" counts as no status at all. The stamp is
    // read after this check because it may be absent.
    if (!(in >> state >> status.pid >> status.exitCode) || state < SERVICE_STOPPED || state > SERVICE_RUNNING)
        return std::nullopt;
    in >> stored.processStart;
    status.state = static_cast<ServiceState>(state);
    return stored;
}

// The state as stored, without asking whether its process still lives; QueryServiceStatus adds
// that question. Run needs this raw form to find the manager's mark.
std::optional<ServiceStatus> ReadStatus(const std::string& name)
{
    const auto stored = ReadStoredStatus(name);
    return stored ? std::optional(stored->status) : std::nullopt;
}

// A value that is missing or of another type reads as 0, not as the default that ServiceConfig
// gives the field.
std::uint32_t NumberValue(const std::string& name, const char* value)
{
    const auto read = Registry::GetValue(Hive::LocalMachine, ServiceKey(name), value);
    return read && read->type == RegType::Dword ? static_cast<std::uint32_t>(read->number) : 0;
}

// The program of an image path: the quoted (or first blank-separated) part,
// and the words after it.
std::pair<fs::path, std::vector<std::string>> SplitImagePath(const std::string& imagePath)
{
    std::string program;
    std::string rest;
    // For "C:\App\a.exe" -s 1, with the path in quotes, the program is C:\App\a.exe and the words
    // are -s and 1. Without a closing quote, everything after the first one is the program and no
    // words are left.
    if (!imagePath.empty() && imagePath[0] == '"') {
        const size_t end = imagePath.find('"', 1);
        program = imagePath.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        rest = end == std::string::npos ? "" : imagePath.substr(end + 1);
    } else {
        const size_t blank = imagePath.find(' ');
        program = imagePath.substr(0, blank);
        rest = blank == std::string::npos ? "" : imagePath.substr(blank + 1);
    }
    std::vector<std::string> words;
    std::istringstream in(rest);
    for (std::string word; in >> word;)
        words.push_back(word);
    return {HostPath(program), words};
}

template <typename Done>
bool PollUntil(int timeoutMs, Done done)
{
    // The condition is tested before the clock, so it is tried at least once even with a timeout
    // of 0, and once more after the last sleep. The steady clock keeps the limit independent of
    // changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return true;
}

} // namespace

namespace ServiceManager {

bool CreateService(const ServiceConfig& config)
{
    if (!ValidServiceName(config.name) || Registry::KeyExists(Hive::LocalMachine, ServiceKey(config.name)))
        return false;
    const std::string key = ServiceKey(config.name);
    // ImagePath is written first because QueryServiceConfig recognises a service by that value
    // alone. The chain ends at the first value that cannot be written.
    return Registry::SetValue(Hive::LocalMachine, key, "ImagePath", RegValue::ExpandString(config.imagePath)) &&
           Registry::SetValue(Hive::LocalMachine, key, "Type", RegValue::Dword(config.type)) &&
           Registry::SetValue(Hive::LocalMachine, key, "Start", RegValue::Dword(config.start)) &&
           Registry::SetValue(Hive::LocalMachine, key, "ErrorControl", RegValue::Dword(config.errorControl)) &&
           Registry::SetValue(Hive::LocalMachine, key, "DependOnService", RegValue::MultiString(config.dependencies)) &&
           Registry::SetValue(Hive::LocalMachine, key, "ObjectName", RegValue::String("LocalSystem"));
}

bool DeleteService(const std::string& name)
{
    // The name is checked first: with an empty one the key would be the parent of all services.
    return ValidServiceName(name) && Registry::DeleteKey(Hive::LocalMachine, ServiceKey(name));
}

std::optional<ServiceConfig> QueryServiceConfig(const std::string& name)
{
    if (!ValidServiceName(name))
        return std::nullopt;
    const auto image = Registry::GetValue(Hive::LocalMachine, ServiceKey(name), "ImagePath");
    if (!image)
        return std::nullopt;
    ServiceConfig config;
    config.name = name;
    config.imagePath = image->text;
    config.type = NumberValue(name, "Type");
    config.start = NumberValue(name, "Start");
    config.errorControl = NumberValue(name, "ErrorControl");
    if (const auto depends = Registry::GetValue(Hive::LocalMachine, ServiceKey(name), "DependOnService"))
        config.dependencies = depends->strings;
    return config;
}

ServiceStatus QueryServiceStatus(const std::string& name)
{
    if (!ValidServiceName(name))
        return {};
    // The pid alone is no proof: a killed service's pid may be a zombie's or
    // another process's by now. Only the run that wrote the file counts.
    const auto stored = ReadStoredStatus(name);
    // With pid 0 there is no process to ask about, so a pending start is answered as stored. When
    // the process is gone, the exit code it stored last is kept: "4 812 5" with 812 ended reads as
    // stopped, pid 0, exit code 5.
    if (!stored || (stored->status.pid != 0 && !ProcessAlive(stored->status.pid, stored->processStart)))
        return {SERVICE_STOPPED, 0, stored ? stored->status.exitCode : 0};
    return stored->status;
}

StartResult StartService(const std::string& name, int timeoutMs)
{
    const auto config = QueryServiceConfig(name);
    if (!config)
        return StartResult::NoService;
    CreateFolders(RunFolder());
    // One controller at a time starts a service; another start holds the
    // lock for as long as a start may take.
    FileLock lock(RunFolder() / (name + ".lock"), std::chrono::milliseconds(timeoutMs) + kLockWait);
    if (!lock.Locked())
        return StartResult::Failed;
    // A pending state with pid 0 does not count as running here. With the lock held it can only be
    // the mark of an earlier attempt that no program took over, and it is overwritten below.
    if (const ServiceStatus now = QueryServiceStatus(name); now.state != SERVICE_STOPPED && now.pid != 0)
        return StartResult::AlreadyRunning;
    // A run whose state cannot be written could never be seen running, nor
    // stopped: its program is not started.
    if (!WriteStatus(name, {SERVICE_START_PENDING, 0, 0})) {
        ReportProblem("service " + name + " not started: its state cannot be written");
        return StartResult::Failed;
    }
    const auto [program, args] = SplitImagePath(config->imagePath);
    // The mark has to be stored before this call, because Run turns away a program that does not
    // find it.
    const auto pid = StartProcessWithoutConsole(program, args);
    if (!pid) {
        // Takes the pending mark back; left in place, it would go on reading as a start under way,
        // with no process whose end could settle it.
        WriteStatus(name, {SERVICE_STOPPED, 0, 2});
        return StartResult::Failed;
    }
    ServiceState reached = SERVICE_START_PENDING;
    // A status that cannot be read counts as stopped and ends the wait. The result of PollUntil is
    // not needed: after a time-out reached still holds a pending state, which gives Failed below.
    PollUntil(timeoutMs, [&] {
        const auto status = ReadStatus(name);
        reached = status ? status->state : SERVICE_STOPPED;
        return reached == SERVICE_RUNNING || reached == SERVICE_STOPPED || !ProcessAlive(*pid);
    });
    // Asked again because a service may report running and end right after. Failed on a time-out
    // does not end the program that was started.
    return reached == SERVICE_RUNNING && ProcessAlive(*pid) ? StartResult::Running : StartResult::Failed;
}

std::optional<ServiceState> ControlService(const std::string& name, std::uint32_t control, int timeoutMs)
{
    if (!ValidServiceName(name))
        return std::nullopt;
    const int fd = ConnectLocal(ControlPath(name));
    if (fd < 0)
        return std::nullopt;
    std::uint32_t state = 0;
    // Both ends are on one machine, so the number travels in its own byte order. Sending and
    // waiting are each given the full timeoutMs, and an answer shorter than four bytes counts as
    // none.
    const bool answered = SendAll(fd, &control, sizeof control, timeoutMs) && WaitReadable(fd, timeoutMs) &&
                          ::read(fd, &state, sizeof state) == static_cast<ssize_t>(sizeof state);
    ::close(fd);
    if (!answered || state < SERVICE_STOPPED || state > SERVICE_RUNNING)
        return std::nullopt;
    return static_cast<ServiceState>(state);
}

bool WaitServiceStopped(const std::string& name, int timeoutMs)
{
    // A service that never ran reads as stopped, so the wait for it succeeds at once.
    return PollUntil(timeoutMs, [&] { return QueryServiceStatus(name).state == SERVICE_STOPPED; });
}

} // namespace ServiceManager

bool ServiceDispatcher::Run(const std::string& name, const ServiceMain& serviceMain, std::string* problem)
{
    if (!ValidServiceName(name))
        return false;
    // The manager marks the start it makes before it starts the program.
    const auto status = ReadStatus(name);
    // A pid other than 0 means that a run has already taken this start over.
    if (!status || status->state != SERVICE_START_PENDING || status->pid != 0)
        return false;
    // The socket is made before any state is reported, so a controller that sees the service
    // running finds something to connect to.
    const int listener = ListenLocal(ControlPath(name));
    if (listener < 0) {
        // Kept at once, since building the message below may change errno.
        const int error = errno;
        if (problem)
            *problem = "its control socket cannot be made at " + ControlPath(name).string() + ": " +
                       LocalSocketFailure(ControlPath(name), error);
        return false;
    }
    ServiceDispatcher dispatcher(name);
    // Replaces pid 0 by this process's own, which uses up the manager's mark and lets
    // QueryServiceStatus notice if the process dies.
    dispatcher.SetStatus(SERVICE_START_PENDING);
    Event done;
    std::thread service;
    try {
        // The lambda holds references to dispatcher, done and serviceMain; the join below keeps
        // them alive until the thread is through. Setting done is what makes Serve return.
        service = std::thread([&] {
            serviceMain(dispatcher);
            done.Set();
        });
    } catch (const std::system_error& error) {
        // No thread for the service: it does not run, and the manager sees
        // it stopped at once rather than waiting for a start that never comes.
        ::close(listener);
        std::error_code ec;
        fs::remove(ControlPath(name), ec);
        dispatcher.SetStatus(SERVICE_STOPPED, kNotEnoughMemory);
        if (problem)
            *problem = std::string("no thread can be had for it: ") + error.what();
        return false;
    }
    // Blocks until serviceMain has returned. Run stores no stopped state after that: serviceMain
    // reports it, or the end of the process makes it read so.
    dispatcher.Serve(listener, done.Fd());
    service.join();
    ::close(listener);
    std::error_code ec;
    fs::remove(ControlPath(name), ec);
    return true;
}

void ServiceDispatcher::Serve(int listener, int doneFd)
{
    // Goes on only while the wait answers 1, the listener's place in the list. Connections are
    // served one after another on this thread, so two controls never run the handler at the same
    // time.
    while (WaitForAny({doneFd, listener}) == 1) {
        const int fd = AcceptLocal(listener);
        if (fd < 0)
            continue;
        std::uint32_t control = 0;
        // A client that connects and sends nothing holds up the others, and the end of the
        // service, for a second at most.
        if (WaitReadable(fd, 1000) && ::read(fd, &control, sizeof control) == static_cast<ssize_t>(sizeof control)) {
            Handler handler;
            {
                // The handler is copied under the lock but called without it: handlers usually
                // call SetStatus, which takes the same non-recursive mutex and would deadlock.
                std::lock_guard lock(lock_);
                handler = handler_;
            }
            if (handler)
                handler(control);
            // Read after the handler so that the answer shows its effect: one that sets
            // SERVICE_STOP_PENDING answers 3. Without a handler the current state is sent.
            std::uint32_t state;
            {
                std::lock_guard lock(lock_);
                state = state_;
            }
            SendAll(fd, &state, sizeof state, 1000);
        }
        ::close(fd);
    }
}

bool ServiceDispatcher::RegisterHandler(const std::string& name, Handler handler)
{
    if (name != name_)
        return false;
    std::lock_guard lock(lock_);
    handler_ = std::move(handler);
    return true;
}

bool ServiceDispatcher::SetStatus(ServiceState state, std::uint32_t exitCode)
{
    // Held during the write as well, so that states set by two threads reach the file in the order
    // they reach state_.
    std::lock_guard lock(lock_);
    state_ = state;
    return WriteStatus(name_, {state, CurrentProcessId(), exitCode});
}

} // namespace Platform
