// The label of the check box, toggle and radio button styles.
import QtQuick 2.3

KXText {
    // The styled control and the style sheet that draw this label.
    property var styledControl
    property var sheet

    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    text: styledControl ? styledControl.text : ""
    font.pixelSize: sheet.defaultFontSize
    color: styledControl && styledControl.enabled ? sheet.lightColor : sheet.disabledColor
}
