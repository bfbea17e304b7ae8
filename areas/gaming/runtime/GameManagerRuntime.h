#pragma once
// The game-library runtime: it owns the user's game library and the
// known-games database, starts the installed-games detection, and hands the
// display-control library the list of games to intercept (those with
// settings of their own). When the driver reports that such a game starts,
// the global tuning, frame-rate and single-surface state is saved to
// gmrevert.blb and the game's settings are switched in; RevertDelay ms after
// the last followed process ended the saved state comes back. What the user
// changes of the global state meanwhile is kept in the saved state, and a
// restore of factory defaults drops its tuning and frame-rate values, so the
// game's end undoes neither; a game without settings of its own switched on
// is only answered, and the single surface goes off at the end only when a
// game's start switched it on. Lifecycle and events reach it on the main
// thread; the gaming page calls DetectInstalledGames,
// UpdateAppInterceptionList and the global changes from the UI thread.
#include "core/base/EventIds.h"
#include "core/host/BasicRuntime.h"
#include "interfaces/VyxLib.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Runtime_GameManager {
class RuntimeGame;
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

    // What a change of the user's to a GPU's global frame-rate targets set:
    // a side's switch, a side's target (the driver switches the side on with
    // it), or both sides (the GPU's reset).
    enum class FramerateChange { Switch, Target, Reset };
    // A change of the user's to the global frame-rate targets of a GPU, made
    // by `write` (side: FramerateRuntime::kAC or kDC). While a game's own
    // values are in the driver (a snapshot is pending), the snapshot takes
    // what changed as the driver holds it afterwards, so that the game's end
    // keeps the change. No snapshot is taken or switched back meanwhile, and
    // no game's values are switched in. Any thread.
    void ChangeGlobalFramerate(int bdf, int side, FramerateChange change, const std::function<void()>& write);
    // The same for the tuning of a GPU: the features written, or nullopt for
    // the GPU's whole state (its reset).
    void ChangeGlobalTunara(int bdf, const std::optional<std::vector<int>>& features,
                            const std::function<void()>& write);

    // The handler of every subscription; its context is the runtime.
    static int OnEvent(const EventArgs* args);

private:
    void OnStartStopEvent();
    void OnProcessCreated(const TrackedProcess& process, int nameType);
    void OnProcessEnded(const TrackedProcess& process);
    // Switches a game's settings in over the snapshot, which is taken first
    // when none is pending; nothing when none can be written.
    void SwitchIn(const Runtime_GameManager::RuntimeGame& game, const TrackedProcess& process);
    // Under switchLock_: a pending snapshot made whole (a part a restore of
    // factory defaults dropped is taken from the driver), or a new one; false
    // when it could not be written.
    bool SnapshotReady();
    // Under switchLock_: lets `amend` change the pending snapshot and writes
    // it back when amend says so; nothing without a readable snapshot. False
    // when the amended snapshot could not be written.
    bool AmendSnapshot(const std::function<bool(Runtime_GameManager::RuntimeGame&)>& amend);
    // The pending snapshot keeps only its surface: the driver's tuning and
    // frame-rate values stay when the game ends.
    void DropSnapshotValues();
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

    // Taking, amending and switching back the snapshot, switching a game's
    // tuning and frame-rate values in, and the user's global changes follow
    // one another: each sees the driver and the snapshot as the one before
    // left them. Taken before the settings runtimes' own locks, never while
    // waiting for another thread.
    std::mutex switchLock_;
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
