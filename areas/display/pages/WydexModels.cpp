/*
 * Carries state from the page to its QML documents and requests back from them. The page writes
 * through the Set* methods and the documents read the properties; clicks and button presses return
 * through the slots, which pass them to ui_ or control_, two pointers the models do not own. Once
 * those are detached, the slots do nothing while the stored state stays readable. A surface holds
 * its cells as plain QObjects, because QML may write the list too, so each lookup by row and
 * column casts them first.
 */
#include "areas/display/pages/WydexModels.h"

#include "ui/common/KXApplicationItem.h"

#include <QQmlEngine>

namespace UI_Wydex {

// The page model.

WydexAppModel::WydexAppModel(QObject* parent, IWydexUI* ui) : BaseUiModel(parent), ui_(ui) {}

void WydexAppModel::setWizardPageId(int id)
{
    // Any id is kept; one outside the five pages shows no panel.
    UI_Common::StoreIfChanged(this, wizardPageId_, id, &WydexAppModel::wizardPageIdChanged);
}

void WydexAppModel::setComplexWydexVisible(bool on)
{
    UI_Common::StoreIfChanged(this, complexWydexVisible_, on, &WydexAppModel::complexWydexVisibleChanged);
}

void WydexAppModel::setRetryVisible(bool on)
{
    UI_Common::StoreIfChanged(this, retryVisible_, on, &WydexAppModel::retryVisibleChanged);
}

void WydexAppModel::setPageDescription(const QString& text)
{
    UI_Common::StoreIfChanged(this, pageDescription_, text, &WydexAppModel::pageDescriptionChanged);
}

void WydexAppModel::setDialogMsg(const QString& text)
{
    UI_Common::StoreIfChanged(this, dialogMsg_, text, &WydexAppModel::dialogMsgChanged);
}

void WydexAppModel::setInstallVisible(bool on)
{
    UI_Common::StoreIfChanged(this, installVisible_, on, &WydexAppModel::installVisibleChanged);
}

// Notifying even when the id is unchanged matters at the start: wizardPageId_ is already
// Pg_CreateWydex, yet the first invitation must still reach the documents.
void WydexAppModel::SetWizardPageId(int id)
{
    UI_Common::StoreAndNotify(this, wizardPageId_, id, &WydexAppModel::wizardPageIdChanged);
}

void WydexAppModel::SetComplexWydexVisible(bool on)
{
    UI_Common::StoreAndNotify(this, complexWydexVisible_, on, &WydexAppModel::complexWydexVisibleChanged);
}

void WydexAppModel::SetRetryVisible(bool on)
{
    UI_Common::StoreAndNotify(this, retryVisible_, on, &WydexAppModel::retryVisibleChanged);
}

void WydexAppModel::SetPageDescription(const QString& text)
{
    UI_Common::StoreAndNotify(this, pageDescription_, text, &WydexAppModel::pageDescriptionChanged);
}

void WydexAppModel::SetDialogMsg(const QString& text)
{
    UI_Common::StoreAndNotify(this, dialogMsg_, text, &WydexAppModel::dialogMsgChanged);
}

void WydexAppModel::SetInstallVisible(bool on)
{
    UI_Common::StoreAndNotify(this, installVisible_, on, &WydexAppModel::installVisibleChanged);
}

void WydexAppModel::doDestroySLS()
{
    // ui_ is null when none was given or after DetachUI, and documents that outlive the page's
    // face can still call this slot. The other do* and arrange slots keep the same rule.
    if (ui_)
        ui_->doDestroySLS();
}

void WydexAppModel::doDisableSLS()
{
    if (ui_)
        ui_->doDisableSLS();
}

void WydexAppModel::doRetry()
{
    if (ui_)
        ui_->doRetry();
}

void WydexAppModel::doSimpleWydex()
{
    if (ui_)
        ui_->doSimpleWydex();
}

void WydexAppModel::doComplexWydex()
{
    if (ui_)
        ui_->doComplexWydex();
}

void WydexAppModel::doInstallComplexWydex()
{
    if (ui_)
        ui_->doInstallComplexWydex();
}

void WydexAppModel::startArrange()
{
    if (ui_)
        ui_->startArrange();
}

void WydexAppModel::stopArrange()
{
    if (ui_)
        ui_->stopArrange();
}

// One cell.

SLSDisplayModel::SLSDisplayModel(QObject* parent, const Cell& cell)
    : QObject(parent),
      display_(cell.display),
      width_(cell.width),
      height_(cell.height),
      x_(cell.x),
      y_(cell.y),
      row_(cell.row),
      col_(cell.col)
{
}


void SLSDisplayModel::SetHighlighted(bool v)
{
    UI_Common::StoreAndNotify(this, highlighted_, v, &SLSDisplayModel::highlightedChanged);
}

void SLSDisplayModel::SetClickable(bool v)
{
    UI_Common::StoreAndNotify(this, clickable_, v, &SLSDisplayModel::clickableChanged);
}

void SLSDisplayModel::SetBgImageID(const QString& v)
{
    UI_Common::StoreAndNotify(this, bgImageID_, v, &SLSDisplayModel::bgImageIDChanged);
}

// A grid.

SLSSurfaceModel::SLSSurfaceModel(QObject* parent, IWydexControl* control) : QObject(parent), control_(control) {}

void SLSSurfaceModel::SetGeometry(int x, int y, int width, int height)
{
    // Each signal goes out before the next value is stored, so a handler of xChanged still reads
    // the old y, width and height. The four values agree only from heightChanged on.
    UI_Common::StoreAndNotify(this, x_, x, &SLSSurfaceModel::xChanged);
    UI_Common::StoreAndNotify(this, y_, y, &SLSSurfaceModel::yChanged);
    UI_Common::StoreAndNotify(this, width_, width, &SLSSurfaceModel::widthChanged);
    UI_Common::StoreAndNotify(this, height_, height, &SLSSurfaceModel::heightChanged);
}

void SLSSurfaceModel::setDisplays(const QList<QObject*>& displays)
{
    // A model kept in the new list stays; of the others, only those this
    // surface owns go, once QML has let them go.
    for (QObject* old : std::as_const(displays_)) {
        if (!old || displays.contains(old))
            continue;
        // A dropped model that belongs to someone else may live on; without this it would stay
        // connected to the surface.
        disconnect(old, &QObject::destroyed, this, nullptr);
        if (old->parent() == this)
            old->deleteLater();
    }
    // The list is rebuilt in the given order without nulls or repeats: {a, null, a, b} becomes {a,
    // b}.
    displays_.clear();
    for (QObject* cell : displays) {
        if (!cell || displays_.contains(cell))
            continue;
        // Only a cell without a parent is adopted. One with another parent stays that owner's, so
        // the parent test above spares it when it is dropped.
        if (!cell->parent())
            cell->setParent(this);
        displays_.append(cell);
        // A cell deleted elsewhere leaves the list at once.
        disconnect(cell, &QObject::destroyed, this, nullptr);
        // destroyed comes from the QObject destructor, when the derived part is already gone, so
        // the pointer serves only as an address to remove and must not be cast or read.
        connect(cell, &QObject::destroyed, this, [this](QObject* gone) {
            if (displays_.removeAll(gone) > 0)
                emit displaysChanged();
        });
    }
    emit displaysChanged();
}

void SLSSurfaceModel::SetClickable(bool on)
{
    // Compared before the store, which would hide the change. A change in either direction resets
    // the cells to clickable: after SetClickable(true) and SetCellClickable(false, 0, 1), a second
    // SetClickable(true) leaves that cell off, while SetClickable(false) turns it on again.
    const bool changed = clickable_ != on;
    UI_Common::StoreAndNotify(this, clickable_, on, &SLSSurfaceModel::clickableChanged);
    if (!changed)
        return;
    for (SLSDisplayModel* cell : Cells())
        cell->SetClickable(true);
}

// Searches the list each time instead of keeping an index, since QML can change a cell's row and
// column at any moment. Objects that are not display models are passed over.
SLSDisplayModel* SLSSurfaceModel::Cell(int row, int col) const
{
    for (QObject* object : displays_) {
        auto* cell = qobject_cast<SLSDisplayModel*>(object);
        if (cell && cell->row() == row && cell->col() == col)
            return cell;
    }
    return nullptr;
}

QList<SLSDisplayModel*> SLSSurfaceModel::Cells() const
{
    QList<SLSDisplayModel*> cells;
    for (QObject* object : displays_) {
        if (auto* cell = qobject_cast<SLSDisplayModel*>(object))
            cells.append(cell);
    }
    return cells;
}

void SLSSurfaceModel::SetCellImage(const QString& id, int row, int col)
{
    if (SLSDisplayModel* cell = Cell(row, col))
        cell->SetBgImageID(id);
}

void SLSSurfaceModel::SetCellClickable(bool on, int row, int col)
{
    if (SLSDisplayModel* cell = Cell(row, col))
        cell->SetClickable(on);
}

void SLSSurfaceModel::SetCellHighlighted(bool on, int row, int col)
{
    if (SLSDisplayModel* cell = Cell(row, col))
        cell->SetHighlighted(on);
}

// The row and column go on as given, without a look at displays_ or clickable_.
void SLSSurfaceModel::slsDisplayClicked(int row_, int col_)
{
    if (control_)
        control_->wydexCellClicked(row_, col_);
}

void RegisterWydexQmlTypes()
{
    // The static's initializer runs on the first call only, so later calls register nothing again.
    // The first call has to come before a document that imports KXQml is loaded.
    static const bool registered = [] {
        UI_Common::KXApplicationItem::RegisterType();
        qmlRegisterType<SLSSurfaceModel>("KXQml", 1, 0, "SLSSurface");
        qmlRegisterUncreatableType<WydexPageIDClass>("KXQml", 1, 0, "WydexAppPage",
                                                     QStringLiteral("WydexAppPage only carries the page ids"));
        return true;
    }();
    (void)registered;
}

} // namespace UI_Wydex
