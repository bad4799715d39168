#pragma once

#include "platform/textkit/TextLayoutFragment.h"
#include "platform/textkit/TextRange.h"

#include <QObject>
#include <QRectF>

#include <optional>

namespace textkit {

class TextLayoutManager;
class TextViewportLayoutController;

/// What a viewport pass asks of its client (the stand-in for the viewport controller delegate).
class TextViewportLayoutControllerDelegate
{
public:
    virtual ~TextViewportLayoutControllerDelegate();
    /// The rectangle to lay out, in container coordinates.
    virtual QRectF viewportBounds(TextViewportLayoutController &controller) = 0;
    virtual void willLayout(TextViewportLayoutController &) {}
    /// Once per fragment that meets the viewport, top to bottom.
    virtual void configureRenderingSurface(TextViewportLayoutController &controller,
                                           const TextLayoutFragmentPtr &fragment) = 0;
    virtual void didLayout(TextViewportLayoutController &) {}
};

/// Lays out what the viewport shows (the stand-in for NSTextViewportLayoutController): finds the
/// first visible fragment through the height index, lays out exactly what meets the viewport
/// bounds (plus a margin) and hands each fragment to the delegate.
class TextViewportLayoutController : public QObject
{
    Q_OBJECT
public:
    explicit TextViewportLayoutController(TextLayoutManager &manager);

    TextLayoutManager &textLayoutManager() const noexcept { return m_manager; }
    TextViewportLayoutControllerDelegate *delegate() const noexcept { return m_delegate; }
    void setDelegate(TextViewportLayoutControllerDelegate *delegate) { m_delegate = delegate; }
    /// Extra height laid out above and below the bounds.
    qreal margin() const noexcept { return m_margin; }
    void setMargin(qreal margin) { m_margin = margin; }

    void layoutViewport();
    /// The range of the fragments of the last pass; none before a pass or when nothing showed.
    std::optional<TextRange> viewportRange() const noexcept { return m_viewportRange; }
    /// The bounds of the last pass.
    QRectF viewportBounds() const noexcept { return m_viewportBounds; }
    /// The fragments of the last pass, top to bottom.
    const QList<TextLayoutFragmentPtr> &viewportFragments() const noexcept { return m_fragments; }

    /// Lays out exactly, backwards from location, a viewport's height of text ending with the
    /// fragment that holds location, and returns that fragment's bottom y (the content height
    /// for the document end).
    qreal relocateViewport(TextLocation location);
    /// Moves the viewport bounds of the last pass by dy; the next pass lays out from there.
    /// Fragment origins come from the height index, so there are no origins of the viewport's
    /// own to shift.
    void adjustViewportByVerticalOffset(qreal dy);

private:
    friend class TextLayoutManager;
    TextLayoutManager &m_manager;
    TextViewportLayoutControllerDelegate *m_delegate = nullptr;
    qreal m_margin = 200.0;
    std::optional<TextRange> m_viewportRange;
    QRectF m_viewportBounds;
    QList<TextLayoutFragmentPtr> m_fragments;
};

} // namespace textkit
