#pragma once
// The news-feed runtime: the maker's news for the launcher's banner. A
// QObject (its results reach the banner's model by queued signals) that is a
// runtime through its second base. Registered with the lifecycle and
// unavailable when its feature is switched off.
#include "core/host/BasicRuntime.h"

#include <QObject>

namespace Runtime {

class NewsFeed final : public QObject, public BasicRuntime {
public:
    NewsFeed();
    ~NewsFeed() override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::NewsFeed* GetNewsFeed();
}
