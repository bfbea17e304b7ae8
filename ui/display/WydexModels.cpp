/*
 * Holds the state QML shows for a page and its grid of display cells, and passes user actions back
 * to C++. WydexAppModel forwards its actions to the ui object; SLSSurfaceModel keeps a list of
 * cells and reports clicks on them to its control. Setters starting in lower case notify only on a
 * change, except setDisplays, while their capitalised counterparts notify on every call. Cells are
 * held as plain QObject pointers and cast when used, and the list follows their destruction.
 * RegisterWydexQmlTypes makes the surface and the page ids known to QML.
 */
#include "ui/display/WydexModels.h"

#include "ui/common/KXApplicationItem.h"

#include <QQmlEngine>

namespace UI_Wydex {

// The page model.

WydexAppModel::WydexAppModel(QObject* parent, IWydexUI* ui) : BaseUiModel(parent), ui_(ui) {}

namespace {

// The signal is a pointer to a member function, so one template serves properties of different
// types. The early return also ends feedback loops: a slot that sets the same value again causes
// no further signal.
template <class T, class Signal>
void StoreIfChanged(WydexAppModel* model, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(model->*signal)();
}

// Repeats the signal for an equal value, so that bindings read the property again. If
// wizardPageId_ is 2 and 2 is stored, this emits once where StoreIfChanged emits nothing. The
// field is written first, because directly connected slots run inside the emit and read the new
// value.
template <class T, class Signal>
void StoreAndNotify(WydexAppModel* model, T& field, const T& value, Signal signal)
{
    field = value;
    emit(model->*signal)();
}

} // namespace

void WydexAppModel::setWizardPageId(int id)
{
    // Any id is kept; one outside the five pages shows no panel.
    StoreIfChanged(this, wizardPageId_, id, &WydexAppModel::wizardPageIdChanged);
}

void WydexAppModel::setComplexWydexVisible(bool on)
{
    StoreIfChanged(this, complexWydexVisible_, on, &WydexAppModel::complexWydexVisibleChanged);
}

void WydexAppModel::setRetryVisible(bool on)
{
    StoreIfChanged(this, retryVisible_, on, &WydexAppModel::retryVisibleChanged);
}

void WydexAppModel::setPageDescription(const QString& text)
{
    StoreIfChanged(this, pageDescription_, text, &WydexAppModel::pageDescriptionChanged);
}

void WydexAppModel::setDialogMsg(const QString& text)
{
    StoreIfChanged(this, dialogMsg_, text, &WydexAppModel::dialogMsgChanged);
}

void WydexAppModel::setInstallVisible(bool on)
{
    StoreIfChanged(this, installVisible_, on, &WydexAppModel::installVisibleChanged);
}

void WydexAppModel::SetWizardPageId(int id)
{
    StoreAndNotify(this, wizardPageId_, id, &WydexAppModel::wizardPageIdChanged);
}

void WydexAppModel::SetComplexWydexVisible(bool on)
{
    StoreAndNotify(this, complexWydexVisible_, on, &WydexAppModel::complexWydexVisibleChanged);
}

void WydexAppModel::SetRetryVisible(bool on)
{
    StoreAndNotify(this, retryVisible_, on, &WydexAppModel::retryVisibleChanged);
}

void WydexAppModel::SetPageDescription(const QString& text)
{
    StoreAndNotify(this, pageDescription_, text, &WydexAppModel::pageDescriptionChanged);
}

void WydexAppModel::SetDialogMsg(const QString& text)
{
    StoreAndNotify(this, dialogMsg_, text, &WydexAppModel::dialogMsgChanged);
}

void WydexAppModel::SetInstallVisible(bool on)
{
    StoreAndNotify(this, installVisible_, on, &WydexAppModel::installVisibleChanged);
}

// This and the actions down to stopArrange hand the call straight to the ui object and change
// nothing in the model. Without a ui they do nothing.
void WydexAppModel::doDestroySLS()
{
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

// Each use defines one complete setter that notifies only on a change. The type is a parameter of
// its own so that strings can be taken by const reference while the numbers and flags go by value.
#define KX_CELL_SETTER(name, type, field, signal)                                                                      \
    void SLSDisplayModel::name(type v)                                                                                 \
    {                                                                                                                  \
        if (field == v)                                                                                                \
            return;                                                                                                    \
        field = v;                                                                                                     \
        emit signal();                                                                                                 \
    }
KX_CELL_SETTER(setWidth, int, width_, widthChanged)
KX_CELL_SETTER(setHeight, int, height_, heightChanged)
KX_CELL_SETTER(setX, int, x_, xChanged)
KX_CELL_SETTER(setY, int, y_, yChanged)
KX_CELL_SETTER(setRow, int, row_, rowChanged)
KX_CELL_SETTER(setCol, int, col_, colChanged)
KX_CELL_SETTER(setHighlighted, bool, highlighted_, highlightedChanged)
KX_CELL_SETTER(setClickable, bool, clickable_, clickableChanged)
KX_CELL_SETTER(setBgImageID, const QString&, bgImageID_, bgImageIDChanged)
#undef KX_CELL_SETTER

void SLSDisplayModel::SetHighlighted(bool v)
{
    // There is no comparison here, unlike in setHighlighted: the signal goes out even when the
    // flag already had this value.
    highlighted_ = v;
    emit highlightedChanged();
}

void SLSDisplayModel::SetClickable(bool v)
{
    clickable_ = v;
    emit clickableChanged();
}

void SLSDisplayModel::SetBgImageID(const QString& v)
{
    bgImageID_ = v;
    emit bgImageIDChanged();
}

// A grid.

SLSSurfaceModel::SLSSurfaceModel(QObject* parent, IWydexControl* control) : QObject(parent), control_(control) {}

#define KX_SURFACE_SETTER(name, type, field, signal)                                                                   \
    void SLSSurfaceModel::name(type v)                                                                                 \
    {                                                                                                                  \
        if (field == v)                                                                                                \
            return;                                                                                                    \
        field = v;                                                                                                     \
        emit signal();                                                                                                 \
    }
KX_SURFACE_SETTER(setWidth, int, width_, widthChanged)
KX_SURFACE_SETTER(setHeight, int, height_, heightChanged)
KX_SURFACE_SETTER(setX, int, x_, xChanged)
KX_SURFACE_SETTER(setY, int, y_, yChanged)
KX_SURFACE_SETTER(setClickable, bool, clickable_, clickableChanged)
#undef KX_SURFACE_SETTER

void SLSSurfaceModel::SetGeometry(int x, int y, int width, int height)
{
    // The signals go out one by one between the assignments. When the origin moves from (0, 0) to
    // (10, 20), a slot connected directly to xChanged sees x 10 but still y 0; the whole new
    // geometry is in place only from heightChanged on.
    x_ = x;
    emit xChanged();
    y_ = y;
    emit yChanged();
    width_ = width;
    emit widthChanged();
    height_ = height;
    emit heightChanged();
}

void SLSSurfaceModel::setDisplays(const QList<QObject*>& displays)
{
    // A model kept in the new list stays; of the others, only those this
    // surface owns go, once QML has let them go.
    for (QObject* old : std::as_const(displays_)) {
        if (!old || displays.contains(old))
            continue;
        // The dropped cell is disconnected before its deletion is scheduled, so its later end does
        // not reach this surface's list handler.
        disconnect(old, &QObject::destroyed, this, nullptr);
        // A cell with another parent only leaves the list; its lifetime stays with that parent.
        if (old->parent() == this)
            old->deleteLater();
    }
    // The list is rebuilt from empty so that it takes the order of the new one, also for cells
    // that were kept.
    displays_.clear();
    for (QObject* cell : displays) {
        // Null entries and repeats are skipped: A, null, A, B becomes A, B.
        if (!cell || displays_.contains(cell))
            continue;
        // A cell without a parent is adopted here, and that makes this surface the one that
        // deletes it when it is dropped later.
        if (!cell->parent())
            cell->setParent(this);
        displays_.append(cell);
        // A cell deleted elsewhere leaves the list at once.
        disconnect(cell, &QObject::destroyed, this, nullptr);
        // A kept cell still has its connection from the earlier call, so the disconnect above
        // leaves it with just one. By the time destroyed is emitted the derived part of the cell
        // is gone, so the pointer serves only as an address to look up. The signal follows only if
        // the address was still listed.
        connect(cell, &QObject::destroyed, this, [this](QObject* gone) {
            if (displays_.removeAll(gone) > 0)
                emit displaysChanged();
        });
    }
    emit displaysChanged();
}

void SLSSurfaceModel::SetClickable(bool on)
{
    const bool changed = clickable_ != on;
    clickable_ = on;
    emit clickableChanged();
    if (!changed)
        return;
    for (SLSDisplayModel* cell : Cells())
        cell->SetClickable(true);
}

// Searches in list order and returns the first match, so of two cells with the same row and column
// the earlier one wins. Positions are read from the cells on each call, so a cell moved with
// setRow or setCol is found at its new place. The result is null when nothing matches.
SLSDisplayModel* SLSSurfaceModel::Cell(int row, int col) const
{
    for (QObject* object : displays_) {
        auto* cell = qobject_cast<SLSDisplayModel*>(object);
        if (cell && cell->row() == row && cell->col() == col)
            return cell;
    }
    return nullptr;
}

// Objects of other types are left out. The result is a separate list, so a caller can walk it
// while displays_ changes.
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
    // A position without a cell is ignored, here and in the two setters below. A cell that is
    // found notifies even if the value is the same.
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

void SLSSurfaceModel::slsDisplayClicked(int row_, int col_)
{
    // Row and column are passed on as QML gave them, without a lookup in displays_. With no
    // control the click is dropped.
    if (control_)
        control_->wydexCellClicked(row_, col_);
}

void RegisterWydexQmlTypes()
{
    // The static local runs the lambda on the first call only, even if several threads call at
    // once; the returned true merely gives it a value to hold.
    static const bool registered = [] {
        UI_Common::KXApplicationItem::RegisterType();
        qmlRegisterType<SLSSurfaceModel>("KXQml", 1, 0, "SLSSurface");
        // QML can read the enum values of this type, but an attempt to create an instance fails
        // with the message given here.
        qmlRegisterUncreatableType<WydexPageIDClass>("KXQml", 1, 0, "WydexAppPage",
                                                     QStringLiteral("WydexAppPage only carries the page ids"));
        return true;
    }();
    (void)registered;
}

} // namespace UI_Wydex
