// The colour animation of every document: 200 ms, in-out cubic, 0 in
// benchmark mode and when there is no launcher model.
import QtQuick 2.3
import QtQuick.Controls 1.2

ColorAnimation {
    property int defaultDuration: 200

    duration: (typeof shell !== "undefined" && shell && !shell.benchmarkMode) ? defaultDuration : 0
    easing.type: Easing.InOutCubic
}
