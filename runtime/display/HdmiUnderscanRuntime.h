#pragma once
// The runtime reserved for HDMI underscan; it has nothing to do.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class HdmiUnderscanRuntime final : public BasicRuntime {
public:
    HdmiUnderscanRuntime();
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::HdmiUnderscanRuntime* GetHdmiUnderscanRuntime();
}
