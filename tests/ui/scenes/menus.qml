// Menus over an array and a list model, a pop-up menu and a hover menu. The
// verdict names the last entry clicked in each.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"

    property string verdict: "array=" + arrayMenu.clicked + " model=" + modelMenu.clicked + " popup=" + popup.chosen
                             + " hover=" + hoverMenu.clicked

    KXStyles { id: kxstyle }
    ExclusiveGroup { id: group }

    ListModel {
        id: fruit
        objectName: "fruitModel"
        ListElement { name: "Apple" }
        ListElement { name: "Pear" }
        ListElement { name: "Plum" }
    }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        ListMenu {
            id: arrayMenu
            objectName: "arrayMenu"
            property int clicked: -1
            x: 20; y: 20; width: 160; height: 96
            model: ["First", "Second", "Third", "Fourth"]
            menuItemHeight: 24
            menuCheckable: true
            exclusiveGroup: group
            bgColor: "#ff303840"; bgHoverColor: "#ff505860"; fgColor: "white"; fgHoverColor: "white"
            Accessible.name: "numbers"
            onMenuClicked: clicked = menuIndex
        }
        ListMenu {
            id: modelMenu
            objectName: "modelMenu"
            property int clicked: -1
            x: 220; y: 20; width: 160; height: 72
            model: fruit
            textRole: "name"
            bgColor: "#ff303840"; bgHoverColor: "#ff505860"; fgColor: "white"; fgHoverColor: "white"
            onMenuClicked: clicked = menuIndex
        }
        TextButton {
            id: opener
            objectName: "opener"
            x: 420; y: 20; width: 120
            caption: "Open"
            onButtonClicked: {
                var p = opener.mapToItem(null, 0, opener.height)
                popup.popup(p.x, p.y, 0)
            }
        }
        HoverListMenu {
            id: hoverMenu
            objectName: "hoverMenu"
            property int clicked: -1
            x: 620; y: 20; width: 100; height: 100
            model: ["One", "Two", "Three"]
            caption: "Hover"
            icon: "qrc:/img/gaming-icon.png"
            bgColor: kxstyle.darkColor; bgHoverColor: kxstyle.themeColors[0]; fgColor: "white"; fgHoverColor: "white"
            onMenuClicked: clicked = menuIndex
        }
    }

    PopupMenu {
        id: popup
        objectName: "popup"
        property int chosen: -1
        model: ["Red", "Green", "Blue", "A much longer entry"]
        onActivated: chosen = menuIndex
    }
}
