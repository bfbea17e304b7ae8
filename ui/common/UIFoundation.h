#pragma once
// What the host's UI thread needs of this library: the common documents'
// resources and the hidden preload window's type.
#include "core/host/UIThread.h"

namespace UI_Common {

Core::UIFoundation UIThreadFoundation();

} // namespace UI_Common
