#pragma once
// The gaming page in the launcher: the game library, 3D settings, tuning and frame-rate targets. Always offered; its models come with the page.
#include "ui/common/BasicApplicationUI.h"

namespace UI_GameManager {

class GameManager final : public UI_Common::BasicApplicationUI {
public:
    GameManager();
};

} // namespace UI_GameManager
