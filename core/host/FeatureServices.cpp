/*
 * Holds three independent process-wide pointers that setters replace and getters read; the objects
 * stay owned by whoever installed them.
 */
#include "core/host/FeatureServices.h"

#include <atomic>

namespace Core {

namespace {

// Atomic because any thread may read while another installs; this guards the pointer alone, not
// the lifetime of its object.
std::atomic<IGraphicsPresets*> g_graphicsPresets{nullptr};
std::atomic<IVideoPresets*> g_videoPresets{nullptr};
std::atomic<ISingleSurface*> g_singleSurface{nullptr};

} // namespace

void SetGraphicsPresets(IGraphicsPresets* presets)
{
    g_graphicsPresets = presets;
}

IGraphicsPresets* GetGraphicsPresets()
{
    return g_graphicsPresets;
}

void SetVideoPresets(IVideoPresets* presets)
{
    g_videoPresets = presets;
}

IVideoPresets* GetVideoPresets()
{
    return g_videoPresets;
}

void SetSingleSurface(ISingleSurface* surface)
{
    g_singleSurface = surface;
}

ISingleSurface* GetSingleSurface()
{
    return g_singleSurface;
}

} // namespace Core
