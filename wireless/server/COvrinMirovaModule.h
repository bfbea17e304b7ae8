#pragma once
// The server process: its command line (the registration switches), the
// choice between a COM local server and the Windows service, and the
// message loop that serves the one object. The loop ends when a client's
// Shutdown posts WM_QUIT or, as the service, at the stop control.
#include "platform/Service.h"
#include "wireless/server/COvrinMirovaMain.h"
#include "wireless/server/MirovaApartment.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class COvrinMirovaModule {
public:
    static constexpr int kFailed = 1;
    // An argument that is no switch of the program: nothing is done.
    static constexpr int kBadUsage = 2;

    explicit COvrinMirovaModule(std::filesystem::path module);

    // The usage of the program's command line.
    static const char* Usage();
    // The process: its exit code.
    int WinMain(const std::vector<std::string>& args);

private:
    // The result of the first registration switch on the command line;
    // nothing when there is none and the program is to run.
    std::optional<int> RegistrationSwitch(const std::vector<std::string>& args);
    int RunAsService();
    int ServiceMain(Platform::ServiceDispatcher& dispatcher);
    void ServiceHandler(Platform::ServiceDispatcher& dispatcher, std::uint32_t control);
    // Steps of the run: the object served until the message loop ends.
    int Run(Platform::ServiceDispatcher* dispatcher);
    void RunMessageLoop();
    void PostMessageLoop();
    // Ends the message loop, now or as soon as it runs.
    void RequestQuit();

    std::filesystem::path module_;
    std::shared_ptr<COvrinMirovaMain> kept_;
    int activeInstances_ = 0;
    std::mutex quitLock_;
    MirovaApartment* apartment_ = nullptr;
    bool quitRequested_ = false;
};
