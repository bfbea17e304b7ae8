/*
 * Passes the parent to the base; the list starts empty.
 */
#include "ui/launcher/NotificationViewModel.h"

namespace UI_Launcher {

NotificationViewModel::NotificationViewModel(QObject* parent) : UI_Common::BaseUiModel(parent) {}

} // namespace UI_Launcher
