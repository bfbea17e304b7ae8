// The one-pixel divider after a page button of the launcher's menu bar, as
// high as the bar; the menu bar gives its picture.
import QtQuick 2.3

Image {
    width: 1
    height: parent ? parent.height : 0
    fillMode: Image.Stretch
}
