/*
 * Gives the base runtime its component id and name, and fetches the instance through the locator
 * by its rank.
 */
#include "runtime/home/NewsFeed.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

NewsFeed::NewsFeed() : BasicRuntime(ComponentId::NewsFeedRuntime, "NEWS FEED")
{
}

NewsFeed::~NewsFeed() = default;

} // namespace Runtime

Runtime::NewsFeed* ServiceLocator::GetNewsFeed()
{
    return Get<Runtime::NewsFeed, Rank::NewsFeed>();
}
