#pragma once
// The variable-refresh runtime. Initialize succeeds even when the feature is switched off (it only says so); the display scan comes with the display page.
#include "runtime/BasicRuntime.h"

namespace Runtime {

class GlidraRuntime final : public BasicRuntime {
public:
    GlidraRuntime();
};

} // namespace Runtime
