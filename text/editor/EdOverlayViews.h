#pragma once

#include "text/editor/EdLayer.h"

namespace editor {

/// The content container: the one layer of the text view that holds everything else.
class EdContentView : public EdLayer
{
    Q_OBJECT
public:
    using EdLayer::EdLayer;
};

/// Holds the layout-fragment layers, one per laid-out paragraph.
class EdContentViewportView : public EdLayer
{
    Q_OBJECT
public:
    using EdLayer::EdLayer;
};

/// Holds the highlight rectangles, below the text.
class EdSelectionView : public EdLayer
{
    Q_OBJECT
public:
    using EdLayer::EdLayer;
};

/// One rectangle of the selected-line highlight.
class EdLineHighlightView : public EdLayer
{
    Q_OBJECT
public:
    using EdLayer::EdLayer;
};

/// One rectangle (text segment) of a non-empty selection; shows the selected-text background
/// from the moment it is made.
class EdSelectionHighlightView : public EdLayer
{
    Q_OBJECT
public:
    explicit EdSelectionHighlightView(const QRectF &frame = QRectF(), QObject *parent = nullptr)
        : EdLayer(frame, parent)
    {
        setBackgroundColor(EdColor::selectedTextBackgroundColor());
    }
};

} // namespace editor
