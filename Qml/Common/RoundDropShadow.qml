// The drop shadow of panels and buttons: a nine-patch image reaching 14 units
// beyond its parent on every side, darker below than above.
import QtQuick 2.3
import QtQuick.Controls 1.2

BorderImage {
    property bool rounded: true

    source: rounded ? "qrc:/img/shadow.png" : "qrc:/img/shadow_square.png"
    anchors.fill: parent
    anchors.margins: -14
    border { left: 24; top: 24; right: 24; bottom: 24 }
}
