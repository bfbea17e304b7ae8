#pragma once
// The variable-refresh runtime. Initialize succeeds even when the feature is switched off (it only says so).
#include "core/host/BasicRuntime.h"

namespace Runtime {

class GlidraRuntime final : public BasicRuntime {
public:
    GlidraRuntime();
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::GlidraRuntime* GetGlidraRuntime();
}
