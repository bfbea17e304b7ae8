// The driver-update page of the launcher's preference panel (page 1). Fades
// in while enabled and is visible only at full opacity.
import QtQuick 2.3
import QtQuick.Controls 1.2
import "../Common"
import "../Common/Animation"

Item {
    id: driverUpdatePage

    opacity: enabled ? 1 : 0
    Behavior on opacity { QuickNumberAnimation {} }
    visible: opacity === 1

    Accessible.name: "Driver update page"
    Accessible.role: Accessible.Border
}
