#pragma once
// What the host's UI thread needs of this library: the common documents'
// resources, the shell's handling of web and mail addresses and the hidden
// preload window's type.
#include "core/host/UIThread.h"

namespace UI_Common {

// Once per application object: the common documents' resources and the
// address handler.
void InitApplication();

Core::UIFoundation UIThreadFoundation();

} // namespace UI_Common
