/*
 * Turns the command line into one run of the server and an exit code. WinMain refuses unknown
 * arguments, then tries the registration switches, and only without one serves the object, as the
 * Windows service or as a COM local server. Both ways end in Run: the service comes through
 * RunAsService and ServiceMain with a dispatcher to report states to, the local server with null.
 * Run and the stop control share apartment_ and quitRequested_ under quitLock_, so a stop counts
 * even before the message loop starts.
 */
#include "wireless/server/COvrinMirovaModule.h"

#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "wireless/server/MirovaDebug.h"
#include "wireless/server/MirovaEndpoint.h"
#include "wireless/server/MirovaRegistration.h"

#include <iostream>
#include <strings.h>

namespace {

using MirovaRegistration::Scope;

// What the service control manager's failures look like to the one who
// registers: a box.
bool Reported(bool done, const std::string& failure)
{
    // The callers pass the string that the call in the first argument fills; it is bound by
    // reference, so its text is there by now. A failure without text shows no box.
    if (!done && !failure.empty())
        Platform::ShowMessageBox(MirovaRegistration::kServiceName, failure, Platform::MB_OK);
    return done;
}

} // namespace

COvrinMirovaModule::COvrinMirovaModule(std::filesystem::path module) : module_(std::move(module)) {}

namespace {

// The switches the program takes: the registration ones, and those with
// which COM starts a local server.
constexpr const char* kSwitches[] = {"RegServer", "UnregServer", "RegServerPerUser", "UnregServerPerUser",
                                     "Service",   "Embedding",   "Automation"};

const char* const kUsage =
    "usage: mirovasvc [/RegServer | /UnregServer | /RegServerPerUser | /UnregServerPerUser | /Service]\n"
    "       (\"-\" for \"/\", any case; without a switch it serves its object, as COM starts it with -Embedding)\n";

bool KnownSwitch(const std::string& arg)
{
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/'))
        return false;
    for (const char* word : kSwitches)
        if (strcasecmp(arg.c_str() + 1, word) == 0)
            return true;
    return false;
}

} // namespace

const char* COvrinMirovaModule::Usage()
{
    return kUsage;
}

int COvrinMirovaModule::WinMain(const std::vector<std::string>& args)
{
    // A mistyped switch is refused before anything is done: it would
    // otherwise run the server in the place of what was asked.
    for (const std::string& arg : args)
        if (!KnownSwitch(arg)) {
            std::cerr << "mirovasvc: unknown argument '" << arg << "'\n" << kUsage;
            return kBadUsage;
        }
    // A successful registration returns 0, but the optional still holds a value, so the program
    // ends here and does not go on to serve.
    if (const auto registered = RegistrationSwitch(args))
        return *registered;
    if (!MirovaRegistration::LocalService().empty())
        return RunAsService();
    return Run(nullptr);
}

std::optional<int> COvrinMirovaModule::RegistrationSwitch(const std::vector<std::string>& args)
{
    // Only the service calls fill this text; Register, Unregister and SetLocalService are not
    // given it, so a failure of theirs alone is printed without a reason.
    std::string failure;
    const auto finish = [&](bool done) {
        if (!done)
            std::cerr << "mirovasvc: the registration failed" << (failure.empty() ? "" : ": " + failure) << "\n";
        return done ? 0 : kFailed;
    };
    // The first registration switch decides and the rest are not looked at: "/UnregServer
    // /RegServer" only unregisters. "-Embedding -RegServer" still registers, as Embedding matches
    // nothing below.
    for (const std::string& arg : args) {
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/'))
            continue;
        const char* word = arg.c_str() + 1;
        if (strcasecmp(word, "RegServer") == 0) {
            MirovaRegistration::RemoveLocalService(Scope::Machine);
            // Kept in a variable and not chained, so Register still runs when the uninstall
            // failed; the exit code is then 1 all the same. /Service below chains its steps with
            // && and stops at the first that fails.
            const bool uninstalled = Reported(MirovaRegistration::UninstallService(failure), failure);
            return finish(MirovaRegistration::Register(Scope::Machine, module_) && uninstalled);
        }
        if (strcasecmp(word, "UnregServer") == 0) {
            const bool uninstalled = Reported(MirovaRegistration::UninstallService(failure), failure);
            return finish(MirovaRegistration::Unregister(Scope::Machine) && uninstalled);
        }
        if (strcasecmp(word, "RegServerPerUser") == 0)
            return finish(MirovaRegistration::Register(Scope::User, module_));
        if (strcasecmp(word, "UnregServerPerUser") == 0)
            return finish(MirovaRegistration::Unregister(Scope::User));
        // As RegServer, which removes a service installed earlier, then installed anew.
        if (strcasecmp(word, "Service") == 0)
            return finish(Reported(MirovaRegistration::UninstallService(failure), failure) &&
                          MirovaRegistration::Register(Scope::Machine, module_) &&
                          MirovaRegistration::SetLocalService(Scope::Machine, MirovaRegistration::kServiceName) &&
                          Reported(MirovaRegistration::InstallService(module_, failure), failure));
    }
    return std::nullopt;
}

int COvrinMirovaModule::RunAsService()
{
    int exitCode = kFailed;
    std::string problem;
    const bool ran = Platform::ServiceDispatcher::Run(
        MirovaRegistration::kServiceName,
        [&](Platform::ServiceDispatcher& dispatcher) { exitCode = ServiceMain(dispatcher); }, &problem);
    if (!ran && !problem.empty()) {
        // Started as the service, it cannot take the manager's controls.
        MirovaDebugLine("Could not start service: %s", problem.c_str());
        std::cerr << "mirovasvc: Could not start service " << MirovaRegistration::kServiceName << ": " << problem
                  << "\n";
        return kFailed;
    }
    if (!ran) {
        MirovaDebugLine("Could not start service");
        std::cerr << "mirovasvc: Could not start service: it runs as the service " << MirovaRegistration::kServiceName
                  << ", started by the service control manager\n";
        // Without a problem text the failure is taken as a start from outside the service control
        // manager, and this code is returned in place of kFailed.
        return static_cast<int>(Platform::kNotStartedAsService);
    }
    return exitCode;
}

int COvrinMirovaModule::ServiceMain(Platform::ServiceDispatcher& dispatcher)
{
    const bool installed =
        dispatcher.RegisterHandler(MirovaRegistration::kServiceName, [this, &dispatcher](std::uint32_t control) {
            ServiceHandler(dispatcher, control);
        });
    if (!installed) {
        MirovaDebugLine("Handler not installed");
        return kFailed;
    }
    // Run reports SERVICE_RUNNING once the endpoint listens. If it cannot listen, Run returns 1
    // and the state goes from pending straight to stopped, with 1 as its exit code.
    dispatcher.SetStatus(Platform::SERVICE_START_PENDING);
    const int result = Run(&dispatcher);
    dispatcher.SetStatus(Platform::SERVICE_STOPPED, static_cast<std::uint32_t>(result));
    MirovaDebugLine("Service stopped");
    return result;
}

void COvrinMirovaModule::ServiceHandler(Platform::ServiceDispatcher& dispatcher, std::uint32_t control)
{
    switch (control) {
    case Platform::SERVICE_CONTROL_STOP:
        // Reported before the quit is asked for: in the other order Run could end and ServiceMain
        // report SERVICE_STOPPED first, which this state would then overwrite.
        dispatcher.SetStatus(Platform::SERVICE_STOP_PENDING);
        RequestQuit();
        break;
    case Platform::SERVICE_CONTROL_PAUSE:
    case Platform::SERVICE_CONTROL_CONTINUE:
    case Platform::SERVICE_CONTROL_INTERROGATE:
    case Platform::SERVICE_CONTROL_SHUTDOWN:
        break;
    default:
        MirovaDebugLine("Bad service request");
    }
}

void COvrinMirovaModule::RequestQuit()
{
    // Held across PostQuit, so Run cannot clear apartment_ and destroy its local apartment between
    // the test and the call.
    std::lock_guard lock(quitLock_);
    quitRequested_ = true;
    if (apartment_)
        apartment_->PostQuit();
}

int COvrinMirovaModule::Run(Platform::ServiceDispatcher* dispatcher)
{
    MirovaApartment apartment;
    MirovaDebugLine("COvrinMirovaModule::PreMessageLoop");
    if (dispatcher)
        MirovaDebugLine("COvrinMirovaModule::InitializeSecurity");
    // The class object: from here on clients reach the one object.
    MirovaEndpoint endpoint(apartment, [] { return COvrinMirovaMain::CreateInstance(); });
    if (!endpoint.Listening()) {
        MirovaDebugLine("COvrinMirovaModule::PreMessageLoop %s", endpoint.Problem().c_str());
        std::cerr << "mirovasvc: " << endpoint.Problem() << "\n";
        return kFailed;
    }
    // Holds the object for the whole run, even while no client has it. The early return above
    // comes before this, so it needs no PostMessageLoop.
    kept_ = COvrinMirovaMain::CreateInstance();
    MirovaDebugLine("COvrinMirovaModule::PreMessageLoop ActiveInstances=%d", ++activeInstances_);
    kept_->StartupObject();
    {
        // An earlier stop found apartment_ null and left only quitRequested_; its quit is posted
        // here. Setting the pointer and reading the flag under one lock leaves no gap in which a
        // stop is lost.
        std::lock_guard lock(quitLock_);
        apartment_ = &apartment;
        if (quitRequested_)
            apartment.PostQuit();
    }
    // A run the manager cannot see running is ended: its start is reported failed.
    const bool stored = !dispatcher || dispatcher->SetStatus(Platform::SERVICE_RUNNING);
    if (!stored) {
        MirovaDebugLine("COvrinMirovaModule: the running state could not be stored; the service ends");
        std::cerr << "mirovasvc: the service's state could not be stored; it ends\n";
        // The loop is still entered and ends at this quit, so the teardown is the same as after a
        // normal run.
        apartment.PostQuit();
    }
    RunMessageLoop();
    {
        std::lock_guard lock(quitLock_);
        apartment_ = nullptr;
    }
    PostMessageLoop();
    return stored ? 0 : kFailed;
}

void COvrinMirovaModule::RunMessageLoop()
{
    MirovaDebugLine("COvrinMirovaModule::RunMessageLoop() enter (with DISPLAYCHANGE)");
    Platform::Msg msg;
    while (Platform::GetMessage(msg) > 0)
        Platform::DispatchMessage(msg);
    MirovaDebugLine("COvrinMirovaModule::RunMessageLoop() exit");
}

void COvrinMirovaModule::PostMessageLoop()
{
    MirovaDebugLine("COvrinMirovaModule::PostMessageLoop");
    // The steps of Run in reverse: the object is told to shut down while kept_ still holds it.
    kept_->ShutdownObject();
    --activeInstances_;
    kept_.reset();
}
