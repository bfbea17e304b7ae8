#pragma once
// The video page in the launcher (application 14): the presets the GPUs
// offer, the custom sharpness, colour, brightness, Stabilo and Smoothra,
// demo mode, the defaults, and the notices that switch battery video
// quality on. It publishes its model as "videoui", reads the driver's values
// anew as it shows, follows the video runtime through its events (the
// runtime handles each before the page), and hands the user's changes to
// the runtime. Made and deleted on the main
// thread; everything else runs on the UI thread, except Pause and Unpause.
// The host makes it when it loads its user interface.
#include "areas/video/pages/VideoModel.h"
#include "core/host/Foundations.h"
#include "ui/common/PageEvents.h"

#include <QPointer>

#include <atomic>

namespace Runtime {
class VideoRuntime;
}

namespace UI_Video {

class VideoUI final : public Foundations::IUIApplicationLifecycleParticipant, public IVideoUI {
public:
    VideoUI();
    ~VideoUI();
    VideoUI(const VideoUI&) = delete;
    VideoUI& operator=(const VideoUI&) = delete;

    // Foundations::IUIApplicationLifecycleParticipant
    void RegisterQmlTypes() override {}
    void Pause() override;
    void Unpause() override;
    std::vector<int> GetPrerequisiteRuntimes() const override;
    int ConnectModel(QQmlContext* context, int shellId) override;
    void Show(int shellId) override;
    void Hide(int shellId) override;
    QString GetQmlUrl(int shellId) const override;
    Foundations::IApplication* GetApplication() override;
    int GetApplicationId() const override;
    std::vector<int> GetHostShellIds() const override;
    void Unload(int shellId) override;

    // IVideoUI
    void EnableVideoQuality() override;
    void SetPreset(int presetId) override;
    void SetDemoMode(bool on) override;
    void SetSharpness(int value) override;
    void SetColor(int value) override;
    void SetBrightness(int value) override;
    void SetStabilo(bool on) override;
    void SetSmoothra(bool on) override;
    void RestoreToDefault() override;

    // Reads the runtime into the model; a refresh writes nothing back.
    void Refresh();
    // The page's model; null outside ConnectModel..Unload.
    VideoModel* Model() const { return model_; }

    // The page's events, on the UI thread. Always 0.
    static int OnEvent(const EventArgs* args);

private:
    void HandleEvent(std::uint32_t eventId);
    // After a user's write: the driver's answer, a refusal shown as what the
    // driver kept.
    void ShowRefusal(int result);
    void RebuildPresets();
    void RefreshFeatures();

    Runtime::VideoRuntime* runtime_;
    QPointer<VideoModel> model_;
    UI_Common::PageEvents events_;
    // Set by Unpause on the main thread; the next event or Show refreshes.
    std::atomic<bool> refreshNeeded_{false};
};

} // namespace UI_Video
