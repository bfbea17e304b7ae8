#include "ui/common/FocusInView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace UI_Common {

namespace {

// A step of the arrow keys, in the view's units.
constexpr double kKeyStep = 40.0;
// ListView and GridView's PositionMode "Contain".
constexpr int kPositionContain = 4;

bool IsFlickable(const QQuickItem* item)
{
    return item->inherits("QQuickFlickable");
}

// What the view shows of itself on its window, in its own coordinates:
// every clipping ancestor and the window cut it, and its own covered ends
// are left out along the way it scrolls.
QRectF ShownPart(QQuickItem* view)
{
    QRectF shown(0, 0, view->width(), view->height());
    for (QQuickItem* above = view->parentItem(); above; above = above->parentItem())
        if (above->clip())
            shown &= view->mapRectFromItem(above, QRectF(0, 0, above->width(), above->height()));
    if (QQuickWindow* window = view->window())
        shown &= view->mapRectFromScene(QRectF(0, 0, window->width(), window->height()));
    const double covered = view->property(FocusInView::CoveredEndsProperty).toDouble();
    if (covered > 0) {
        if (view->property("contentWidth").toDouble() > view->width())
            shown.adjust(covered, 0, -covered, 0);
        else
            shown.adjust(0, covered, 0, -covered);
    }
    return shown;
}

// The view's position along one axis limited to where its content reaches.
double Bounded(const QQuickItem* view, bool vertical, double position)
{
    const char* origin = vertical ? "originY" : "originX";
    const char* extent = vertical ? "contentHeight" : "contentWidth";
    const char* lead = vertical ? "topMargin" : "leftMargin";
    const char* trail = vertical ? "bottomMargin" : "rightMargin";
    const double least = view->property(origin).toDouble() - view->property(lead).toDouble();
    const double most = view->property(origin).toDouble() + view->property(extent).toDouble() +
                        view->property(trail).toDouble() - (vertical ? view->height() : view->width());
    return std::clamp(position, least, std::max(least, most));
}

void ScrollTo(QQuickItem* view, bool vertical, double position)
{
    const char* name = vertical ? "contentY" : "contentX";
    const double now = view->property(name).toDouble();
    const double bounded = Bounded(view, vertical, position);
    if (std::abs(bounded - now) >= 0.5)
        view->setProperty(name, bounded);
}

// How far the view moves along one axis so that [start, end] shows in
// [shownStart, shownEnd]: the start first when both cannot show.
double Shift(double start, double end, double shownStart, double shownEnd)
{
    if (start < shownStart || end - start > shownEnd - shownStart)
        return start - shownStart;
    if (end > shownEnd)
        return end - shownEnd;
    return 0;
}

bool Shown(QQuickItem* item)
{
    return item->isVisible() && item->isEnabled();
}

// The items of the Tab chain in the tree below root, in its order.
void TabChain(QQuickItem* root, std::vector<QQuickItem*>& chain)
{
    if (!Shown(root))
        return;
    if (root->activeFocusOnTab())
        chain.push_back(root);
    for (QQuickItem* child : root->childItems())
        TabChain(child, chain);
}

// The innermost list or grid view one of whose delegates holds the item,
// that delegate, and its index in the view's model; a null view when none.
struct InView {
    QQuickItem* view = nullptr;
    QQuickItem* delegate = nullptr;
    int index = -1;
};

InView DelegateOf(QQuickItem* item)
{
    InView found;
    QQuickItem* delegate = item;
    for (QQuickItem* at = item->parentItem(); at; delegate = at, at = at->parentItem()) {
        QQuickItem* above = at->parentItem();
        if (above && above->inherits("QQuickItemView") &&
            at == above->property("contentItem").value<QQuickItem*>()) {
            found.view = above;
            found.delegate = delegate;
            QMetaObject::invokeMethod(above, "indexAt", Q_RETURN_ARG(int, found.index),
                                      Q_ARG(qreal, delegate->x() + delegate->width() / 2),
                                      Q_ARG(qreal, delegate->y() + delegate->height() / 2));
            return found;
        }
    }
    return found;
}

QQuickItem* ItemAtIndex(QQuickItem* view, int index)
{
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

// Gives the keyboard to the first (forward) or last Tab stop of the first
// delegate from that index on, in that direction, that holds one; the view
// makes the delegates it had not made and brings them into view.
bool FocusDelegate(QQuickItem* view, int from, bool forward)
{
    const int count = view->property("count").toInt();
    for (int other = from; other >= 0 && other < count; other += forward ? 1 : -1) {
        QQuickItem* item = ItemAtIndex(view, other);
        if (!item) {
            QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, other), Q_ARG(int, kPositionContain));
            item = ItemAtIndex(view, other);
        }
        if (!item)
            return false;
        std::vector<QQuickItem*> chain;
        TabChain(item, chain);
        if (!chain.empty()) {
            (forward ? chain.front() : chain.back())->forceActiveFocus(forward ? Qt::TabFocusReason
                                                                               : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

// Whether the item is in a shown modal cover (an in-page dialog), which
// keeps the keys its controls leave: Tab never leads behind it.
bool InModalCover(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at->property("modalCover").toBool())
            return true;
    return false;
}

// The innermost ancestor of the item (or the item) whose Tab stops are
// walked by rows; null when none.
QQuickItem* RowsAbove(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at->property(FocusInView::ReadingRowsProperty).toBool())
            return at;
    return nullptr;
}

int RowOf(QQuickItem* stop, QQuickItem* rows)
{
    for (QQuickItem* at = stop; at && at != rows; at = at->parentItem()) {
        const QVariant row = at->property(FocusInView::RowProperty);
        if (row.isValid())
            return row.toInt();
    }
    return -1;
}

// The Tab stops below rows (chain, in the tree's order) in reading order:
// by row, in the tree's order within a row.
std::vector<QQuickItem*> ReadingOrder(const std::vector<QQuickItem*>& chain, QQuickItem* rows)
{
    std::vector<std::pair<int, QQuickItem*>> keyed;
    keyed.reserve(chain.size());
    for (QQuickItem* stop : chain)
        keyed.emplace_back(RowOf(stop, rows), stop);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QQuickItem*> order;
    order.reserve(keyed.size());
    for (const auto& entry : keyed)
        order.push_back(entry.second);
    return order;
}

// The Tab stop of the walk after (or before) the current item that lies
// below rows, or the first stop out of rows past its last (or before its
// first) in the tree's order; null when the walk keeps to the window's own.
QQuickItem* NextByRows(QQuickItem* rows, QQuickItem* current, bool forward)
{
    std::vector<QQuickItem*> chain;
    TabChain(rows, chain);
    const std::vector<QQuickItem*> order = ReadingOrder(chain, rows);
    if (order.empty())
        return nullptr;
    if (!rows->isAncestorOf(current) && current != rows)
        return forward ? order.front() : order.back();
    auto at = std::find_if(order.begin(), order.end(),
                           [&](QQuickItem* stop) { return stop == current || stop->isAncestorOf(current); });
    if (at == order.end())
        return nullptr;
    const auto index = at - order.begin();
    if (forward && index + 1 < static_cast<long>(order.size()))
        return order[index + 1];
    if (!forward && index > 0)
        return order[index - 1];
    // Out of the rows: past the tree's last stop (before its first).
    QQuickItem* edge = forward ? chain.back() : chain.front();
    for (QQuickItem* out = edge->nextItemInFocusChain(forward); out && out != edge;
         out = out->nextItemInFocusChain(forward))
        if (!rows->isAncestorOf(out))
            return out;
    return nullptr;
}

} // namespace

FocusInView::FocusInView(QQuickWindow* window) : QObject(window), window_(window)
{
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusInView::OnFocusChanged);
}

void FocusInView::Reveal(QQuickItem* item)
{
    if (!item || !item->isVisible())
        return;
    for (QQuickItem* view = item->parentItem(); view; view = view->parentItem()) {
        if (!IsFlickable(view))
            continue;
        const QRectF place = view->mapRectFromItem(item, QRectF(0, 0, item->width(), item->height()))
                                 .adjusted(-MarkMargin, -MarkMargin, MarkMargin, MarkMargin);
        const QRectF shown = ShownPart(view);
        if (shown.isEmpty())
            continue;
        const double down = Shift(place.top(), place.bottom(), shown.top(), shown.bottom());
        if (down != 0)
            ScrollTo(view, true, view->property("contentY").toDouble() + down);
        const double right = Shift(place.left(), place.right(), shown.left(), shown.right());
        if (right != 0)
            ScrollTo(view, false, view->property("contentX").toDouble() + right);
    }
}

void FocusInView::OnFocusChanged()
{
    QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
    if (!focused)
        return;
    // A list or grid view keeps its current item when it scrolls away: the
    // delegate that has the keyboard is made current, so that the keys that
    // scroll the view leave the keyboard where it is.
    const InView in = DelegateOf(focused);
    if (in.view && in.index >= 0 && in.view->property("currentIndex").toInt() != in.index)
        in.view->setProperty("currentIndex", in.index);
    // The pointer's own press takes the focus where the user points: the
    // view moving under it would spoil the click.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    Reveal(focused);
}

bool FocusInView::BeforeKey(QKeyEvent* event)
{
    const int key = event->key();
    if ((key != Qt::Key_Tab && key != Qt::Key_Backtab) || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    QQuickItem* current = window_ ? window_->activeFocusItem() : nullptr;
    if (!current)
        return false;
    if (InModalCover(current))
        return false;
    const bool forward = key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);

    // Into, across or out of an item laid out in rows: by its rows.
    QQuickItem* rows = RowsAbove(current);
    if (!rows) {
        QQuickItem* following = current->nextItemInFocusChain(forward);
        rows = following && following != current ? RowsAbove(following) : nullptr;
    }
    if (rows) {
        if (QQuickItem* target = NextByRows(rows, current, forward)) {
            target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            event->accept();
            return true;
        }
    }

    const InView in = DelegateOf(current);
    QQuickItem* view = in.view;
    QQuickItem* delegate = in.delegate;
    QQuickItem* next = current->nextItemInFocusChain(forward);
    // Into a view from outside it: at its first delegate (its last going
    // back), whichever delegates it holds made now.
    if (next && next != current) {
        const InView entered = DelegateOf(next);
        if (entered.view && entered.view != view && !entered.view->isAncestorOf(current) &&
            FocusDelegate(entered.view, forward ? 0 : entered.view->property("count").toInt() - 1, forward)) {
            event->accept();
            return true;
        }
    }
    if (!view)
        return false;
    // Within the delegate the chain keeps its own order.
    if (next && next != current && delegate->isAncestorOf(next))
        return false;

    // The next delegate of the model's order that holds a Tab stop, made
    // and brought into the view when it was not there.
    if (in.index >= 0 && FocusDelegate(view, forward ? in.index + 1 : in.index - 1, forward)) {
        event->accept();
        return true;
    }
    // Past the view's ends: the first Tab stop out of it, whatever the
    // order in which the view made its delegates.
    for (QQuickItem* at = current->nextItemInFocusChain(forward); at && at != current;
         at = at->nextItemInFocusChain(forward)) {
        if (!view->isAncestorOf(at)) {
            at->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            event->accept();
            return true;
        }
    }
    return false;
}

bool FocusInView::AfterKey(QKeyEvent* event)
{
    if (event->isAccepted() || (event->modifiers() & ~Qt::KeypadModifier))
        return false;
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown &&
        key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    QQuickItem* current = window_ ? window_->activeFocusItem() : nullptr;
    // The innermost view that holds the focus and has more to show.
    for (QQuickItem* view = current; view; view = view->parentItem()) {
        if (!IsFlickable(view) || view->property("contentHeight").toDouble() <= view->height())
            continue;
        const double shown = std::max(kKeyStep, ShownPart(view).height() - kKeyStep);
        const double now = view->property("contentY").toDouble();
        double to = now;
        switch (key) {
        case Qt::Key_Up: to = now - kKeyStep; break;
        case Qt::Key_Down: to = now + kKeyStep; break;
        case Qt::Key_PageUp: to = now - shown; break;
        case Qt::Key_PageDown: to = now + shown; break;
        case Qt::Key_Home: to = -1e9; break;
        default: to = 1e9; break;
        }
        ScrollTo(view, true, to);
        event->accept();
        return true;
    }
    return false;
}

} // namespace UI_Common
