#pragma once

#include <QString>

#include <compare>
#include <mutex>
#include <optional>

namespace introspection {

/// Where a version stands against the running system.
enum class PlatformVersionCondition
{
    past,
    current,
    future
};

/// A version number as the version checks compare it.
struct OperatingSystemVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;

    /// "6.4.2" and the like; missing parts read as 0.
    static OperatingSystemVersion parse(const QString &text);

    friend constexpr auto operator<=>(const OperatingSystemVersion &,
                                      const OperatingSystemVersion &) = default;
};

/**
 * The system that the version constants are read against.
 *
 * By default: Qt at the version that `qVersion()` reports, and no Apple platform, so the macOS,
 * iOS, tvOS and visionOS constants belong to another platform. Tests inject another system with an
 * `Override`; constants read while it lives are read against it. Overrides nest and are
 * process-wide.
 */
class RunningSystemOverride;

struct RunningSystem
{
    /// The running macOS version; absent when the system is not macOS.
    std::optional<OperatingSystemVersion> macOS;
    OperatingSystemVersion qt;

    static RunningSystem current();
    /// Changes with each override, so constants made under another system are made anew.
    static quint64 generation();

    /// Injects a system while alive (see `RunningSystemOverride`).
    using Override = RunningSystemOverride;

    /// The library's own system: Qt from `qVersion()`, not macOS.
    static RunningSystem actual();
};

/// Makes `system` the running one while alive, then restores the one before.
class RunningSystemOverride
{
public:
    explicit RunningSystemOverride(const RunningSystem &system);
    ~RunningSystemOverride();
    RunningSystemOverride(const RunningSystemOverride &) = delete;
    RunningSystemOverride &operator=(const RunningSystemOverride &) = delete;

private:
    RunningSystem m_previous;
};

/// What every version record offers: its condition, absent for a version of another platform.
struct PlatformVersion
{
    std::optional<PlatformVersionCondition> condition;

    bool isCurrent() const { return condition == PlatformVersionCondition::current; }
    bool isCurrentOrPast() const
    {
        return condition == PlatformVersionCondition::current ||
               condition == PlatformVersionCondition::past;
    }
};

namespace detail {

/// A constant made once on first read, and made again only under another running system.
template<class T> class RunningSystemConstant
{
public:
    template<class Make> T get(Make make)
    {
        const std::lock_guard lock(m_mutex);
        const quint64 generation = RunningSystem::generation();
        if (!m_value || m_generation != generation) {
            m_value = make();
            m_generation = generation;
        }
        return *m_value;
    }

private:
    std::mutex m_mutex;
    quint64 m_generation = 0;
    std::optional<T> m_value;
};

/// The condition of a version that is current from `currentFrom` (always, when absent) and past
/// from `pastFrom` on, against `running` (absent: another platform).
std::optional<PlatformVersionCondition>
condition(const std::optional<OperatingSystemVersion> &running, OperatingSystemVersion pastFrom,
          std::optional<OperatingSystemVersion> currentFrom);

} // namespace detail

struct macOSVersion : PlatformVersion
{
    static macOSVersion macOS10_15();
    static macOSVersion macOS10_15_4();
    static macOSVersion macOS11();
    static macOSVersion macOS12();
    static macOSVersion macOS13();
    static macOSVersion macOS14();
    static macOSVersion macOS15();
};

/// Qt versions, read against the Qt that runs (`qVersion()`): what makes the library act here.
struct QtVersion : PlatformVersion
{
    static QtVersion qt6_4();
    static QtVersion qt6_5();
    static QtVersion qt6_6();
    static QtVersion qt6_7();
    static QtVersion qt6_8();
    static QtVersion qt6_9();
    static QtVersion qt6_10();
};

/// Versions of platforms this library never runs on: their condition is always absent.
struct iOSVersion : PlatformVersion
{
    static iOSVersion iOS13() { return {}; }
    static iOSVersion iOS14() { return {}; }
    static iOSVersion iOS15() { return {}; }
    static iOSVersion iOS16() { return {}; }
    static iOSVersion iOS17() { return {}; }
    static iOSVersion iOS18() { return {}; }
};

struct tvOSVersion : PlatformVersion
{
    static tvOSVersion tvOS13() { return {}; }
    static tvOSVersion tvOS14() { return {}; }
    static tvOSVersion tvOS15() { return {}; }
    static tvOSVersion tvOS16() { return {}; }
    static tvOSVersion tvOS17() { return {}; }
    static tvOSVersion tvOS18() { return {}; }
};

struct visionOSVersion : PlatformVersion
{
    static visionOSVersion visionOS1() { return {}; }
    static visionOSVersion visionOS2() { return {}; }
};

} // namespace introspection
