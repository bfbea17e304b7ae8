// The number animation of every document: 200 ms, in-out cubic. Users that
// need another length set defaultDuration. Every duration is 0 in benchmark
// mode and when the window's environment has no shell model, so changes
// apply at once.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0

NumberAnimation {
    property int defaultDuration: 200

    duration: KXEnvironment.shell && !KXEnvironment.shell.benchmarkMode ? defaultDuration : 0
    easing.type: Easing.InOutCubic
}
