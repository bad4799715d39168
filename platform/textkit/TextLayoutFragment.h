#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextAttachment.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextRange.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;

namespace textkit {

class TextLayoutManager;
class TextLayoutFragment;
class TextViewportLayoutController;
class TextSelectionNavigation;
namespace detail {
struct LayoutBlock;
class ParagraphLayout;
} // namespace detail

/// One laid-out line of a layout fragment (the stand-in for NSTextLineFragment). A value: it keeps
/// the block layout it came from alive.
///
/// Lines of one paragraph that is cut into blocks: with wrapping, every block starts a new line;
/// without wrapping, the blocks' lines sit side by side at the same y, each at its own x.
class TextLineFragment
{
public:
    TextLineFragment() = default;

    /// The line's characters, relative to the start of the fragment's `rangeInElement`. The extra
    /// line after a final line break has an empty range at the paragraph's end.
    CharRange characterRange() const noexcept { return m_characterRange; }
    /// The line's rectangle in the layout fragment's coordinates.
    QRectF typographicBounds() const noexcept { return m_bounds; }
    /// The baseline origin, relative to the top left of `typographicBounds`.
    QPointF glyphOrigin() const noexcept { return m_glyphOrigin; }
    bool isExtraLineFragment() const noexcept { return m_characterRange.length == 0; }
    /// The text the character range indexes into: the paragraph's text. Read once per paragraph
    /// and shared by its lines; prefer `attribute` and `substring` where they serve.
    AttributedString attributedString() const;
    /// The attribute at index (an index into `attributedString`), read without copying text.
    QVariant attribute(const QString &key, qsizetype index) const;
    /// The characters of range (indexes into `attributedString`), read without copying the rest.
    QString substring(CharRange range) const;

    /// The caret position before the character at `index` (an index into `attributedString`,
    /// inside or at the end of `characterRange`), in the line's own coordinates (x from the
    /// line's left edge, y at the top).
    QPointF locationForCharacterAtIndex(qsizetype index) const;
    /// The index (into `attributedString`) of the caret position nearest to x (line coordinates).
    qsizetype characterIndexForPoint(QPointF point) const;

    /// Draws the line with its top left at `point`.
    void draw(QPainter *painter, QPointF point) const;

    bool isValid() const noexcept { return m_valid; }

private:
    friend class detail::ParagraphLayout;
    bool m_valid = false;
    CharRange m_characterRange;
    QRectF m_bounds;
    QPointF m_glyphOrigin;
    std::shared_ptr<const detail::LayoutBlock> m_block; ///< none for the extra line
    int m_lineIndex = -1;
    qsizetype m_blockStart = 0; ///< block start, relative to the paragraph
    qsizetype m_paragraphStart = 0;
    qsizetype m_paragraphLength = 0;
    std::shared_ptr<TextParagraph> m_element;
    qreal m_layoutX = 0.0;   ///< the line's left edge in its block layout's coordinates
    qreal m_layoutTop = 0.0; ///< the line box's top in its block layout's coordinates
    TextLayoutManager *m_manager = nullptr;
};

/// The layout of one paragraph (the stand-in for NSTextLayoutFragment). Subclass it and hand
/// instances out through `TextLayoutManagerDelegate` to change drawing.
///
/// A long paragraph is laid out in independent blocks, and only where asked: `state()` reports
/// `LayoutAvailable` only once every block is laid out exactly. Frames of blocks not yet laid
/// out are estimates.
class TextLayoutFragment
{
public:
    enum class State
    {
        None = 0,
        EstimatedUsageBounds = 1,
        CalculatedUsageBounds = 2,
        LayoutAvailable = 3
    };

    TextLayoutFragment(std::shared_ptr<TextParagraph> element, TextRange range);
    virtual ~TextLayoutFragment();
    TextLayoutFragment(const TextLayoutFragment &) = delete;
    TextLayoutFragment &operator=(const TextLayoutFragment &) = delete;

    TextLayoutManager *textLayoutManager() const noexcept { return m_manager; }
    /// The paragraph (its range kept current across edits before this fragment).
    std::shared_ptr<TextParagraph> textElement() const;
    /// The paragraph's document range (terminator included).
    TextRange rangeInElement() const;
    /// The fragment's frame in the container (y from the document top).
    QRectF layoutFragmentFrame() const;
    /// The area drawing may touch, in the fragment's coordinates.
    QRectF renderingSurfaceBounds() const;
    State state() const;

    /// Room the fragment wants beside and around its frame. The frame already holds the
    /// container's line-fragment padding at both ends, and this layout stacks fragments edge to
    /// edge (paragraph spacing has no effect here), so the stand-in's fragments want none: a
    /// caller that adds these to the frame gets the frame. Subclasses may ask for more.
    virtual qreal leadingPadding() const { return 0.0; }
    virtual qreal trailingPadding() const { return 0.0; }
    virtual qreal topMargin() const { return 0.0; }
    virtual qreal bottomMargin() const { return 0.0; }

    /// Every line, laid out exactly (a long paragraph is laid out whole: prefer the rectangle or
    /// range forms for those).
    QList<TextLineFragment> textLineFragments() const;
    /// The lines meeting a rectangle in the fragment's coordinates (laid out as needed).
    QList<TextLineFragment> textLineFragments(const QRectF &rectInFragment) const;
    /// The lines holding the characters of range (relative to the fragment), laid out as needed.
    QList<TextLineFragment> textLineFragments(CharRange range) const;
    /// The line holding the character index (relative to the fragment); at a soft wrap, upstream
    /// picks the line that ends there.
    TextLineFragment textLineFragment(qsizetype index, bool upstream = false) const;
    /// The line under a point in the fragment's coordinates (nearest line vertically, nearest
    /// block horizontally).
    TextLineFragment textLineFragment(QPointF pointInFragment) const;

    /// Lays out exactly the part of the fragment that meets the rectangle (fragment coordinates).
    void ensureLayout(const QRectF &rectInFragment) const;
    void ensureLayout() const;

    /// The attachments of the paragraph that want a view, in text order.
    QList<TextAttachmentViewProvider> textAttachmentViewProviders() const;
    /// Where an attachment at location (a document location inside this fragment) stands, in
    /// the fragment's coordinates: on its line, at its caret x, with the attachment's size.
    std::optional<QRectF> frameForTextAttachment(TextLocation location) const;

    /// Draws the fragment with its top left at `point`. Only lines meeting `clipInFragment`
    /// (fragment coordinates; null means everything) are drawn.
    virtual void draw(QPainter *painter, QPointF point, const QRectF &clipInFragment = {}) const;

protected:
    /// Draws the lines meeting the clip, each with `drawLine`.
    void drawLines(QPainter *painter, QPointF point, const QRectF &clipInFragment) const;

private:
    friend class TextLayoutManager;
    friend class TextViewportLayoutController;
    friend class TextSelectionNavigation;
    friend class detail::ParagraphLayout;
    TextLayoutManager *m_manager = nullptr;
    mutable std::shared_ptr<TextParagraph> m_element;
    TextRange m_range;
    std::shared_ptr<detail::ParagraphLayout> m_layout;
    /// The paragraph's attachments with their offsets in it, gathered on first use and dropped
    /// by every edit of the paragraph's attributes (an edit of its text gives a new fragment;
    /// edits before it only move it).
    mutable std::optional<std::vector<std::pair<TextAttachmentPtr, qsizetype>>> m_attachments;
};

using TextLayoutFragmentPtr = std::shared_ptr<TextLayoutFragment>;

} // namespace textkit
