#pragma once
// What a connection's statistics need of the server core: its clock.
class IRTSPClock;

class IWDStatisticsOwner {
public:
    virtual ~IWDStatisticsOwner() = default;
    virtual IRTSPClock& Clock() = 0;
};
