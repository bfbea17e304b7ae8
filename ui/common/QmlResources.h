#pragma once
// The host's QML documents, compiled into the program as Qt resources
// ("qrc:/Qml/..."). Call before the first document is loaded.
namespace UI_Common {

void InitQmlResources();

} // namespace UI_Common
