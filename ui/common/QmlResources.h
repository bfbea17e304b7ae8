#pragma once
// The common QML documents ("qrc:/Qml/Common/...") and the pictures they
// use ("qrc:/img/..."), compiled in as Qt resources, and the type they read
// their window's environment through (KXEnvironment in KXQml 1.0). Call
// before the first document is loaded.
namespace UI_Common {

void InitQmlResources();

} // namespace UI_Common
