#pragma once
// What the host knows of the video page before its user interface is
// loaded: the launcher's tile ("Video"), offered when the page's feature is
// not switched off and the GPUs support video (decided once, at the first
// question, and kept for the object's life), and the runtime the page needs
// preloaded. Any thread.
#include "core/host/Foundations.h"

#include <mutex>
#include <vector>

namespace UI_Video {

class VideoTile final : public Foundations::IApplication {
public:
    bool IsAvailable() const override;
    QString GetIconUrl() const override;
    QString GetTitle() const override;
    int GetApplicationId() const override { return Foundations::VideoApplication; }

    // The video runtime.
    static std::vector<int> PrerequisiteRuntimes();

private:
    mutable std::mutex lock_;
    mutable bool checked_ = false;
    mutable bool available_ = false;
};

} // namespace UI_Video

namespace ServiceLocator {
UI_Video::VideoTile* GetVideoUI();
}
