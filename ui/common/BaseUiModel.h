#pragma once
// The base of the launcher shell's model and of the top-level model of every
// application page: a visibility that the owning UI drives, the show, hide
// and close signals the documents react to, and four constant flags that the
// style sheet and the controls read (benchmark mode, the Windows 7 animation
// workaround, the larger font of some languages, debug mode). Each flag is
// computed at its first read and kept for the model's life. UI thread.
#include <QObject>

namespace UI_Common {

class BaseUiModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool benchmarkMode READ benchmarkMode CONSTANT)
    Q_PROPERTY(bool useAnimationWorkaround READ useAnimationWorkaround CONSTANT)
    Q_PROPERTY(bool useLargerFont READ useLargerFont CONSTANT)
    Q_PROPERTY(bool debugMode READ debugMode CONSTANT)

public:
    explicit BaseUiModel(QObject* parent = nullptr);
    ~BaseUiModel() override;

    bool visible() const { return visible_; }
    // Stores the value; visibleChanged() only when it changed. Derived models
    // that override it call this first.
    virtual void setVisible(bool visible);

    bool benchmarkMode();
    bool useAnimationWorkaround();
    bool useLargerFont();
    bool debugMode();

    // Whether a UI language (a locale name, any case) is one of those that get the larger font.
    static bool IsLargerFontLanguage(const QString& language);

signals:
    void doClose();
    void visibleChanged();
    void show();
    void hide();

private:
    struct Flag {
        bool value = false;
        bool computed = false;
    };

    bool visible_ = false;
    Flag benchmarkMode_;
    Flag useAnimationWorkaround_;
    Flag debugMode_;
};

} // namespace UI_Common
