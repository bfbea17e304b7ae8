#pragma once
// Frame-rate targets per GPU, as the frame-rate runtime reads them from the
// driver and as a game's own settings keep them. Shared here so that the
// graphics runtimes, the game library and the pages use one type without
// including each other.
#include <cstddef>
#include <map>
#include <memory>
#include <utility>

// The frame-rate state of one GPU. The last nine fields are the block the
// display-control library fills (VyxFpsSettings), in its order.
struct FramerateSetting {
    int adapterIndex_ = 0; // 0 when the capability query failed
    int fpsVersion_ = 0;
    int acFPSSupported_ = 1;
    int dcFPSSupported_ = 1; // a read from the driver sets it to 0
    int size_ = 0;
    int acFPSEnabled_ = 0;
    int dcFPSEnabled_ = 0;
    int acFPSCurrent_ = 0; // frames per second on mains power
    int dcFPSCurrent_ = 0; // on battery
    int acFPSMax_ = 0;
    int acFPSMin_ = 0;
    int dcFPSMax_ = 0;
    int dcFPSMin_ = 0;

    bool operator==(const FramerateSetting&) const = default;
};

// BDF -> the GPU's record, owned. An entry may hold no record: it is skipped
// when the map is copied, written or applied. Copies are deep.
class FramerateSettingsByGpu {
public:
    using Records = std::map<int, std::unique_ptr<FramerateSetting>>;

    FramerateSettingsByGpu() = default;
    FramerateSettingsByGpu(const FramerateSettingsByGpu& other)
    {
        for (const auto& [bdf, record] : other.records_)
            if (record)
                records_.emplace(bdf, std::make_unique<FramerateSetting>(*record));
    }
    FramerateSettingsByGpu& operator=(const FramerateSettingsByGpu& other)
    {
        if (this != &other)
            *this = FramerateSettingsByGpu(other);
        return *this;
    }
    FramerateSettingsByGpu(FramerateSettingsByGpu&& other) noexcept : records_(std::move(other.records_))
    {
        other.records_.clear();
    }
    FramerateSettingsByGpu& operator=(FramerateSettingsByGpu&& other) noexcept
    {
        records_ = std::move(other.records_);
        other.records_.clear();
        return *this;
    }

    // The GPU's record; null when there is none.
    FramerateSetting* Find(int bdf)
    {
        auto it = records_.find(bdf);
        return it == records_.end() ? nullptr : it->second.get();
    }
    const FramerateSetting* Find(int bdf) const { return const_cast<FramerateSettingsByGpu*>(this)->Find(bdf); }

    // The GPU's record, made with the defaults when there is none.
    FramerateSetting& Entry(int bdf)
    {
        std::unique_ptr<FramerateSetting>& record = records_[bdf];
        if (!record)
            record = std::make_unique<FramerateSetting>();
        return *record;
    }

    // Replaces the GPU's entry (a null record keeps the entry without one).
    void Set(int bdf, std::unique_ptr<FramerateSetting> record) { records_[bdf] = std::move(record); }
    void Remove(int bdf) { records_.erase(bdf); }
    void Clear() { records_.clear(); }

    std::size_t Size() const { return records_.size(); }
    bool Empty() const { return records_.empty(); }
    Records::const_iterator begin() const { return records_.begin(); }
    Records::const_iterator end() const { return records_.end(); }

    // Equal when the same GPUs have equal records (or none).
    bool operator==(const FramerateSettingsByGpu& other) const
    {
        if (records_.size() != other.records_.size())
            return false;
        for (auto a = records_.begin(), b = other.records_.begin(); a != records_.end(); ++a, ++b) {
            if (a->first != b->first || bool(a->second) != bool(b->second) ||
                (a->second && !(*a->second == *b->second)))
                return false;
        }
        return true;
    }

private:
    Records records_;
};
