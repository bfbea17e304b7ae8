#pragma once
// The video page in the launcher. Offered unless its feature is switched off; its models come with the page.
#include "ui/common/BasicApplicationUI.h"

namespace UI_Video {

class VideoUI final : public UI_Common::BasicApplicationUI {
public:
    VideoUI();
};

} // namespace UI_Video

namespace ServiceLocator {
UI_Video::VideoUI* GetVideoUI();
}
