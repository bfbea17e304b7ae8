#pragma once
// The video runtime: video presets and custom video values. Registered with
// the lifecycle and unavailable when its feature is switched off; its
// preload keeps the transcode threshold that the driver's video part reads.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class VideoRuntime final : public BasicRuntime {
public:
    VideoRuntime();
    int Preload() override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::VideoRuntime* GetVideoRuntime();
}
