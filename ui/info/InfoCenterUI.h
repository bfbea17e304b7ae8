#pragma once
// The system-information page in the launcher. Offered unless its feature is switched off; its models come with the page.
#include "ui/common/BasicApplicationUI.h"

namespace UI_InfoCenter {

class InfoCenterUI final : public UI_Common::BasicApplicationUI {
public:
    InfoCenterUI();
};

} // namespace UI_InfoCenter

namespace ServiceLocator {
UI_InfoCenter::InfoCenterUI* GetInfoCenterUI();
}
