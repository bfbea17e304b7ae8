#pragma once
// The common QML documents ("qrc:/Qml/Common/...") and the pictures they
// use ("qrc:/img/..."), compiled in as Qt resources. Call before the first
// document is loaded.
namespace UI_Common {

void InitQmlResources();

} // namespace UI_Common
