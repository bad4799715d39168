#pragma once

#include <QString>

#include <compare>

namespace platform {

/// A system version as the version switches compare it: major and minor.
struct SystemVersion
{
    int major = 0;
    int minor = 0;

    friend constexpr auto operator<=>(const SystemVersion &, const SystemVersion &) = default;
    friend constexpr bool operator==(const SystemVersion &, const SystemVersion &) = default;

    QString toString() const { return QStringLiteral("%1.%2").arg(major).arg(minor); }
};

/// The system-version switches of the code ("from version 14 on ..."), as one injectable value.
///
/// The process-wide current value defaults to `newest()`, so every switch takes its newest branch.
/// Tests select another branch with an `Override`; overrides nest and are process-wide (not
/// per thread), so a test must not run two of them at once on different threads.
class PlatformTraits
{
public:
    static constexpr SystemVersion newest() { return {15, 0}; }

    constexpr PlatformTraits() = default;
    constexpr explicit PlatformTraits(SystemVersion version) : m_version(version) {}

    static PlatformTraits current();

    constexpr SystemVersion version() const { return m_version; }
    /// True when the system is `major.minor` or newer: `current().atLeast(14)` is "from 14 on".
    constexpr bool atLeast(int major, int minor = 0) const
    {
        return m_version >= SystemVersion{major, minor};
    }

    /// Replaces the current value while alive, then restores the previous one.
    class Override
    {
    public:
        explicit Override(SystemVersion version);
        Override(int major, int minor = 0) : Override(SystemVersion{major, minor}) {}
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        SystemVersion m_previous;
    };

private:
    SystemVersion m_version = newest();
};

} // namespace platform
