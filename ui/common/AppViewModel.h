#pragma once
// The launcher's home tiles: one tile per available application page, in a
// fixed order, plus the advanced-settings tile on a workstation product. QML
// makes the view model itself (type "Applications" of KXQml 1.0); its tile
// list is built at the first read and never rebuilt. UI thread.
#include <QList>
#include <QObject>
#include <QString>

#include <vector>

namespace Foundations {
class IApplication;
}

namespace UI_Common {

// Takes the QML type name "Applications" in KXQml 1.0 for the given owner.
// The product's tile model and the scenes' stand-in both want it; the first
// claim in a process wins, a later one by another owner is refused and
// logged, so one process never mixes the two.
bool ClaimApplicationsTypeName(const char* owner);

class AppItemModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString image READ image CONSTANT)
    Q_PROPERTY(int id READ id CONSTANT)

public:
    // The tile that starts the advanced-settings program instead of a page.
    static constexpr int AdvancedSettingsId = 40;

    AppItemModel(QString title, QString image, int id, QObject* parent);

    QString title() const { return title_; }
    QString image() const { return image_; }
    int id() const { return id_; }

    // Asks the lifecycle to show the tile's page in the launcher, or starts
    // the advanced-settings program for its tile. (The name is the one the
    // documents call.)
    Q_INVOKABLE void ShowAppication();

private:
    const QString title_;
    const QString image_;
    const int id_;
};

class AppViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> appList READ appList NOTIFY AppListChanged)
    Q_PROPERTY(int appCount READ appCount NOTIFY AppCountChanged)

public:
    explicit AppViewModel(QObject* parent = nullptr);
    ~AppViewModel() override;

    // In KXQml 1.0 as "Applications", once per process.
    static void RegisterType();

    QList<QObject*> appList();
    int appCount();

    // The applications stably sorted into tile order: ids outside the fixed
    // order first, then by their place in it.
    static std::vector<Foundations::IApplication*> SortedForTiles(std::vector<Foundations::IApplication*> apps);

signals:
    // Declared for the documents; the list never changes once built.
    void AppListChanged();
    void AppCountChanged();

private:
    const QList<QObject*>& Tiles();

    QList<QObject*>* tiles_ = nullptr;
};

} // namespace UI_Common
