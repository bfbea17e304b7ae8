#pragma once
// The "shell" of a scene: the names that pages and, through their window's
// environment, the controls read from the launcher's model, with values
// chosen on the command line instead of the machine's.
// Benchmark mode is on unless the words say "animated"; "largefont",
// "workaround" and "workstation" set the flag of that name. The help
// descriptions start collapsed (showHelp, also set by toggleShowHelp);
// goHome() only counts its calls.
#include <QObject>
#include <QStringList>

namespace KxScene {

class SceneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWorkstation READ isWorkstation WRITE setIsWorkstation NOTIFY isWorkstationChanged)
    Q_PROPERTY(bool benchmarkMode READ benchmarkMode CONSTANT)
    Q_PROPERTY(bool useLargerFont READ useLargerFont CONSTANT)
    Q_PROPERTY(bool useAnimationWorkaround READ useAnimationWorkaround CONSTANT)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(QString logoUrl READ logoUrl WRITE setLogoUrl NOTIFY logoUrlChanged)
    Q_PROPERTY(QString oemLogo READ oemLogo WRITE setOemLogo NOTIFY oemLogoChanged)
    Q_PROPERTY(QString oemLogoUrl READ oemLogoUrl WRITE setOemLogoUrl NOTIFY oemLogoUrlChanged)
    Q_PROPERTY(bool showHelp READ showHelp WRITE setShowHelp NOTIFY showHelpChanged)
    Q_PROPERTY(int goHomeCount READ goHomeCount NOTIFY goHomeCountChanged)

public:
    explicit SceneModel(const QStringList& words = {}, QObject* parent = nullptr);

    bool isWorkstation() const { return isWorkstation_; }
    void setIsWorkstation(bool value);
    bool benchmarkMode() const { return benchmarkMode_; }
    bool useLargerFont() const { return useLargerFont_; }
    bool useAnimationWorkaround() const { return useAnimationWorkaround_; }
    bool visible() const { return visible_; }
    void setVisible(bool value);
    QString logoUrl() const { return logoUrl_; }
    void setLogoUrl(const QString& value);
    QString oemLogo() const { return oemLogo_; }
    void setOemLogo(const QString& value);
    QString oemLogoUrl() const { return oemLogoUrl_; }
    void setOemLogoUrl(const QString& value);
    bool showHelp() const { return showHelp_; }
    void setShowHelp(bool value);
    int goHomeCount() const { return goHomeCount_; }

    Q_INVOKABLE void toggleShowHelp(bool value);
    Q_INVOKABLE void goHome();

signals:
    void isWorkstationChanged();
    void visibleChanged();
    void logoUrlChanged();
    void oemLogoChanged();
    void oemLogoUrlChanged();
    void showHelpChanged(bool value);
    void goHomeCountChanged();
    void show();
    void hide();
    void doClose();

private:
    bool isWorkstation_;
    const bool benchmarkMode_;
    const bool useLargerFont_;
    const bool useAnimationWorkaround_;
    bool visible_ = false;
    QString logoUrl_ = QStringLiteral("https://www.example.com/");
    QString oemLogo_;
    QString oemLogoUrl_;
    bool showHelp_ = false;
    int goHomeCount_ = 0;
};

} // namespace KxScene
