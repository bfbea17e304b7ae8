/*
 * Gives QML a list of numbered placeholder tiles under the name of the application model.
 * RegisterType() must run before a document can create the model; after that a read of either
 * property goes through Tiles(), which fills the list once and then keeps returning the same
 * tiles.
 */
#include "tools/scene/SceneApplications.h"

#include "ui/common/AppViewModel.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>

namespace KxScene {

SceneAppTile::SceneAppTile(int index, QObject* parent)
    : QObject(parent), id_(101 + index), title_(QStringLiteral("Page %1").arg(index + 1))
{
}

QString SceneAppTile::image() const
{
    return QStringLiteral("qrc:/img/gaming-icon.png");
}

void SceneAppTile::ShowAppication()
{
    ++shown_;
    emit shownChanged();
}

SceneApplications::SceneApplications(QObject* parent) : QObject(parent)
{
}

void SceneApplications::RegisterType()
{
    if (UI_Common::ClaimApplicationsTypeName("KxScene::SceneApplications"))
        qmlRegisterType<SceneApplications>("KXQml", 1, 0, "Applications");
}

QList<QObject*> SceneApplications::appList()
{
    return Tiles();
}

int SceneApplications::appCount()
{
    return Tiles().size();
}

const QList<QObject*>& SceneApplications::Tiles()
{
    if (!built_) {
        // A flag, not an emptiness test: a count of 0 leaves a built list empty.
        built_ = true;
        // The nearest document that names a count, the scene's own included
        // when the model sits in a control of the library.
        QVariant count;
        // Walks outward from the model's own context; the innermost valid value wins.
        for (const QQmlContext* context = qmlContext(this); context && !count.isValid();
             context = context->parentContext())
            count = context->contextProperty(QStringLiteral("sceneAppCount"));
        // A count of -3 gives no tiles; only a missing name gives the default.
        const int tiles = count.isValid() ? std::max(0, count.toInt()) : DefaultCount;
        for (int i = 0; i < tiles; ++i)
            tiles_.append(new SceneAppTile(i, this));
    }
    return tiles_;
}

} // namespace KxScene
