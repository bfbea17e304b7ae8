#pragma once
// The service control manager of the simulated machine.
//
// Its database is the registry, as on Windows: a service is the key
// HKLM\SYSTEM\CurrentControlSet\Services\<name> with the values ImagePath
// (the command line: the quoted program path), Type, Start, ErrorControl,
// DependOnService and ObjectName. What runs lives under
// "<root>/run/services": the state a service reported last
// ("<name>.status") and the local socket on which its dispatcher takes
// controls ("<name>.control"). Service names are plain: letters, digits,
// '-', '_' and inner dots.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr std::uint32_t SERVICE_DEMAND_START = 3;
constexpr std::uint32_t SERVICE_ERROR_NORMAL = 1;

constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
constexpr std::uint32_t SERVICE_CONTROL_PAUSE = 2;
constexpr std::uint32_t SERVICE_CONTROL_CONTINUE = 3;
constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr std::uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

enum ServiceState : std::uint32_t {
    SERVICE_STOPPED = 1,
    SERVICE_START_PENDING = 2,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,
};

// The exit code of a program that runs its dispatcher without having been
// started by the service control manager (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT).
constexpr std::uint32_t kNotStartedAsService = 1063;

struct ServiceConfig {
    std::string name;
    std::string imagePath;
    std::uint32_t type = SERVICE_WIN32_OWN_PROCESS;
    std::uint32_t start = SERVICE_DEMAND_START;
    std::uint32_t errorControl = SERVICE_ERROR_NORMAL;
    std::vector<std::string> dependencies;
};

struct ServiceStatus {
    ServiceState state = SERVICE_STOPPED;
    int pid = 0;
    std::uint32_t exitCode = 0;
};

namespace ServiceManager {

// CreateService with the LocalSystem account: false for a bad name, a
// service that exists already, or a registry that cannot be written.
bool CreateService(const ServiceConfig& config);
// DeleteService: false when there is none.
bool DeleteService(const std::string& name);
std::optional<ServiceConfig> QueryServiceConfig(const std::string& name);

// What the service reported last; stopped when it never ran or its process
// has ended.
ServiceStatus QueryServiceStatus(const std::string& name);

enum class StartResult { Running, AlreadyRunning, NoService, Failed };
// StartService: starts the service's program, whose dispatcher then knows
// itself started as this service, and waits until it reports running, stops
// or timeoutMs passes (Failed for the last two). Failed without starting the
// program when the service's state cannot be written (reported).
StartResult StartService(const std::string& name, int timeoutMs = 30000);

// ControlService: hands the control to the running service's handler and
// answers the state it reports after it; nothing when the service does not
// run or no answer came within timeoutMs.
std::optional<ServiceState> ControlService(const std::string& name, std::uint32_t control, int timeoutMs = 30000);

// Until the service has stopped or its process has ended; false on time-out.
bool WaitServiceStopped(const std::string& name, int timeoutMs = 30000);

} // namespace ServiceManager

// The service's own side: StartServiceCtrlDispatcher, the control handler and
// SetServiceStatus.
class ServiceDispatcher {
public:
    using Handler = std::function<void(std::uint32_t control)>;
    using ServiceMain = std::function<void(ServiceDispatcher&)>;

    // Runs serviceMain on a thread of its own and, on the calling thread,
    // hands every control to the registered handler until serviceMain
    // returns. False at once, with nothing run, when the process was not
    // started by the service control manager as this service or its control
    // socket cannot be made or no thread can be had for serviceMain (then
    // problem, when given, says where and why, and a service without its
    // thread reads as stopped; it stays empty for a process the manager did
    // not start).
    static bool Run(const std::string& name, const ServiceMain& serviceMain, std::string* problem = nullptr);

    // RegisterServiceCtrlHandler for the service that runs: false when the
    // name is not its name.
    bool RegisterHandler(const std::string& name, Handler handler);
    // SetServiceStatus. The controls' answers take the new state either way;
    // false when it could not be stored for the manager (reported with the
    // file and the reason): the manager still reads the state stored before.
    bool SetStatus(ServiceState state, std::uint32_t exitCode = 0);

private:
    explicit ServiceDispatcher(std::string name) : name_(std::move(name)) {}
    void Serve(int listener, int doneFd);

    std::string name_;
    std::mutex lock_;
    Handler handler_;
    ServiceState state_ = SERVICE_START_PENDING;
};

} // namespace Platform
