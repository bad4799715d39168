#pragma once

#include "introspection/types/NoQtCounterpart.h"
#include "introspection/ViewTypeVersions.h"

namespace introspection {

/// A map: a map view, which Qt Widgets does not have. It also has constants for the platforms
/// where a map view exists, which never match here.
struct MapType : PlatformViewVersions<MapType, MapView>
{
    // The base detects this by its exact name, so a misspelt marker would compile and leave
    // macOS10_15() available.
    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
    static constexpr std::source_location unavailableQt = std::source_location::current();

    using IOS = PlatformViewVersion<iOSVersion, MapType, MapView>;
    using TvOS = PlatformViewVersion<tvOSVersion, MapType, MapView>;
    using VisionOS = PlatformViewVersion<visionOSVersion, MapType, MapView>;

    // The base does not look for this name: iOS13() has to pass it on itself.
    static constexpr std::source_location unavailableIOS13 = std::source_location::current();
    static IOS iOS13() { return unavailable<IOS, 13>(unavailableIOS13); }
    static IOS iOS14() { return IOS::available(iOSVersion::iOS14()); }
    static IOS iOS15() { return IOS::available(iOSVersion::iOS15()); }
    static IOS iOS16() { return IOS::available(iOSVersion::iOS16()); }
    static IOS iOS17() { return IOS::available(iOSVersion::iOS17()); }
    static IOS iOS18() { return IOS::available(iOSVersion::iOS18()); }

    static constexpr std::source_location unavailableTvOS13 = std::source_location::current();
    // The value is kept per type and number, so 13 here does not share the one made for IOS.
    static TvOS tvOS13() { return unavailable<TvOS, 13>(unavailableTvOS13); }
    static TvOS tvOS14() { return TvOS::available(tvOSVersion::tvOS14()); }
    static TvOS tvOS15() { return TvOS::available(tvOSVersion::tvOS15()); }
    static TvOS tvOS16() { return TvOS::available(tvOSVersion::tvOS16()); }
    static TvOS tvOS17() { return TvOS::available(tvOSVersion::tvOS17()); }
    static TvOS tvOS18() { return TvOS::available(tvOSVersion::tvOS18()); }

    static VisionOS visionOS1() { return VisionOS::available(visionOSVersion::visionOS1()); }
    static VisionOS visionOS2() { return VisionOS::available(visionOSVersion::visionOS2()); }
};

} // namespace introspection
