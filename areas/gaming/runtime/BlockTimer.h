#pragma once
// A scoped timing trace of the game library: one debug line when a block of
// work starts and one with the elapsed milliseconds when its scope is left,
// whichever way (early returns included).
#include <QString>

#include <cstdint>
#include <string>

namespace Runtime_GameManager {

class BlockTimer {
public:
    // The longest block name kept, in characters.
    static constexpr int MaxNameLength = 1023;

    BlockTimer(const QString& name, int componentId);
    ~BlockTimer();
    BlockTimer(const BlockTimer&) = delete;
    BlockTimer& operator=(const BlockTimer&) = delete;

    // The name as the lines show it.
    QString Name() const { return QString::fromStdString(name_); }

private:
    std::uint64_t startMs_;
    std::string name_; // UTF-8, as the log writes it
    int componentId_;
};

} // namespace Runtime_GameManager
