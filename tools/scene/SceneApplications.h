#pragma once
// The launcher's tile model as the scenes see it, registered as
// "Applications" in KXQml 1.0 by the scene library (the host registers its
// own). Its tiles are made at the first read of appList or appCount: as many
// as "sceneAppCount" says where the model is made (a context name, or a
// property of the scene's root window; none below 0), else 5; tile i
// has the id 101 + i, the title "Page <i + 1>" and the gamepad icon, and
// counts the calls of its ShowAppication() in "shown".
#include <QList>
#include <QObject>
#include <QString>

namespace KxScene {

class SceneAppTile : public QObject {
    Q_OBJECT
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString image READ image CONSTANT)
    Q_PROPERTY(int shown READ shown NOTIFY shownChanged)

public:
    SceneAppTile(int index, QObject* parent);

    int id() const { return id_; }
    QString title() const { return title_; }
    QString image() const;
    int shown() const { return shown_; }

    // Spelled as the host's tile spells it.
    Q_INVOKABLE void ShowAppication();

signals:
    void shownChanged();

private:
    const int id_;
    const QString title_;
    int shown_ = 0;
};

class SceneApplications : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> appList READ appList NOTIFY AppListChanged)
    Q_PROPERTY(int appCount READ appCount NOTIFY AppCountChanged)

public:
    static constexpr int DefaultCount = 5;

    explicit SceneApplications(QObject* parent = nullptr);
    // In KXQml 1.0 as "Applications".
    static void RegisterType();

    QList<QObject*> appList();
    int appCount();

signals:
    void AppListChanged();
    void AppCountChanged();

private:
    const QList<QObject*>& Tiles();

    QList<QObject*> tiles_;
    bool built_ = false;
};

} // namespace KxScene
