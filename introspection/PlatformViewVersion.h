#pragma once

#include "introspection/IntrospectionScope.h"
#include "introspection/IntrospectionSelector.h"
#include "introspection/PlatformEntity.h"
#include "introspection/PlatformVersion.h"

#include <QString>

#include <concepts>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

namespace introspection {

namespace detail {

/// The text printed when a version that should have been declared unavailable is read.
QString unavailableWarning(std::string_view file, quint32 line);
/// Prints `unavailableWarning()` on standard output.
void warnUnavailable(std::string_view file, quint32 line);

} // namespace detail

/**
 * One version of one platform for a view type V, whose widget there is an E: available (with a
 * selector of its own, or the default one) or unavailable (V is not backed by an E there).
 */
template<class Version, IntrospectableViewType V, PlatformEntity E> class PlatformViewVersion
{
public:
    using Selector = IntrospectionSelector<E>;

    static PlatformViewVersion available(Version version,
                                         std::optional<Selector> selector = std::nullopt)
    {
        PlatformViewVersion value;
        value.m_version = std::move(version);
        value.m_selector = std::move(selector);
        return value;
    }

    /// Prints a warning that names the declaring file and line, and answers the unavailable
    /// version: one that never matches.
    static PlatformViewVersion unavailable(std::string_view file, quint32 line)
    {
        detail::warnUnavailable(file, line);
        return {};
    }
    static PlatformViewVersion unavailable(const std::source_location &declaration)
    {
        return unavailable(declaration.file_name(), declaration.line());
    }

    bool isAvailable() const { return m_version.has_value(); }
    const std::optional<Version> &version() const { return m_version; }
    const std::optional<Selector> &selector() const { return m_selector; }
    bool isCurrent() const { return m_version && m_version->isCurrent(); }
    bool isCurrentOrPast() const { return m_version && m_version->isCurrentOrPast(); }

private:
    std::optional<Version> m_version;
    std::optional<Selector> m_selector;
};

/// The versions from `lowerBound` on: a predicate built from it selects on that version and
/// every later one.
template<class T> struct PartialRangeFrom
{
    T lowerBound;
};

template<class T> PartialRangeFrom<T> from(T lowerBound)
{
    return {std::move(lowerBound)};
}

/**
 * The selector chosen for the running system from a caller's list of versions, or none: the
 * introspection then adds nothing and never calls back.
 */
template<IntrospectableViewType V, PlatformEntity E> struct PlatformViewVersionPredicate
{
    std::optional<IntrospectionSelector<E>> selector;

    template<class Version> using ViewVersion = PlatformViewVersion<Version, V, E>;

    /// Selects when the running system's own version is listed.
    template<std::same_as<ViewVersion<macOSVersion>>... Versions>
    static PlatformViewVersionPredicate macOS(const Versions &...versions)
    {
        return chooseCurrent({versions...});
    }
    /// Selects on the range's first version and every later one.
    static PlatformViewVersionPredicate
    macOS(const PartialRangeFrom<ViewVersion<macOSVersion>> &range)
    {
        return chooseCurrentOrPast(range.lowerBound);
    }

    template<std::same_as<ViewVersion<QtVersion>>... Versions>
    static PlatformViewVersionPredicate qt(const Versions &...versions)
    {
        return chooseCurrent({versions...});
    }
    static PlatformViewVersionPredicate qt(const PartialRangeFrom<ViewVersion<QtVersion>> &range)
    {
        return chooseCurrentOrPast(range.lowerBound);
    }

    template<std::same_as<ViewVersion<iOSVersion>>... Versions>
    static PlatformViewVersionPredicate iOS(const Versions &...versions)
    {
        return chooseCurrent({versions...});
    }
    static PlatformViewVersionPredicate iOS(const PartialRangeFrom<ViewVersion<iOSVersion>> &range)
    {
        return chooseCurrentOrPast(range.lowerBound);
    }

    template<std::same_as<ViewVersion<tvOSVersion>>... Versions>
    static PlatformViewVersionPredicate tvOS(const Versions &...versions)
    {
        return chooseCurrent({versions...});
    }
    static PlatformViewVersionPredicate
    tvOS(const PartialRangeFrom<ViewVersion<tvOSVersion>> &range)
    {
        return chooseCurrentOrPast(range.lowerBound);
    }

    template<std::same_as<ViewVersion<visionOSVersion>>... Versions>
    static PlatformViewVersionPredicate visionOS(const Versions &...versions)
    {
        return chooseCurrent({versions...});
    }
    static PlatformViewVersionPredicate
    visionOS(const PartialRangeFrom<ViewVersion<visionOSVersion>> &range)
    {
        return chooseCurrentOrPast(range.lowerBound);
    }

private:
    template<class Version>
    static PlatformViewVersionPredicate
    chooseCurrent(std::initializer_list<ViewVersion<Version>> list)
    {
        for (const auto &version : list) {
            if (version.isCurrent())
                return chosen(version);
        }
        return {};
    }
    template<class Version>
    static PlatformViewVersionPredicate chooseCurrentOrPast(const ViewVersion<Version> &version)
    {
        return version.isCurrentOrPast() ? chosen(version) : PlatformViewVersionPredicate{};
    }
    template<class Version>
    static PlatformViewVersionPredicate chosen(const ViewVersion<Version> &version)
    {
        return {version.selector().value_or(IntrospectionSelector<E>::defaultSelector())};
    }
};

// Shorthands that take the view type and the widget class from the versions given:
// `qt(from(TableType::qt6_4()))` is `PlatformViewVersionPredicate<TableType, QTableView>::qt(...)`.

template<class V, class E, class... More>
PlatformViewVersionPredicate<V, E> macOS(const PlatformViewVersion<macOSVersion, V, E> &first,
                                         const More &...more)
{
    return PlatformViewVersionPredicate<V, E>::macOS(first, more...);
}
template<class V, class E>
PlatformViewVersionPredicate<V, E>
macOS(const PartialRangeFrom<PlatformViewVersion<macOSVersion, V, E>> &range)
{
    return PlatformViewVersionPredicate<V, E>::macOS(range);
}

template<class V, class E, class... More>
PlatformViewVersionPredicate<V, E> qt(const PlatformViewVersion<QtVersion, V, E> &first,
                                      const More &...more)
{
    return PlatformViewVersionPredicate<V, E>::qt(first, more...);
}
template<class V, class E>
PlatformViewVersionPredicate<V, E>
qt(const PartialRangeFrom<PlatformViewVersion<QtVersion, V, E>> &range)
{
    return PlatformViewVersionPredicate<V, E>::qt(range);
}

template<class V, class E, class... More>
PlatformViewVersionPredicate<V, E> iOS(const PlatformViewVersion<iOSVersion, V, E> &first,
                                       const More &...more)
{
    return PlatformViewVersionPredicate<V, E>::iOS(first, more...);
}
template<class V, class E>
PlatformViewVersionPredicate<V, E>
iOS(const PartialRangeFrom<PlatformViewVersion<iOSVersion, V, E>> &range)
{
    return PlatformViewVersionPredicate<V, E>::iOS(range);
}

template<class V, class E, class... More>
PlatformViewVersionPredicate<V, E> tvOS(const PlatformViewVersion<tvOSVersion, V, E> &first,
                                        const More &...more)
{
    return PlatformViewVersionPredicate<V, E>::tvOS(first, more...);
}
template<class V, class E>
PlatformViewVersionPredicate<V, E>
tvOS(const PartialRangeFrom<PlatformViewVersion<tvOSVersion, V, E>> &range)
{
    return PlatformViewVersionPredicate<V, E>::tvOS(range);
}

template<class V, class E, class... More>
PlatformViewVersionPredicate<V, E> visionOS(const PlatformViewVersion<visionOSVersion, V, E> &first,
                                            const More &...more)
{
    return PlatformViewVersionPredicate<V, E>::visionOS(first, more...);
}
template<class V, class E>
PlatformViewVersionPredicate<V, E>
visionOS(const PartialRangeFrom<PlatformViewVersion<visionOSVersion, V, E>> &range)
{
    return PlatformViewVersionPredicate<V, E>::visionOS(range);
}

} // namespace introspection
