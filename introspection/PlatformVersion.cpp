/*
 * Works out whether each named macOS or Qt version is past, current or future for the running
 * system. The running system is the injected one if an override has set it, otherwise the actual
 * one. An override swaps the injected system and raises a generation number under one mutex. Each
 * constant keeps its result and compares that number on every read, so it is computed again only
 * after an override begins or ends.
 */
#include "introspection/PlatformVersion.h"

#include <QStringList>

#include <atomic>

namespace introspection {

OperatingSystemVersion OperatingSystemVersion::parse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    const auto part = [&parts](qsizetype index) {
        // Text that is not a plain number also reads as 0, and parts after the third are ignored:
        // "6.10" gives {6, 10, 0}.
        return index < parts.size() ? parts.at(index).toInt() : 0;
    };
    return {part(0), part(1), part(2)};
}

namespace {

std::mutex systemMutex;
std::optional<RunningSystem> injected;
std::atomic<quint64> currentGeneration{1};

} // namespace

RunningSystem RunningSystem::actual()
{
    static const RunningSystem system{
        std::nullopt, OperatingSystemVersion::parse(QString::fromLatin1(qVersion()))};
    return system;
}

RunningSystem RunningSystem::current()
{
    const std::lock_guard lock(systemMutex);
    return injected.value_or(actual());
}

quint64 RunningSystem::generation()
{
    return currentGeneration.load(std::memory_order_acquire);
}

RunningSystemOverride::RunningSystemOverride(const RunningSystem &system)
    : m_previous(RunningSystem::current())
{
    // Locked only after m_previous has been initialised, because current() takes this same
    // non-recursive mutex and would deadlock if it were already held.
    const std::lock_guard lock(systemMutex);
    injected = system;
    // Raised while the mutex is held. A constant reads the generation before the system, so a
    // change between the two reads leaves it with an old number and the next read computes it
    // again.
    currentGeneration.fetch_add(1, std::memory_order_acq_rel);
}

RunningSystemOverride::~RunningSystemOverride()
{
    const std::lock_guard lock(systemMutex);
    // Overrides must end in the reverse order of their creation, or a system that has already been
    // replaced comes back.
    injected = m_previous;
    currentGeneration.fetch_add(1, std::memory_order_acq_rel);
}

namespace detail {

std::optional<PlatformVersionCondition>
condition(const std::optional<OperatingSystemVersion> &running, OperatingSystemVersion pastFrom,
          std::optional<OperatingSystemVersion> currentFrom)
{
    if (!running)
        return std::nullopt;
    // The ranges are half-open. With pastFrom 12.0.0 and currentFrom 11.0.0, a running 11.5.0 is
    // current, 12.0.0 is past and 10.15.7 is future.
    if (*running >= pastFrom)
        return PlatformVersionCondition::past;
    if (!currentFrom || *running >= *currentFrom)
        return PlatformVersionCondition::current;
    return PlatformVersionCondition::future;
}

} // namespace detail

namespace {

macOSVersion macOS(OperatingSystemVersion pastFrom,
                   std::optional<OperatingSystemVersion> currentFrom)
{
    return {{detail::condition(RunningSystem::current().macOS, pastFrom, currentFrom)}};
}

QtVersion qt(int minor)
{
    // Any patch release stays current: qt(4) is current from 6.4.0 up to, but not including,
    // 6.5.0.
    return {{detail::condition(RunningSystem::current().qt, {6, minor + 1, 0}, {{6, minor, 0}})}};
}

} // namespace

// Each constant is made once, on first read, against the system that runs then.
#define QUORVANE_VERSION_CONSTANT(Type, name, make)                                                \
    Type Type::name()                                                                              \
    {                                                                                              \
        static detail::RunningSystemConstant<Type> constant;                                       \
        return constant.get([] { return make; });                                                  \
    }

// With no lower bound this is never future: any macOS before 11 counts as current. On 10.15.4 both
// this constant and the next are current.
QUORVANE_VERSION_CONSTANT(macOSVersion, macOS10_15, macOS({11, 0, 0}, std::nullopt))
QUORVANE_VERSION_CONSTANT(macOSVersion, macOS10_15_4, macOS({11, 0, 0}, {{10, 15, 4}}))
QUORVANE_VERSION_CONSTANT(macOSVersion, macOS11, macOS({12, 0, 0}, {{11, 0, 0}}))
QUORVANE_VERSION_CONSTANT(macOSVersion, macOS12, macOS({13, 0, 0}, {{12, 0, 0}}))
QUORVANE_VERSION_CONSTANT(macOSVersion, macOS13, macOS({14, 0, 0}, {{13, 0, 0}}))
QUORVANE_VERSION_CONSTANT(macOSVersion, macOS14, macOS({15, 0, 0}, {{14, 0, 0}}))
QUORVANE_VERSION_CONSTANT(macOSVersion, macOS15, macOS({16, 0, 0}, {{15, 0, 0}}))

QUORVANE_VERSION_CONSTANT(QtVersion, qt6_4, qt(4))
QUORVANE_VERSION_CONSTANT(QtVersion, qt6_5, qt(5))
QUORVANE_VERSION_CONSTANT(QtVersion, qt6_6, qt(6))
QUORVANE_VERSION_CONSTANT(QtVersion, qt6_7, qt(7))
QUORVANE_VERSION_CONSTANT(QtVersion, qt6_8, qt(8))
QUORVANE_VERSION_CONSTANT(QtVersion, qt6_9, qt(9))
QUORVANE_VERSION_CONSTANT(QtVersion, qt6_10, qt(10))

#undef QUORVANE_VERSION_CONSTANT

} // namespace introspection
