#pragma once
// The quick-setup page's models as its documents see them: the page model
// ("wydexui": the page to show, its texts, which buttons it offers, and the
// signals that close arrange mode and drop or refresh the current page), the
// holder of the page ids (WydexAppPage), and the models of a display group
// drawn as a grid: one surface model per grid ("wydexComposition", the grid
// the user clicks; "wydexCompositionScratchpad", the same grid highlighting
// the display being placed) with one display model per cell. The models
// hold state and hand the user's requests to the page's faces. UI thread.
#include "core/base/VyxApi.h"
#include "ui/common/BaseUiModel.h"
#include "ui/common/ModelObjects.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace UI_Wydex {

// The page's controller behind the page model's slots.
class IWydexUI {
public:
    virtual void doDestroySLS() = 0;
    virtual void doDisableSLS() = 0;
    virtual void doRetry() = 0;
    virtual void doSimpleWydex() = 0;
    virtual void doComplexWydex() = 0;
    virtual void doInstallComplexWydex() = 0;
    virtual void startArrange() = 0;
    virtual void stopArrange() = 0;

protected:
    ~IWydexUI() = default;
};

// The page's answer to a click on a cell of the grid.
class IWydexControl {
public:
    virtual void wydexCellClicked(int row, int col) = 0;

protected:
    ~IWydexControl() = default;
};

// The cell images by cell image id ("<row>_<column>").
class IPixmapProvider {
public:
    virtual QPixmap GetCellPixmap(const QString& id, QSize* size, const QSize& requestedSize) = 0;

protected:
    ~IPixmapProvider() = default;
};

// The page ids, for the documents.
class WydexPageIDClass : public QObject {
    Q_OBJECT
public:
    enum WizardPageIDs {
        Pg_CreateWydex = 0,
        Pg_WydexComplete = 1,
        Pg_WydexAlreadyThere = 2,
        Pg_ErrorRetry = 3,
        Pg_ErrorTryComplex = 4,
    };
    Q_ENUM(WizardPageIDs)

    using QObject::QObject;
};

// The page model, "wydexui". Every property is writable from QML; a write
// that changes the value stores it and notifies. The page's own setters
// (Set*) store and always notify.
class WydexAppModel : public UI_Common::BaseUiModel {
    Q_OBJECT
    Q_PROPERTY(int wizardPageId READ wizardPageId WRITE setWizardPageId NOTIFY wizardPageIdChanged)
    Q_PROPERTY(bool complexWydexVisible READ complexWydexVisible WRITE setComplexWydexVisible NOTIFY
                   complexWydexVisibleChanged)
    Q_PROPERTY(bool retryVisible READ retryVisible WRITE setRetryVisible NOTIFY retryVisibleChanged)
    Q_PROPERTY(QString pageDescription READ pageDescription WRITE setPageDescription NOTIFY pageDescriptionChanged)
    Q_PROPERTY(QString dialogMsg READ dialogMsg WRITE setDialogMsg NOTIFY dialogMsgChanged)
    Q_PROPERTY(bool installVisible READ installVisible WRITE setInstallVisible NOTIFY installVisibleChanged)

public:
    // ui may be null (then the slots do nothing).
    WydexAppModel(QObject* parent, IWydexUI* ui);

    int wizardPageId() const { return wizardPageId_; }
    bool complexWydexVisible() const { return complexWydexVisible_; }
    bool retryVisible() const { return retryVisible_; }
    QString pageDescription() const { return pageDescription_; }
    QString dialogMsg() const { return dialogMsg_; }
    bool installVisible() const { return installVisible_; }

    // QML's writes: notify only on a change. A page id outside the five
    // pages is refused.
    void setWizardPageId(int id);
    void setComplexWydexVisible(bool on);
    void setRetryVisible(bool on);
    void setPageDescription(const QString& text);
    void setDialogMsg(const QString& text);
    void setInstallVisible(bool on);

    // The page's writes: store and always notify.
    void SetWizardPageId(int id);
    void SetComplexWydexVisible(bool on);
    void SetRetryVisible(bool on);
    void SetPageDescription(const QString& text);
    void SetDialogMsg(const QString& text);
    void SetInstallVisible(bool on);

    // The page's face goes before the page does.
    void DetachUI() { ui_ = nullptr; }

public slots:
    void doDestroySLS();
    void doDisableSLS();
    void doRetry();
    void doSimpleWydex();
    void doComplexWydex();
    void doInstallComplexWydex();
    void startArrange();
    void stopArrange();

signals:
    void wizardPageIdChanged();
    void complexWydexVisibleChanged();
    void retryVisibleChanged();
    void pageDescriptionChanged();
    void dialogMsgChanged();
    void installVisibleChanged();
    // Arrange mode is over or abandoned: the documents close it.
    void doCancelArrange();
    // The current page is about to be replaced: the documents drop what they made for it.
    void doCleanupCrtPage();
    // The error page stays, with new texts.
    void doRefreshCrtPage();

private:
    IWydexUI* ui_;
    int wizardPageId_ = WydexPageIDClass::Pg_CreateWydex;
    bool complexWydexVisible_ = false;
    bool retryVisible_ = true;
    QString pageDescription_;
    QString dialogMsg_;
    bool installVisible_ = true;
};

// One cell of a group's grid: one display. Owned by its surface model.
class SLSDisplayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(int x READ x WRITE setX NOTIFY xChanged)
    Q_PROPERTY(int y READ y WRITE setY NOTIFY yChanged)
    Q_PROPERTY(int row READ row WRITE setRow NOTIFY rowChanged)
    Q_PROPERTY(int col READ col WRITE setCol NOTIFY colChanged)
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted NOTIFY highlightedChanged)
    Q_PROPERTY(bool clickable READ clickable WRITE setClickable NOTIFY clickableChanged)
    Q_PROPERTY(QString bgImageID READ bgImageID WRITE setBgImageID NOTIFY bgImageIDChanged)

public:
    struct Cell {
        VyxDisplayID display;
        int width = 0; // the display's area inside the group's desktop
        int height = 0;
        int x = 0;
        int y = 0;
        int row = 0;
        int col = 0;
    };
    SLSDisplayModel(QObject* parent, const Cell& cell);

    const VyxDisplayID& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int x() const { return x_; }
    int y() const { return y_; }
    int row() const { return row_; }
    int col() const { return col_; }
    bool highlighted() const { return highlighted_; }
    bool clickable() const { return clickable_; }
    QString bgImageID() const { return bgImageID_; }

    // Store; notify on a change.
    void setWidth(int v) { UI_Common::StoreIfChanged(this, width_, v, &SLSDisplayModel::widthChanged); }
    void setHeight(int v) { UI_Common::StoreIfChanged(this, height_, v, &SLSDisplayModel::heightChanged); }
    void setX(int v) { UI_Common::StoreIfChanged(this, x_, v, &SLSDisplayModel::xChanged); }
    void setY(int v) { UI_Common::StoreIfChanged(this, y_, v, &SLSDisplayModel::yChanged); }
    void setRow(int v) { UI_Common::StoreIfChanged(this, row_, v, &SLSDisplayModel::rowChanged); }
    void setCol(int v) { UI_Common::StoreIfChanged(this, col_, v, &SLSDisplayModel::colChanged); }
    void setHighlighted(bool v)
    {
        UI_Common::StoreIfChanged(this, highlighted_, v, &SLSDisplayModel::highlightedChanged);
    }
    void setClickable(bool v) { UI_Common::StoreIfChanged(this, clickable_, v, &SLSDisplayModel::clickableChanged); }
    void setBgImageID(const QString& v)
    {
        UI_Common::StoreIfChanged(this, bgImageID_, v, &SLSDisplayModel::bgImageIDChanged);
    }

    // Store and always notify (the page's cell writes).
    void SetHighlighted(bool v);
    void SetClickable(bool v);
    void SetBgImageID(const QString& v);

signals:
    void widthChanged();
    void heightChanged();
    void xChanged();
    void yChanged();
    void rowChanged();
    void colChanged();
    void highlightedChanged();
    void clickableChanged();
    void bgImageIDChanged();

private:
    VyxDisplayID display_;
    int width_;
    int height_;
    int x_;
    int y_;
    int row_;
    int col_;
    bool highlighted_ = false;
    bool clickable_ = true;
    QString bgImageID_;
};

// A group drawn as a grid (QML type SLSSurface). Without a control (made by
// QML) a click does nothing.
class SLSSurfaceModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(int x READ x WRITE setX NOTIFY xChanged)
    Q_PROPERTY(int y READ y WRITE setY NOTIFY yChanged)
    Q_PROPERTY(QList<QObject*> displays READ displays WRITE setDisplays NOTIFY displaysChanged)
    Q_PROPERTY(bool clickable READ clickable WRITE setClickable NOTIFY clickableChanged)

public:
    explicit SLSSurfaceModel(QObject* parent = nullptr, IWydexControl* control = nullptr);

    int width() const { return width_; }
    int height() const { return height_; }
    int x() const { return x_; }
    int y() const { return y_; }
    QList<QObject*> displays() const { return displays_; }
    bool clickable() const { return clickable_; }

    // QML's writes: notify on a change.
    void setWidth(int v) { UI_Common::StoreIfChanged(this, width_, v, &SLSSurfaceModel::widthChanged); }
    void setHeight(int v) { UI_Common::StoreIfChanged(this, height_, v, &SLSSurfaceModel::heightChanged); }
    void setX(int v) { UI_Common::StoreIfChanged(this, x_, v, &SLSSurfaceModel::xChanged); }
    void setY(int v) { UI_Common::StoreIfChanged(this, y_, v, &SLSSurfaceModel::yChanged); }
    void setClickable(bool v) { UI_Common::StoreIfChanged(this, clickable_, v, &SLSSurfaceModel::clickableChanged); }

    // The page's writes.
    // The desktop's place and size, each stored and notified, in the order x, y, width, height.
    void SetGeometry(int x, int y, int width, int height);
    // The current display models are deleted later; the new ones are taken
    // (and made children of this model); displaysChanged.
    void setDisplays(const QList<QObject*>& displays);
    // Stores and always notifies; on a change every cell becomes clickable again.
    void SetClickable(bool on);
    // The first cell at (row, col); nothing when there is none.
    void SetCellImage(const QString& id, int row, int col);
    void SetCellClickable(bool on, int row, int col);
    void SetCellHighlighted(bool on, int row, int col);
    // The first cell at (row, col), or null.
    SLSDisplayModel* Cell(int row, int col) const;
    // The cells, in list order.
    QList<SLSDisplayModel*> Cells() const;

    void DetachControl() { control_ = nullptr; }

public slots:
    void slsDisplayClicked(int row_, int col_);

signals:
    void displaysChanged();
    void widthChanged();
    void heightChanged();
    void xChanged();
    void yChanged();
    void clickableChanged();

private:
    IWydexControl* control_;
    int width_ = 0;
    int height_ = 0;
    int x_ = 0;
    int y_ = 0;
    QList<QObject*> displays_;
    bool clickable_ = false;
};

// Registers, once, SLSSurface and WydexAppPage in KXQml 1.0 (and the
// application item the page's document uses).
void RegisterWydexQmlTypes();

} // namespace UI_Wydex
