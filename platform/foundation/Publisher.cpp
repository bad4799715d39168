#include "platform/foundation/Publisher.h"

namespace platform {

namespace {

// Keeps a subscription for as long as its parent lives.
class SubscriptionHolder : public QObject
{
public:
    SubscriptionHolder(Subscription subscription, QObject *parent)
        : QObject(parent), m_subscription(std::move(subscription))
    {
    }

private:
    Subscription m_subscription;
};

} // namespace

void Subscription::bindTo(QObject *owner)
{
    if (owner == nullptr) {
        cancel();
        return;
    }
    new SubscriptionHolder(std::move(*this), owner);
}

} // namespace platform
