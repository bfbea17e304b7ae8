#pragma once
// The quick-setup page's document as the launcher hosts it, for the programs
// that show it in a window of their own: the page in the application canvas
// of a shell window, scaled by the window's DPI factor, and the shell whose
// properties the documents read (set as the context property "shell").
#include <QByteArray>

namespace KxTest {

// The shell window of 1000 x 900 at (x, 0).
inline QByteArray WydexPageWindowQml(int x)
{
    return R"(
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common/"
KXApplicationWindow {
    id: win
    x: )" + QByteArray::number(x) +
           R"(
    y: 0
    width: 1000
    height: 900
    visible: true
    color: "#ff202428"
    KXEnvironment.shell: shell
    DPIScale {
        window: win
        dpi: win.dpi
        Item {
            objectName: "kxAppArea"
            anchors.fill: parent
            Loader {
                objectName: "pageHost"
                anchors.fill: parent
                source: "qrc:/Qml/Wydex/Wydex.qml"
            }
        }
    }
}
)";
}

inline const QByteArray kWydexShellQml = R"(
import QtQuick 2.3
QtObject {
    property bool debugMode: false
    property bool alwaysOnTop: false
    property bool useAnimationWorkaround: true
}
)";

} // namespace KxTest
