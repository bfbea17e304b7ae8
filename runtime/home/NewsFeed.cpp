#include "runtime/home/NewsFeed.h"

#include "core/ComponentId.h"

namespace Runtime {

NewsFeed::NewsFeed() : BasicRuntime(ComponentId::NewsFeedRuntime, "NEWS FEED")
{
}

NewsFeed::~NewsFeed() = default;

} // namespace Runtime
