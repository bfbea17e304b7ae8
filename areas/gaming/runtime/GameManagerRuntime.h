#pragma once
// The game-library runtime: it owns the user's game library and the
// known-games database, starts the installed-games detection, and hands the
// display-control library the list of games to intercept (those with
// settings of their own). When the driver reports that such a game starts,
// the global tuning, frame-rate and single-surface state is saved to
// gmrevert.blb and the game's settings are switched in; RevertDelay ms after
// the last followed process ended the saved state comes back. Lifecycle and
// events reach it on the main thread; the gaming page calls
// DetectInstalledGames and UpdateAppInterceptionList from the UI thread.
#include "core/base/EventIds.h"
#include "core/host/BasicRuntime.h"
#include "interfaces/VyxLib.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Runtime_GameManager {
class RuntimeGameDatabase;
class ResearchedGameDatabase;
} // namespace Runtime_GameManager

namespace Runtime {

// A process reported started that the runtime follows until it ends.
struct TrackedProcess {
    int pid = 0;
    int parentPid = 0; // for the log; 0 when not found
    VyxWideChar name[VYX_APP_NAME_SIZE] = {};
};

class GameManagerRuntime final : public BasicRuntime {
public:
    GameManagerRuntime();
    ~GameManagerRuntime();

    int Initialize() override;
    int Preload() override;
    void Unload() override;
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // Runs the installed-games detection: on the calling thread when the
    // preference Benchmark is set, else on a worker thread of the runtime.
    // A request while a detection runs is folded into one more run after it
    // (forced when any request was). The worker holds its own share of both
    // databases, so Unload may release the known games meanwhile; Destroy
    // waits for the run in progress.
    void DetectInstalledGames(bool force);
    // Waits until no detection runs or is queued.
    void WaitForDetection();

    // Hands the interception list to the display-control library when it
    // changed since the last call (an empty list: every call, switching
    // interception off unless a game is followed). Any thread.
    void UpdateAppInterceptionList();

    // The databases, null outside their lifetime (library: Initialize to
    // Destroy; known games: Preload to Unload).
    std::shared_ptr<Runtime_GameManager::RuntimeGameDatabase> GetGameDatabase();
    std::shared_ptr<Runtime_GameManager::ResearchedGameDatabase> GetKnownGames();

    // One reported start or end of a process.
    void OnApplicationProcessEvent(const VyxAppStartStopInfo& info);
    // Writes the global state to gmrevert.blb in one step; false (logged)
    // when it could not be written.
    bool SaveGlobalSettings();
    // Switches the saved global state back in and deletes gmrevert.blb once
    // the values were applied (a snapshot left by an earlier run at
    // Initialize, whichever page is built). A file that cannot be read is
    // moved aside. fromTimer: the surface may be switched off.
    void RevertApplicationProfile(bool fromTimer);
    void CancelRevertTimer();
    // The event id of the pending revert timer, 0 when none. Any thread.
    int PendingRevertTimer() const { return revertTimerId_; }

    // The handler of every subscription; its context is the runtime.
    static int OnEvent(const EventArgs* args);

private:
    void OnStartStopEvent();
    void OnProcessCreated(const TrackedProcess& process, int nameType);
    void OnProcessEnded(const TrackedProcess& process);
    void OnRevertTimer();
    void Subscribe(std::uint32_t eventId);
    void Unsubscribe(std::uint32_t eventId);
    void SubscribeStartStop();
    void FollowGpuChange();
    void OnGpuChange();
    void OnGpuChangesTaken();
    void RestoreFactoryDefaults();
    void AddUserApplications(Runtime_GameManager::RuntimeGameDatabase& library);
    void RunDetections(bool force);

    std::mutex databasesLock_;
    std::shared_ptr<Runtime_GameManager::RuntimeGameDatabase> library_;
    std::shared_ptr<Runtime_GameManager::ResearchedGameDatabase> known_;

    // A game is followed; changed on the main thread (set under
    // sentListLock_, so no list update switches interception off between
    // its test and the start), read by the list update too.
    std::atomic<bool> gameRunning_{false};
    // Main thread only.
    int revertDelay_ = 5000;
    std::atomic<int> revertTimerId_{0};
    std::vector<TrackedProcess> trackedProcesses_;
    bool startStopSubscribed_ = false;
    // A mark is posted behind the GPU changes followed last, and more came
    // before it.
    bool gpuChangeMarked_ = false;
    bool gpuChangeAgain_ = false;

    // The list last handed to the library.
    std::mutex sentListLock_;
    std::vector<VyxAppStartStopInfo> sentList_;

    // At most one detection runs; requests meanwhile queue one more run.
    std::mutex detectionLock_;
    std::condition_variable detectionIdle_;
    std::thread detectionThread_;
    bool detectionRunning_ = false;
    bool detectionQueued_ = false;
    bool queuedForce_ = false;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::GameManagerRuntime* GetGameManagerRuntime();
}
