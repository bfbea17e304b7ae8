#pragma once
// The two tuning interface versions behind the tuning runtime: each reads a
// GPU into a feature map, writes values and switches, and resets the GPU to
// its defaults, through the display-control library with the GPU's adapter
// index. Both share the main switch, kept in the registry value
// OverclockEnabled, the checks of what the driver reports, and the level
// lists. The value writers take values the runtime has held to the GPU's
// ranges; only the clocks are checked again, against the levels the write
// itself reads.
#include "core/host/TunaraSettings.h"
#include "interfaces/VyxLib.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <unordered_map>
#include <vector>

namespace Runtime::Tunara {

// Every write reports the driver's answer: a refusal (non-zero) is logged
// with the adapter and what was refused, as the driver keeps what it held,
// and answered; 0 is answered as it is.
int Refused(int component, int adapter, const char* what, int result);
// The first refusal among the answers of several writes, 0 when none.
int FirstRefusal(std::initializer_list<int> results);

// Driver clocks are MHz x 100: MHz as the page shows them, truncated toward zero.
int ClockToMHz(int driverClock);
int MHzToClock(int mhz);
// A clock feature (GPU_CLOCK_ABS, MEMORY_CLOCK_ABS) from the driver's clocks:
// the highest level's current and default clock, its lowest settable clock,
// the driver's maximum and step, and the clock measured now; in MHz, with a
// range and the measured clock shown.
TunaraSetting ClockFeature(int id, int lowest, int max, int step, int current, int defaultValue, int actual);

// A range the driver gave that a page could offer: min not above max and a
// step. Otherwise false with a log line naming what the range is of.
bool RangeUsable(int adapter, const char* what, int min, int max, int step);
bool RangeUsable(int adapter, const char* what, const VyxTunaraRange& range);
// A level count a list can be made for (1 up to more levels than any GPU
// has); otherwise false with a log line.
bool LevelCountUsable(int adapter, int n);
// Logs a level list the driver filled short: filled of n levels reported.
void LogShortLevelList(int adapter, int kind, int filled, int n);

// A list of n performance levels in a buffer of its own size: the driver's
// header, then n levels, the last the highest. Header and Level hold ints
// only. n is checked with LevelCountUsable before a list is made.
template <class Header, class Level>
class LevelList {
public:
    explicit LevelList(int n) : n_(n), words_(kHeaderWords + kLevelWords * static_cast<std::size_t>(n), 0) {}

    int Count() const { return n_; }
    std::size_t Bytes() const { return words_.size() * sizeof(int); }
    // The buffer as the library takes it.
    Header* Data() { return reinterpret_cast<Header*>(words_.data()); }
    const Header* Data() const { return reinterpret_cast<const Header*>(words_.data()); }

    Level At(int i) const
    {
        Level level{};
        std::memcpy(&level, words_.data() + Offset(i), sizeof level);
        return level;
    }
    void Put(int i, const Level& level) { std::memcpy(words_.data() + Offset(i), &level, sizeof level); }
    Level Highest() const { return At(n_ - 1); }
    void PutHighest(const Level& level) { Put(n_ - 1, level); }
    // The lowest the highest level's clock may be: the level below it, or
    // the driver's minimum when there is one level.
    int LowerBound(int Level::*clock, const VyxTunaraRange& range) const
    {
        return n_ > 1 ? At(n_ - 2).*clock : range.iMin;
    }

    // Fills the list with fetch(Data()), a library call; false when the call
    // fails, or, logged, when the driver fills fewer levels than it reported
    // (levels it leaves as they were handed in are never taken as levels).
    template <class Fetch>
    bool Read(int adapter, int kind, Fetch fetch)
    {
        for (std::size_t i = kHeaderWords; i < words_.size(); ++i)
            words_[i] = kUnfilled;
        if (fetch(Data()) != 0)
            return false;
        int filled = 0;
        while (filled < n_ && !Unfilled(filled))
            ++filled;
        if (filled < n_) {
            LogShortLevelList(adapter, kind, filled, n_);
            return false;
        }
        return true;
    }

private:
    static_assert(sizeof(Header) % sizeof(int) == 0 && sizeof(Level) % sizeof(int) == 0);
    static constexpr std::size_t kHeaderWords = sizeof(Header) / sizeof(int);
    static constexpr std::size_t kLevelWords = sizeof(Level) / sizeof(int);
    // What a level holds until the driver fills it.
    static constexpr int kUnfilled = std::numeric_limits<int>::min();

    static std::size_t Offset(int i) { return kHeaderWords + kLevelWords * static_cast<std::size_t>(i); }
    bool Unfilled(int i) const
    {
        for (std::size_t w = 0; w < kLevelWords; ++w)
            if (words_[Offset(i) + w] != kUnfilled)
                return false;
        return true;
    }

    int n_;
    std::vector<int> words_;
};

// The main switch (feature 0): on when OverclockEnabled reads 1.
bool MainSwitchOn();
bool SetMainSwitch(bool on);
// Writes the switch of feature 0 when switches holds it and it differs from
// the stored one.
void ApplyMainSwitch(const std::unordered_map<int, bool>& switches);
// Feature 0 as every read gives it.
TunaraSetting MainSwitchFeature();

// Version 5.
TunaraGpuSettings ReadV5(int adapter);
// Whether a new memory clock goes to every performance level: GDDR5 memory
// whose default levels share one memory clock, or the driver asks for it.
// defaultMemoryClocks: the default list's memory clocks, lowest level first.
bool IsMemoryClockWritable(int adapter, const std::vector<int>& defaultMemoryClocks);
// The writers and the reset answer the first refusal of the driver, 0 when
// it took every write.
int WriteValuesV5(int adapter, const std::unordered_map<int, int>& values);
int WriteSwitchesV5(int adapter, const std::unordered_map<int, bool>& switches);
int ResetV5(int adapter);

// Version 6.
TunaraGpuSettings ReadV6(int adapter);
int WriteValuesV6(int adapter, const std::unordered_map<int, int>& values);
int WriteSwitchesV6(int adapter, const std::unordered_map<int, bool>& switches);
int ResetV6(int adapter);

} // namespace Runtime::Tunara
