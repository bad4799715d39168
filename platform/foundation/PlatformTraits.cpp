/*
 * Keeps the process-wide system version that `current` reports and lets an `Override` replace it
 * for its lifetime. Overrides affect every thread and must end in reverse order, since each
 * restores the value it replaced.
 */
#include "platform/foundation/PlatformTraits.h"

#include <atomic>

namespace platform {

namespace {

// Packed into one word so that readers on any thread see a consistent pair.
std::atomic<long long> g_current{(static_cast<long long>(PlatformTraits::newest().major) << 32) |
                                 static_cast<unsigned>(PlatformTraits::newest().minor)};

long long pack(SystemVersion v)
{
    // Version 14.2 becomes 14 * 2^32 + 2 = 60129542146. The unsigned cast stops a negative minor
    // from sign-extending over the major half.
    return (static_cast<long long>(v.major) << 32) | static_cast<unsigned>(v.minor);
}

SystemVersion unpack(long long packed)
{
    return {static_cast<int>(packed >> 32),
            static_cast<int>(static_cast<unsigned>(packed & 0xffffffff))};
}

} // namespace

PlatformTraits PlatformTraits::current()
{
    return PlatformTraits(unpack(g_current.load(std::memory_order_acquire)));
}

PlatformTraits::Override::Override(SystemVersion version)
    : m_previous(unpack(g_current.exchange(pack(version), std::memory_order_acq_rel)))
{
}

PlatformTraits::Override::~Override()
{
    g_current.store(pack(m_previous), std::memory_order_release);
}

} // namespace platform
