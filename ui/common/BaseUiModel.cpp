/*
 * Holds the visibility and the flags that the documents read, asking the host services only when a
 * flag is read. Three flags keep their first answer, while the larger font is worked out from the
 * current language at each read.
 */
#include "ui/common/BaseUiModel.h"

#include "core/base/ServiceLocator.h"
#include "core/host/Localization.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "ui/common/ModelObjects.h"

namespace UI_Common {

BaseUiModel::BaseUiModel(QObject* parent) : QObject(parent) {}

BaseUiModel::~BaseUiModel() = default;

void BaseUiModel::setVisible(bool visible)
{
    StoreIfChanged(this, visible_, visible, &BaseUiModel::visibleChanged);
}

bool BaseUiModel::benchmarkMode()
{
    // The separate computed mark lets an answer of false be kept as well.
    if (!benchmarkMode_.computed) {
        bool value = false;
        // A failed query counts as off; value is looked at only after the call has returned true.
        benchmarkMode_.value = ServiceLocator::GetPreferences()->GetBenchmark(&value) && value;
        benchmarkMode_.computed = true;
    }
    return benchmarkMode_.value;
}

bool BaseUiModel::useAnimationWorkaround()
{
    if (!useAnimationWorkaround_.computed) {
        // The second preference is asked only when the OS type is 1.
        useAnimationWorkaround_.value = ServiceLocator::GetSystemServices()->GetOSType() == 1 &&
                                        !ServiceLocator::GetPreferences()->IsKxWin7Dx9();
        useAnimationWorkaround_.computed = true;
    }
    return useAnimationWorkaround_.value;
}

bool BaseUiModel::useLargerFont()
{
    return IsLargerFontLanguage(ServiceLocator::GetLocalization()->GetLanguage());
}

bool BaseUiModel::debugMode()
{
    if (!debugMode_.computed) {
        bool value = false;
        debugMode_.value = ServiceLocator::GetPreferences()->GetIsDebug(&value) && value;
        debugMode_.computed = true;
    }
    return debugMode_.value;
}

bool BaseUiModel::IsLargerFontLanguage(const QString& language)
{
    // The whole name must match once lowered: "zh_CN" and "JA" pass, "ja_JP" does not.
    const QString lower = language.toLower();
    return lower == QLatin1String("zh_cn") || lower == QLatin1String("zh_tw") || lower == QLatin1String("ja") ||
           lower == QLatin1String("ko_kr");
}

} // namespace UI_Common
