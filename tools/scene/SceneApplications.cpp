#include "tools/scene/SceneApplications.h"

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
        built_ = true;
        const QQmlContext* context = qmlContext(this);
        const QVariant count = context ? context->contextProperty(QStringLiteral("sceneAppCount")) : QVariant();
        const int tiles = count.isValid() ? std::max(0, count.toInt()) : DefaultCount;
        for (int i = 0; i < tiles; ++i)
            tiles_.append(new SceneAppTile(i, this));
    }
    return tiles_;
}

} // namespace KxScene
