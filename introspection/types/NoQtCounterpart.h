#pragma once

#include <QWidget>

namespace introspection {

// Stand-ins for platform widgets that Qt Widgets does not have. None can be made, so no widget is
// ever one of them and a search for one finds nothing; the Qt constants of their view types are
// unavailable.

/// A colour well.
class ColorWell final : public QWidget
{
public:
    ColorWell() = delete;
};

/// A map view.
class MapView final : public QWidget
{
public:
    MapView() = delete;
};

/// A video player view.
class VideoPlayerView final : public QWidget
{
public:
    VideoPlayerView() = delete;
};

/// A cell view of a list.
class ListCell final : public QWidget
{
public:
    ListCell() = delete;
};

} // namespace introspection
