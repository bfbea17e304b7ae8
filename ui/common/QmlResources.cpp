#include "ui/common/QmlResources.h"

#include "ui/common/ControlEnvironment.h"

#include <QtGlobal>

// Outside any namespace, as the resource initialiser requires.
static void InitKxQmlResources()
{
    Q_INIT_RESOURCE(KXCommon);
    Q_INIT_RESOURCE(KXImages);
}

namespace UI_Common {

void InitQmlResources()
{
    static const bool done = (InitKxQmlResources(), true);
    (void)done;
    ControlEnvironment::RegisterType();
}

} // namespace UI_Common
