#pragma once

#include "introspection/types/NoQtCounterpart.h"
#include "introspection/ViewTypeVersions.h"

namespace introspection {

/// A video player: a player view, which Qt Widgets does not have.
struct VideoPlayerType : PlatformViewVersions<VideoPlayerType, VideoPlayerView>
{
    static constexpr std::source_location unavailableQt = std::source_location::current();
};

} // namespace introspection
