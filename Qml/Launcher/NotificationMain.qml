// The notification page of the launcher's preference panel (page 3). Fades
// in while enabled; its header leaves room for the panel's "Done" button.
import QtQuick 2.3
import QtQuick.Controls 1.2
import "../Common"
import "../Common/Animation"

Item {
    property int closeButtonWidth: 16

    opacity: enabled ? 1 : 0
    Behavior on opacity { QuickNumberAnimation {} }
    visible: enabled

    Accessible.name: "Notification page"
    Accessible.role: Accessible.Border
}
