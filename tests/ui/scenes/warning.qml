// A window whose binding reads a member of something undefined: a warning.
import QtQuick 2.3
import KXQml 1.0

KXApplicationWindow {
    id: sceneWindow
    width: 100
    height: 100
    property int broken: sceneWindow.noSuchObject.value
}
