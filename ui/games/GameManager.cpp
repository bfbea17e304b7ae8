#include "ui/games/GameManager.h"

#include "core/base/ComponentId.h"

namespace UI_GameManager {

GameManager::GameManager()
    : BasicApplicationUI({ComponentId::GameManagerUi,
                          {ComponentId::GameManagerRuntime, ComponentId::Velar3dRuntime, ComponentId::FramerateRuntime, ComponentId::GpuTnRuntime},
                          {ComponentId::LauncherUi},
                          QStringLiteral("qrc:/Qml/GameManager/GameManager.qml"),
                          QStringLiteral("Gaming"),
                          QStringLiteral("qrc:/img/gaming-icon.png"),
                          false})
{
}

} // namespace UI_GameManager
