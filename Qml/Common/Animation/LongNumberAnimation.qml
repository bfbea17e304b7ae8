// The long number animation: 500 ms, otherwise as QuickNumberAnimation.
import QtQuick 2.3
import QtQuick.Controls 1.2

QuickNumberAnimation {
    defaultDuration: 500
}
