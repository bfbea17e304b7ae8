#pragma once
// Keeps the keyboard where the user sees it in a Qt Quick window:
// - the item that takes the focus other than by the pointer is scrolled into
//   every view (Flickable, ListView, GridView, a ScrollView's flickable) that
//   holds it, with a margin for its focus mark, inside what the view shows of
//   itself on the window (its clipping ancestors and the window cut it);
// - Tab and Shift+Tab walk the delegates of a list or grid view in the order
//   of its model, making those the view has not made yet, so that a long
//   list is walked whole before the keyboard leaves it;
// - Tab and Shift+Tab walk an item laid out in rows whose Tab stops stand in
//   separate columns (its ReadingRowsProperty true) row by row, in the tree's
//   order within a row;
// - neither leads from a shown modal cover (an in-page dialog) to what it
//   covers: the dialog keeps the keys its controls leave;
// - Up, Down, Page Up, Page Down, Home and End that no control took scroll
//   the view that holds the focus.
// A list or grid view's delegate that takes the keyboard becomes its current
// item, which the view keeps while it scrolls away. Lives on the UI thread,
// owned by its window.
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

namespace UI_Common {

class FocusInView : public QObject {
    Q_OBJECT

public:
    // Room left around a revealed item for its focus mark and its glow, in
    // the view's units.
    static constexpr double MarkMargin = 8.0;
    // A view's optional property: how much of each of its ends (left and
    // right, top and bottom) lies under its own controls (a scroll panel's
    // arrows), in its units.
    static constexpr const char* CoveredEndsProperty = "focusCoveredEnds";

    // An item's optional property: true when its Tab stops are walked by the
    // rows they stand on rather than in the tree's order.
    static constexpr const char* ReadingRowsProperty = "focusReadingRows";
    // The row a Tab stop stands on, held by it or by an ancestor below the
    // item laid out in rows; a stop without one comes before every row.
    static constexpr const char* RowProperty = "focusRow";

    explicit FocusInView(QQuickWindow* window);

    // Scrolls each view that holds the item, the innermost first, so that
    // the item and its margin show whole in it (its top and left edges when
    // it is larger than what the view shows).
    static void Reveal(QQuickItem* item);

    // Before the window delivers a key: Tab across the delegates of a view.
    // True when the key was taken.
    bool BeforeKey(QKeyEvent* event);
    // After the window delivered a key that no item took: the scrolling keys.
    bool AfterKey(QKeyEvent* event);

private:
    void OnFocusChanged();

    QPointer<QQuickWindow> window_;
};

} // namespace UI_Common
