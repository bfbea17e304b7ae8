/*
 * Holds the values that scene documents read and write as their shell, and signals changes so that
 * QML bindings update. The words given at construction fix the flags, of which only the
 * workstation one can be changed later. Most setters go through Assign().
 */
#include "tools/scene/SceneModel.h"

namespace KxScene {

namespace {

// Stores the value and emits the signal only when it changed.
template <typename T>
void Assign(SceneModel* model, T& field, const T& value, void (SceneModel::*changed)())
{
    // An equal value ends here, which also stops two properties bound to each other from
    // signalling forever.
    if (field == value)
        return;
    // Stored before the signal, so that handlers reading the property get the new value.
    field = value;
    emit(model->*changed)();
}

} // namespace

SceneModel::SceneModel(const QStringList& words, QObject* parent)
    : QObject(parent),
      isWorkstation_(words.contains(QLatin1String("workstation"))),
      benchmarkMode_(!words.contains(QLatin1String("animated"))),
      useLargerFont_(words.contains(QLatin1String("largefont"))),
      useAnimationWorkaround_(words.contains(QLatin1String("workaround")))
{
}

void SceneModel::setIsWorkstation(bool value)
{
    Assign(this, isWorkstation_, value, &SceneModel::isWorkstationChanged);
}

void SceneModel::setVisible(bool value)
{
    Assign(this, visible_, value, &SceneModel::visibleChanged);
}

void SceneModel::setLogoUrl(const QString& value)
{
    Assign(this, logoUrl_, value, &SceneModel::logoUrlChanged);
}

void SceneModel::setOemLogo(const QString& value)
{
    Assign(this, oemLogo_, value, &SceneModel::oemLogoChanged);
}

void SceneModel::setOemLogoUrl(const QString& value)
{
    Assign(this, oemLogoUrl_, value, &SceneModel::oemLogoUrlChanged);
}

void SceneModel::setShowHelp(bool value)
{
    // Repeats the test of Assign(), whose signal parameter takes no argument, while this signal
    // carries the value.
    if (showHelp_ == value)
        return;
    showHelp_ = value;
    emit showHelpChanged(value);
}

void SceneModel::toggleShowHelp(bool value)
{
    setShowHelp(value);
}

void SceneModel::goHome()
{
    ++goHomeCount_;
    emit goHomeCountChanged();
}

} // namespace KxScene
