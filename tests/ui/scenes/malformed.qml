// Not a QML document: no scene.
import QtQuick 2.3
import KXQml 1.0

KXApplicationWindow {
    width: 100
    height:
