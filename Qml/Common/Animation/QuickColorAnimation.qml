// The colour animation of every document: 200 ms, in-out cubic, 0 in
// benchmark mode and when the window's environment has no shell model.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0

ColorAnimation {
    property int defaultDuration: 200

    duration: KXEnvironment.shell && !KXEnvironment.shell.benchmarkMode ? defaultDuration : 0
    easing.type: Easing.InOutCubic
}
