#pragma once
// The display page in the launcher. Offered unless its feature is switched off; its models come with the page.
#include "ui/common/BasicApplicationUI.h"

namespace UI_Display {

class DisplayUI final : public UI_Common::BasicApplicationUI {
public:
    DisplayUI();
};

} // namespace UI_Display

namespace ServiceLocator {
UI_Display::DisplayUI* GetDisplayUI();
}
