#pragma once
// What a connection's statistics need of their owner, the connection: the clock.
class IRTSPClock;

class IWDStatisticsOwner {
public:
    virtual ~IWDStatisticsOwner() = default;
    virtual IRTSPClock& Clock() = 0;
};
