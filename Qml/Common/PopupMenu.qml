// A frameless top-level window holding one ListMenu, opened below a button by
// popup(x, y, w), scaled to the DPI of the window it belongs to, and kept
// inside that window and its screen. Its current entry has the keyboard from
// the start. It closes on a click of an entry, on Escape and when it loses
// activation. Its guards run on timers, which follow the monotonic clock.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
import QtGraphicalEffects 1.0
import KXQml 1.0
import "Placement.js" as Placement

Window {
    id: dropdown

    // The window the pop-up opens over: the one it belongs to (the window it
    // is declared in) unless the document sets another.
    property var window: kxstyle.window !== dropdown ? kxstyle.window : null
    property real windowDPI: window && window.dpi > 0 ? window.dpi : 1
    property alias model: popupMenu.model
    property alias textRole: popupMenu.textRole
    property alias trContext: popupMenu.trContext
    property alias rounded: popupMenu.rounded
    property alias roundedBottom: popupMenu.roundedBottom
    property alias menuItemHeight: popupMenu.menuItemHeight
    property alias menuItemMaxWidth: popupMenu.menuItemMaxWidth
    property alias menuFont: popupMenu.menuFont
    property alias bgColor: popupMenu.bgColor
    property alias bgHoverColor: popupMenu.bgHoverColor
    property alias bgImage: popupMenu.bgImage
    property alias fgColor: popupMenu.fgColor
    property alias fgHoverColor: popupMenu.fgHoverColor
    property alias menuHorizontalAlignment: popupMenu.menuHorizontalAlignment
    property alias currentIndex: popupMenu.currentIndex
    property alias currentText: popupMenu.currentText
    property alias markCurrent: popupMenu.markCurrent
    // Whether an activation change has been counted since the pop-up opened.
    property bool activationCounted: false
    // The accessible name of the menu, the prefix of its entries' names (a
    // window carries no Accessible attachment of its own).
    property string accessibleName: ""

    signal activated(int menuIndex)

    // Opens the pop-up with its top-left corner at (x, y) pixels of `window`,
    // w units wide (0 or less: as wide as the widest entry); closes it when
    // it is open. Does nothing shortly after it closed, so that the click on
    // the button that closed it does not open it again.
    function popup(x, y, w) {
        if (reopenGuard.running)
            return
        var units = w > 0 ? w : popupMenu.menuItemMaxWidth
        dropdown.width = Math.max(1, Math.min(units * windowDPI, Screen.desktopAvailableWidth))
        if (window) {
            var place = Placement.inside(window.x + x, window.y + y, dropdown.width, dropdown.height, window)
            dropdown.x = place.x
            dropdown.y = place.y
        }
        dropdown.visible = !dropdown.visible
        if (dropdown.visible) {
            dropdown.requestActivate()
            // The keys go to the menu from the start, whether the mouse or
            // the keyboard opened it.
            popupMenu.focusCurrentEntry()
        }
    }

    function closeDropDown() {
        activationCounted = false
        dropdown.close()
        if (window && window.requestActivate)
            window.requestActivate()
    }

    flags: Qt.FramelessWindowHint
    visible: false
    color: "transparent"
    height: popupMenu.model ? Math.min(popupMenu.menuItemHeight * popupMenu.menuCount * windowDPI,
                                       Screen.desktopAvailableHeight) : 0

    onVisibilityChanged: {
        if (visibility === Window.Hidden)
            reopenGuard.restart()
    }

    // The window's tooltip (of the button that opens the menu, or of an entry)
    // goes when the menu opens or closes: it would cover the first entries or
    // outlive the menu, over whatever the chosen entry opened.
    onVisibleChanged: {
        if (window && window.hideTooltip !== undefined)
            window.hideTooltip()
    }

    // A loss of activation within 100 ms of the last counted change (the
    // window manager settling) activates the pop-up again; a later one closes it.
    onActiveChanged: {
        if (!activationCounted) {
            activationCounted = true
            activationGuard.restart()
            return
        }
        // A window whose transient parent is active counts as active itself;
        // the focus item tells whether the pop-up itself still has the keyboard.
        if (dropdown.activeFocusItem)
            return
        if (activationGuard.running) {
            dropdown.requestActivate()
            activationGuard.restart()
        } else {
            closeDropDown()
        }
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    Timer {
        id: reopenGuard
        objectName: "reopenGuard"
        interval: 200
    }
    Timer {
        id: activationGuard
        objectName: "activationGuard"
        interval: 100
    }

    DPIScale {
        id: uiRoot
        window: dropdown
        dpi: dropdown.windowDPI

        ListMenu {
            id: popupMenu
            x: 0
            y: 0
            width: parent.width
            height: parent.height
            menuItemHeight: 32
            menuHorizontalAlignment: Text.AlignLeft
            hasShadow: false
            fgColor: kxstyle.darkColor
            fgHoverColor: kxstyle.darkColorHover
            bgColor: kxstyle.lightColor
            bgHoverColor: kxstyle.lightColorHover
            bgImage: ""
            menuFont.pixelSize: kxstyle.defaultFontSize
            Accessible.name: dropdown.accessibleName

            Keys.onEscapePressed: dropdown.closeDropDown()

            onMenuClicked: {
                dropdown.closeDropDown()
                popupMenu.currentIndex = menuIndex
                dropdown.activated(menuIndex)
            }
        }
    }
}
