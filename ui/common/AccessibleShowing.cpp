#include "ui/common/AccessibleShowing.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace UI_Common {

namespace {

// Where an item lies in its window's scene, as a pointer meets it.
struct Placed {
    int order = 0;      // in paint order, the window's top item first
    int end = 0;        // the order after the last item it holds
    QRectF rect;        // in the scene
    QRectF clip;        // what the clipping items around it leave of the scene
    qreal opacity = 1;  // with its ancestors'
};

// An item that takes the pointer's presses: what it covers of the scene.
struct Taker {
    int order = 0;
    QRectF area;
    bool modal = false; // part of a shown modal cover
};

// A window's scene as read at one moment.
struct SceneMap {
    QRegion onScreens; // the part of the window on a screen, in its coordinates
    QHash<const QQuickItem*, Placed> items;
    std::vector<Taker> takers;
};

// The part of the window that lies on one of its desktop's screens; none
// while it is hidden or wholly transparent.
QRegion OnScreens(const QQuickWindow& window)
{
    if (!window.isVisible() || window.opacity() <= 0)
        return {};
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    QRegion screens;
    const QList<QScreen*> all = window.screen() ? window.screen()->virtualSiblings() : QGuiApplication::screens();
    for (const QScreen* screen : all)
        screens += screen->geometry().translated(-origin);
    return screens & QRect(QPoint(0, 0), window.size());
}

// The children in the order they are painted: by z, then as declared.
QList<QQuickItem*> PaintOrder(const QQuickItem& item)
{
    QList<QQuickItem*> children = item.childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    return children;
}

void Walk(QQuickItem& item, const QRectF& clipAround, qreal opacityAround, bool inModal, SceneMap& map, int& order)
{
    if (!item.isVisible())
        return;
    Placed placed;
    placed.order = order++;
    placed.rect = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    placed.clip = clipAround;
    placed.opacity = opacityAround * item.opacity();
    const bool modal = inModal || item.property("modalCover").toBool();
    const QRectF clip = item.clip() ? clipAround & placed.rect : clipAround;
    // A mouse area that hands composed events on lets a press through to
    // what lies below it (a row's area over the slider it holds).
    if (item.isEnabled() && item.acceptedMouseButtons() != Qt::NoButton &&
        !item.property("propagateComposedEvents").toBool())
        map.takers.push_back({placed.order, placed.rect & clip, modal});
    for (QQuickItem* child : PaintOrder(item))
        Walk(*child, clip, placed.opacity, modal, map, order);
    placed.end = order;
    map.items.insert(&item, placed);
}

// The maps read in this turn of the event loop: an assistive technology
// asks for many objects at once, and the scene does not change meanwhile.
// The items are keys only, never used after the turn.
QHash<const QQuickWindow*, SceneMap>& Maps()
{
    static QHash<const QQuickWindow*, SceneMap> maps;
    return maps;
}

const SceneMap& MapOf(QQuickWindow& window)
{
    auto& maps = Maps();
    auto found = maps.find(&window);
    if (found != maps.end())
        return *found;
    if (maps.isEmpty())
        QTimer::singleShot(0, [] { Maps().clear(); });
    SceneMap& map = maps[&window];
    map.onScreens = OnScreens(window);
    int order = 0;
    Walk(*window.contentItem(), QRectF(QPointF(0, 0), window.size()), 1, false, map, order);
    return map;
}

enum class Showing { Yes, Transparent, Away, Covered, UnderModalCover };

// Whether a taker painted over the item (after all it holds) covers the
// area; the worst such cover.
Showing CoveredBy(const SceneMap& map, const Placed& placed, const QRectF& area, bool whole)
{
    Showing result = Showing::Yes;
    for (const Taker& taker : map.takers) {
        if (taker.order < placed.end)
            continue;
        const bool covers = whole ? taker.area.contains(area) : taker.area.contains(area.center());
        if (!covers)
            continue;
        if (taker.modal)
            return Showing::UnderModalCover;
        result = Showing::Covered;
    }
    return result;
}

// Whether a pointer could reach the item: a control at its centre, a
// container (whole) anywhere.
Showing Judge(const QQuickItem& item, bool whole)
{
    QQuickWindow* window = item.window();
    if (!window || !window->contentItem())
        return Showing::Yes;
    const SceneMap& map = MapOf(*window);
    const auto found = map.items.constFind(&item);
    if (found == map.items.constEnd())
        return Showing::Yes; // hidden: Qt Quick says so itself
    const Placed& placed = *found;
    if (placed.rect.isEmpty())
        return Showing::Yes; // no extent: Qt Quick calls it invisible
    if (whole) {
        const QRectF seen = placed.rect & placed.clip;
        if (seen.isEmpty() || !map.onScreens.intersects(seen.toAlignedRect()))
            return Showing::Away;
        const Showing covered = CoveredBy(map, placed, seen, true);
        if (covered != Showing::Yes)
            return covered;
    } else {
        // A dialog takes over what lies under it, drawn or not.
        const Showing covered = CoveredBy(map, placed, placed.rect, false);
        if (covered == Showing::UnderModalCover)
            return covered;
        const QPointF centre = placed.rect.center();
        if (!placed.clip.contains(centre) || !map.onScreens.contains(centre.toPoint()))
            return Showing::Away;
        if (covered != Showing::Yes)
            return covered;
    }
    return placed.opacity <= 0 ? Showing::Transparent : Showing::Yes;
}

// True while the factory makes the interface it wraps: Qt Quick's.
bool makingQtQuicks = false;

// Qt Quick's interface of an object, with what this one adds to it.
class ShownInterface : public QAccessibleInterface,
                       public QAccessibleActionInterface,
                       public QAccessibleTextInterface,
                       public QAccessibleValueInterface {
public:
    ShownInterface(QAccessibleInterface* qtQuicks, QObject* object)
        : inner_(qtQuicks), innerId_(QAccessible::uniqueId(qtQuicks)), object_(object),
          item_(qobject_cast<QQuickItem*>(object)), window_(qobject_cast<QQuickWindow*>(object))
    {
    }

    // Qt Quick's interface is the cache's under its own id, reached
    // through this one only: it goes with this one, unless the cache let
    // it go first (as it lets all go when the application object ends).
    ~ShownInterface() override
    {
        if (QAccessible::accessibleInterface(innerId_) == inner_)
            QAccessible::deleteAccessibleInterface(innerId_);
    }

    bool isValid() const override { return object_ && inner_->isValid(); }
    QObject* object() const override { return object_; }
    QWindow* window() const override { return inner_->window(); }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return inner_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return inner_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return inner_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return inner_->parent(); }
    QAccessibleInterface* child(int index) const override { return inner_->child(index); }
    int childCount() const override { return inner_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return inner_->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return inner_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { inner_->setText(t, text); }
    QAccessible::Role role() const override { return inner_->role(); }
    QColor foregroundColor() const override { return inner_->foregroundColor(); }
    QColor backgroundColor() const override { return inner_->backgroundColor(); }
    void virtual_hook(int id, void* data) override { inner_->virtual_hook(id, data); }

    QRect rect() const override
    {
        if (item_ && !inner_->state().invisible && Judge(*item_, inner_->childCount() > 0) == Showing::Transparent)
            return {};
        // On the screen in the window's pixels, the size scaled as the
        // position is (the window's DPI scale among them). A hidden item
        // has no place, as Qt gives it none.
        if (item_ && item_->window() && item_->isVisible() && !qFuzzyIsNull(item_->opacity()) &&
            item_->width() > 0 && item_->height() > 0) {
            const QRectF scene = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
            const QPoint origin = item_->window()->mapToGlobal(QPoint(0, 0));
            return QRect(origin + QPoint(qRound(scene.x()), qRound(scene.y())),
                         QSize(qRound(scene.width()), qRound(scene.height())));
        }
        return inner_->rect();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = inner_->state();
        if (state.invisible || state.offscreen)
            return state;
        if (window_) {
            if (OnScreens(*window_).isEmpty())
                state.invisible = true;
            return state;
        }
        if (!item_)
            return state;
        switch (Judge(*item_, inner_->childCount() > 0)) {
        case Showing::Yes:
            break;
        case Showing::Transparent:
            state.invisible = true;
            break;
        case Showing::Away:
        case Showing::Covered:
            state.offscreen = true;
            break;
        case Showing::UnderModalCover:
            state.offscreen = true;
            state.disabled = true;
            break;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return inner_->actionInterface() ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
        if (type == QAccessible::TextInterface && !inner_->textInterface() && item_ &&
            inner_->role() == QAccessible::ComboBox)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ValueInterface && Scrolled())
            return static_cast<QAccessibleValueInterface*>(this);
        return inner_->interface_cast(type);
    }

    // Each action once: Qt Quick lists a check box's own actions and then
    // those the document handles, the same names again.
    QStringList actionNames() const override
    {
        QStringList names = inner_->actionInterface()->actionNames();
        names.removeDuplicates();
        return names;
    }
    QString localizedActionName(const QString& name) const override
    {
        return inner_->actionInterface()->localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override
    {
        return inner_->actionInterface()->localizedActionDescription(name);
    }
    void doAction(const QString& name) override { inner_->actionInterface()->doAction(name); }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        return inner_->actionInterface()->keyBindingsForAction(name);
    }

    // A combo box's text: what it shows, read only.
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = Shown();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(shown.size()));
        endOffset = endOffset < 0 ? shown.size() : std::clamp(endOffset, startOffset, static_cast<int>(shown.size()));
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return Shown().size(); }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // A view named as a scroll bar: how far its content is scrolled, in
    // the document's units, from its top (or its left, when it scrolls
    // only sideways) to the end of its content.
    QVariant currentValue() const override
    {
        const Scroll scroll = ScrollOf();
        return scroll.flickable ? QVariant(scroll.value) : QVariant();
    }
    void setCurrentValue(const QVariant& value) override
    {
        const Scroll scroll = ScrollOf();
        if (!scroll.flickable)
            return;
        const qreal at = std::clamp(value.toReal(), qreal(0), scroll.maximum);
        scroll.flickable->setProperty(scroll.vertical ? "contentY" : "contentX",
                                      at + scroll.flickable->property(scroll.vertical ? "originY" : "originX").toReal());
    }
    QVariant maximumValue() const override
    {
        const Scroll scroll = ScrollOf();
        return scroll.flickable ? QVariant(scroll.maximum) : QVariant();
    }
    QVariant minimumValue() const override { return ScrollOf().flickable ? QVariant(qreal(0)) : QVariant(); }
    QVariant minimumStepSize() const override { return QVariant(); }

private:
    struct Scroll {
        QObject* flickable = nullptr;
        bool vertical = true;
        qreal value = 0;
        qreal maximum = 0;
    };

    // The flickable of a scroll bar role that has no value of its own: the
    // item itself (a list or a flickable) or a scroll view's.
    QObject* Flickable() const
    {
        if (!item_ || inner_->role() != QAccessible::ScrollBar || item_->property("value").isValid())
            return nullptr;
        if (item_->property("contentY").isValid())
            return item_;
        QObject* inner = item_->property("flickableItem").value<QObject*>();
        return inner && inner->property("contentY").isValid() ? inner : nullptr;
    }
    bool Scrolled() const { return Flickable() != nullptr; }
    Scroll ScrollOf() const
    {
        Scroll scroll;
        QObject* flickable = Flickable();
        if (!flickable)
            return scroll;
        const qreal width = flickable->property("width").toReal();
        const qreal height = flickable->property("height").toReal();
        const qreal contentWidth = flickable->property("contentWidth").toReal();
        const qreal contentHeight = flickable->property("contentHeight").toReal();
        scroll.flickable = flickable;
        scroll.vertical = !(contentWidth > width && contentHeight <= height);
        scroll.maximum = std::max(qreal(0), scroll.vertical ? contentHeight - height : contentWidth - width);
        const qreal at = scroll.vertical
                             ? flickable->property("contentY").toReal() - flickable->property("originY").toReal()
                             : flickable->property("contentX").toReal() - flickable->property("originX").toReal();
        // Adding zero turns the negative zero of a view at its origin into a plain 0.
        scroll.value = std::clamp(at, qreal(0), scroll.maximum) + qreal(0);
        return scroll;
    }

    QString Shown() const { return item_ ? item_->property("displayText").toString() : QString(); }

    QAccessibleInterface* inner_;
    QAccessible::Id innerId_;
    QPointer<QObject> object_;
    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
};

QAccessibleInterface* ShownFactory(const QString& className, QObject* object)
{
    if (makingQtQuicks || !object)
        return nullptr;
    // Asked once per class of the object, its own first: it answers there,
    // before Qt Quick's factory answers for "QQuickItem" or "QQuickWindow".
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (!qobject_cast<QQuickItem*>(object) && !qobject_cast<QQuickWindow*>(object))
        return nullptr;
    makingQtQuicks = true;
    QAccessibleInterface* qtQuicks = QAccessible::queryAccessibleInterface(object);
    makingQtQuicks = false;
    if (!qtQuicks)
        return nullptr;
    return new ShownInterface(qtQuicks, object);
}

} // namespace

void InstallAccessibleShowing()
{
    QAccessible::removeFactory(&ShownFactory);
    QAccessible::installFactory(&ShownFactory);
}

} // namespace UI_Common
