// The root is an item, not a window: no scene.
import QtQuick 2.3

Rectangle {
    width: 100
    height: 100
}
