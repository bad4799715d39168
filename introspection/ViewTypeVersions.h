#pragma once

#include "introspection/IntrospectionScope.h"
#include "introspection/PlatformEntity.h"
#include "introspection/PlatformVersion.h"
#include "introspection/PlatformViewVersion.h"

#include <concepts>
#include <source_location>

namespace introspection {

/// E is V's widget class, or one that V accepts besides (`V::accepts<E>`).
template<class V, class Default, class E>
concept AcceptedEntity = std::same_as<E, Default> || requires
{
    requires V::template accepts<E>;
};

/**
 * The version constants of a view type V whose widget class is E, one per macOS version and one
 * per Qt version. Each is available, unless V declares it unavailable with a declaration site:
 *
 * - `unavailableMacOS10_15`, `unavailableMacOS11`, `unavailableMacOS12`: that macOS version;
 * - `unavailableQt`: every Qt version, for a view type with no Qt widget.
 *
 * Reading an unavailable constant the first time prints a warning naming its declaration. A view
 * type with a selector of its own declares `static IntrospectionSelector<E> versionSelector()`.
 */
template<class V, PlatformEntity DefaultEntity>
struct PlatformViewVersions : IntrospectableViewTypeDefaults
{
    using Entity = DefaultEntity;
    template<class E> using MacOS = PlatformViewVersion<macOSVersion, V, E>;
    template<class E> using Qt = PlatformViewVersion<QtVersion, V, E>;

    // clang-format off
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static MacOS<E> macOS10_15()
    {
        if constexpr (requires { V::unavailableMacOS10_15; })
            return unavailable<MacOS<E>, 1015>(V::unavailableMacOS10_15);
        else
            return available<MacOS<E>, E>(macOSVersion::macOS10_15());
    }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static MacOS<E> macOS11()
    {
        if constexpr (requires { V::unavailableMacOS11; })
            return unavailable<MacOS<E>, 11>(V::unavailableMacOS11);
        else
            return available<MacOS<E>, E>(macOSVersion::macOS11());
    }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static MacOS<E> macOS12()
    {
        if constexpr (requires { V::unavailableMacOS12; })
            return unavailable<MacOS<E>, 12>(V::unavailableMacOS12);
        else
            return available<MacOS<E>, E>(macOSVersion::macOS12());
    }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static MacOS<E> macOS13() { return available<MacOS<E>, E>(macOSVersion::macOS13()); }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static MacOS<E> macOS14() { return available<MacOS<E>, E>(macOSVersion::macOS14()); }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static MacOS<E> macOS15() { return available<MacOS<E>, E>(macOSVersion::macOS15()); }

    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static Qt<E> qt6_4() { return qtVersion<E, 4>(QtVersion::qt6_4()); }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static Qt<E> qt6_5() { return qtVersion<E, 5>(QtVersion::qt6_5()); }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static Qt<E> qt6_6() { return qtVersion<E, 6>(QtVersion::qt6_6()); }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static Qt<E> qt6_7() { return qtVersion<E, 7>(QtVersion::qt6_7()); }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static Qt<E> qt6_8() { return qtVersion<E, 8>(QtVersion::qt6_8()); }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static Qt<E> qt6_9() { return qtVersion<E, 9>(QtVersion::qt6_9()); }
    template<PlatformEntity E = DefaultEntity> requires AcceptedEntity<V, DefaultEntity, E>
    static Qt<E> qt6_10() { return qtVersion<E, 10>(QtVersion::qt6_10()); }
    // clang-format on

protected:
    /// Made once, on first read; the warning is printed then.
    template<class T, int Constant> static T unavailable(const std::source_location &declaration)
    {
        static const T value = T::unavailable(declaration);
        return value;
    }

    template<class T, class E, class Version> static T available(const Version &version)
    {
        if constexpr (requires { V::versionSelector(); })
            return T::available(version, V::versionSelector());
        else
            return T::available(version);
    }

private:
    template<class E, int Minor> static Qt<E> qtVersion(const QtVersion &version)
    {
        if constexpr (requires { V::unavailableQt; })
            return unavailable<Qt<E>, Minor>(V::unavailableQt);
        else
            return available<Qt<E>, E>(version);
    }
};

} // namespace introspection
