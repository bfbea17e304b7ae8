#include "areas/gaming/runtime/BlockTimer.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"

#include <chrono>

namespace Runtime_GameManager {

namespace {

// Milliseconds of a clock that never goes back.
std::uint64_t MonotonicMs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// At most MaxNameLength UTF-16 characters, never half of a surrogate pair.
QString CutName(const QString& name)
{
    if (name.size() <= BlockTimer::MaxNameLength)
        return name;
    QString cut = name.left(BlockTimer::MaxNameLength);
    if (cut.at(cut.size() - 1).isHighSurrogate())
        cut.chop(1);
    return cut;
}

} // namespace

// The start line always belongs to the game library; the end line to the
// block's own component.
BlockTimer::BlockTimer(const QString& name, int componentId)
    : startMs_(MonotonicMs()), name_(CutName(name).toStdString()), componentId_(componentId)
{
    Log::DebugF(ComponentId::GameManagerRuntime, "%s block start", name_.c_str());
}

BlockTimer::~BlockTimer()
{
    Log::DebugF(componentId_, "%s block end (duration: %llu)", name_.c_str(),
                static_cast<unsigned long long>(MonotonicMs() - startMs_));
}

} // namespace Runtime_GameManager
