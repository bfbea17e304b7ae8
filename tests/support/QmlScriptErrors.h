#pragma once
// The script errors (TypeError, ReferenceError, "is not defined") that QML
// logs while an instance lives, for tests that drive documents and expect
// them to run without one. The messages still reach the previous handler.
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace KxTest {

class QmlScriptErrors {
public:
    QmlScriptErrors()
    {
        QMutexLocker lock(&mutex_);
        errors_.clear();
        previous_ = qInstallMessageHandler(&QmlScriptErrors::Handle);
    }
    ~QmlScriptErrors() { qInstallMessageHandler(previous_); }
    QmlScriptErrors(const QmlScriptErrors&) = delete;
    QmlScriptErrors& operator=(const QmlScriptErrors&) = delete;

    static QStringList All()
    {
        QMutexLocker lock(&mutex_);
        return errors_;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        for (const char* error : {"ReferenceError", "TypeError", "is not defined"}) {
            if (message.contains(QLatin1String(error))) {
                QMutexLocker lock(&mutex_);
                errors_.append(message);
                break;
            }
        }
        if (previous_)
            previous_(type, context, message);
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline QMutex mutex_;
    static inline QStringList errors_;
};

} // namespace KxTest
