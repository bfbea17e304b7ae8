#pragma once
// Waiting from another thread until a property of a UI thread's object holds
// a value, or until the object has received an event, without waking the UI
// thread meanwhile: the watch hears the change signal or the event on the UI
// thread itself. A test that sends input
// through the X server waits with it, so that only the input can wake the
// thread. Free of the test framework, so that the benchmarks use it too.
#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QVariant>

#include <condition_variable>
#include <mutex>

namespace KxTest {

class PropertyWatch : public QObject {
    Q_OBJECT

public:
    // On the object's thread. Without an expected value any change of the
    // property counts. A property without a change signal is never heard:
    // Valid() says so.
    PropertyWatch(QObject* object, const char* property, QVariant expected = {});

    bool Valid() const { return valid_; }
    // Any thread: true once the property has held the value, false when the
    // time ran out first.
    bool Wait(int timeoutMs);

private slots:
    void Check();

private:
    QObject* object_;
    QByteArray property_;
    QVariant expected_;
    QVariant first_;
    bool valid_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
};

// Counts the events of one type that reach the object (a window's exposes).
class EventWatch : public QObject {
public:
    // On the object's thread.
    EventWatch(QObject* object, QEvent::Type type);
    ~EventWatch() override;
    // Any thread: true once an event of the type has come.
    bool Wait(int timeoutMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* object_;
    QEvent::Type type_;
    std::mutex mutex_;
    std::condition_variable received_;
    int count_ = 0;
};

} // namespace KxTest
