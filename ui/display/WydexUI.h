#pragma once
// The multi-display quick-setup page in the launcher. Offered unless its feature is switched off; its models and state machine come with the page.
#include "ui/common/BasicApplicationUI.h"

namespace UI_Wydex {

class WydexUI final : public UI_Common::BasicApplicationUI {
public:
    WydexUI();
};

} // namespace UI_Wydex

namespace ServiceLocator {
UI_Wydex::WydexUI* GetWydexUI();
}
