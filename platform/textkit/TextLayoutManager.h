#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextContainer.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextLayoutFragment.h"
#include "platform/textkit/TextRange.h"
#include "platform/textkit/TextSelection.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace textkit {

class TextSelectionNavigation;
class TextViewportLayoutController;
namespace detail {
class FragmentIndex;
class ParagraphLayout;
struct LayoutBlock;
struct LayoutConfig;
} // namespace detail

/// Makes the layout fragment of each paragraph (the stand-in for the layout manager delegate's
/// `textLayoutFragmentForLocation:inTextElement:`).
class TextLayoutManagerDelegate
{
public:
    virtual ~TextLayoutManagerDelegate();
    /// A fragment for the paragraph; none falls back to a plain TextLayoutFragment.
    virtual TextLayoutFragmentPtr
    textLayoutFragment(TextLayoutManager &manager, TextLocation location,
                       const std::shared_ptr<TextParagraph> &element) = 0;
};

enum class TextSegmentType
{
    Standard = 0,
    Selection = 1,
    Highlight = 2
};
enum class TextSegmentOption : unsigned
{
    None = 0,
    RangeNotRequired = 1,
    MiddleFragmentsExcluded = 2,
    HeadSegmentExtended = 4,
    TailSegmentExtended = 8,
    UpstreamAffinity = 16
};
Q_DECLARE_FLAGS(TextSegmentOptions, TextSegmentOption)

/// Lays out the paragraphs of a content storage (the stand-in for NSTextLayoutManager): one
/// layout fragment per paragraph, fragments and blocks laid out lazily, frames found by y
/// through a height index in O(log n). Holds the selections, which follow edits.
class TextLayoutManager : public QObject
{
    Q_OBJECT
public:
    explicit TextLayoutManager(QObject *parent = nullptr);
    ~TextLayoutManager() override;

    // Wiring.
    TextContentStorage *textContentManager() const noexcept { return m_content.data(); }
    TextContainer *textContainer() const noexcept { return m_container.data(); }
    void setTextContainer(TextContainer *container);
    TextLayoutManagerDelegate *delegate() const noexcept { return m_delegate; }
    void setDelegate(TextLayoutManagerDelegate *delegate);
    /// The font of text without a font attribute.
    QFont defaultFont() const { return m_defaultFont; }
    void setDefaultFont(const QFont &font);
    /// Paragraphs longer than this are cut into blocks (tests lower it).
    qsizetype blockThreshold() const noexcept { return m_blockThreshold; }
    void setBlockThreshold(qsizetype length);
    /// How many characters stay laid out, at most, besides what the last viewport pass used:
    /// layouts used longest ago are let go past it, their sizes kept (tests lower it).
    qsizetype layoutCacheLimit() const noexcept { return m_layoutCacheLimit; }
    void setLayoutCacheLimit(qsizetype characters);

    TextRange documentRange() const;
    /// The content manager's location arithmetic, for callers that hold only the layout manager.
    std::optional<TextLocation> location(TextLocation from, qsizetype offset) const;
    qsizetype offset(TextLocation from, TextLocation to) const noexcept
    {
        return to.offset - from.offset;
    }

    // Selections.
    virtual QList<TextSelection> textSelections() const { return m_selections; }
    virtual void setTextSelections(const QList<TextSelection> &selections);
    TextSelectionNavigation &textSelectionNavigation();
    TextViewportLayoutController &textViewportLayoutController();

    // Fragments.
    TextLayoutFragmentPtr textLayoutFragment(TextLocation location);
    /// The fragment whose frame holds y (the nearest one above or below outside the document).
    TextLayoutFragmentPtr textLayoutFragment(QPointF position);
    /// Enumerates fragments from the one holding `from` (none: the start, or the end with
    /// Reverse). EnsuresLayout lays out the fragments handed out exactly when they are small and
    /// keeps estimated frames for long ones; EnsuresExtraLineFragment includes the extra line.
    /// Returns the location where the enumeration stopped.
    std::optional<TextLocation>
    enumerateTextLayoutFragments(std::optional<TextLocation> from, EnumerationOptions options,
                                 const std::function<bool(const TextLayoutFragmentPtr &)> &fn);
    /// Gives the fragments over the range frames (estimated where long); what is drawn or
    /// measured is laid out exactly when asked.
    void ensureLayout(const TextRange &range);
    /// Lays out exactly whatever meets the rectangle (container coordinates).
    void ensureLayout(const QRectF &rect);
    void invalidateLayout(const TextRange &range);
    void invalidateLayout();

    /// The bounds of the laid-out text: x 0, width the widest line, height the estimated total.
    virtual QRectF usageBoundsForTextContainer() const;
    TextLayoutOrientation textLayoutOrientation(TextLocation) const
    {
        return TextLayoutOrientation::Horizontal;
    }
    ParagraphStyle::WritingDirection baseWritingDirection(TextLocation location) const;

    // Rendering attributes: an overlay of attributes that does not belong to the text.
    void addRenderingAttribute(const QString &key, const QVariant &value, const TextRange &range);
    void setRenderingAttributes(const Attributes &attributes, const TextRange &range);
    void removeRenderingAttribute(const QString &key, const TextRange &range);
    Attributes renderingAttributes(TextLocation location,
                                   TextRange *effectiveRange = nullptr) const;
    /// fn(manager, attributes, range) per run with at least one attribute, forwards or backwards
    /// from location, until fn returns false.
    void enumerateRenderingAttributes(
        TextLocation from, bool reverse,
        const std::function<bool(TextLayoutManager &, const Attributes &, const TextRange &)> &fn);

    // Segments and hit-testing.
    /// fn(segmentRange, frame, baselinePosition, container) for every segment: one rectangle per
    /// visual run of every line the range crosses. An empty range gives a zero-width caret
    /// rectangle. fn returns whether to go on.
    void enumerateTextSegments(
        const TextRange &range, TextSegmentType type, TextSegmentOptions options,
        const std::function<bool(std::optional<TextRange>, QRectF, qreal, TextContainer *)> &fn);
    /// The document range of the line under the point (container coordinates).
    std::optional<TextRange> lineFragmentRange(QPointF point, TextLocation containerLocation);
    /// fn(x, location, leadingEdge) for every caret position of the line holding location, in
    /// visual order from the left, both edges of each. fn returns whether to go on.
    void
    enumerateCaretOffsetsInLineFragment(TextLocation location,
                                        const std::function<bool(qreal, TextLocation, bool)> &fn);
    /// The caret location nearest to the point (container coordinates); none in an empty document
    /// is the document start.
    TextLocation caretLocation(QPointF point);
    /// The caret rectangle at location (container coordinates).
    std::optional<QRectF> caretRect(TextLocation location, bool upstream = false);

    /// The fragments of the layout, in order (for tests and the benchmark).
    qsizetype fragmentCount() const;
    /// How many blocks are laid out exactly (for tests and the benchmark).
    qsizetype laidOutBlockCount() const;
    /// How many paragraphs have a fragment at the moment (for tests).
    qsizetype madeFragmentCount() const;

Q_SIGNALS:
    /// After `setTextSelections` and after an edit moved the selections.
    void textSelectionsChanged();
    void usageBoundsChanged();
    /// Layout changed in a way that needs a redraw (edit, invalidation, container change).
    void layoutInvalidated();

protected:
    /// Replaces the stored selections without any notification (edits use it).
    void setTextSelectionsSilently(QList<TextSelection> selections)
    {
        m_selections = std::move(selections);
    }

private:
    friend class TextContentStorage;
    friend class TextLayoutFragment;
    friend class TextLineFragment;
    friend class TextSelectionNavigation;
    friend class TextViewportLayoutController;
    friend class detail::ParagraphLayout;
    void attach(TextContentStorage *content);
    /// Lets go of @p content; does nothing when the manager lays out another one.
    void detach(TextContentStorage *content);
    void processEdit(const TextEdit &edit);
    /// Keeps the layouts used last, as many as the cache limit allows, and lets go of the others;
    /// paragraphs left without any layout, and held by nobody else, lose their fragment too.
    void trimLayoutCache();
    void noteLaidOut(std::weak_ptr<detail::ParagraphLayout> paragraph,
                     std::weak_ptr<detail::LayoutBlock> block);
    /// A paragraph without a fragment whose size was measured goes back to an estimate.
    void forgetMeasuredSize(qsizetype paragraph, qsizetype count);
    void rebuildFragments();
    TextLayoutFragmentPtr makeFragment(qsizetype paragraph);
    TextLayoutFragmentPtr wrapLayout(qsizetype paragraph,
                                     std::shared_ptr<detail::ParagraphLayout> layout);
    std::pair<double, double> estimatedSize(qsizetype paragraph, qsizetype count);
    TextLayoutFragmentPtr fragmentAt(qsizetype paragraph);
    qreal fragmentTop(qsizetype paragraph) const;
    qsizetype paragraphAtY(qreal y) const;
    void fragmentSizeChanged(const detail::ParagraphLayout &layout);
    void containerChanged();
    const detail::LayoutConfig &layoutConfig();
    QList<QTextLayout::FormatRange> renderingFormats(qsizetype start, qsizetype length) const;
    detail::ParagraphLayout &paragraphLayout(qsizetype paragraph);
    std::shared_ptr<TextParagraph> paragraphElement(qsizetype paragraph) const;

    QPointer<TextContentStorage> m_content;
    QPointer<TextContainer> m_container;
    TextLayoutManagerDelegate *m_delegate = nullptr;
    QFont m_defaultFont;
    qsizetype m_blockThreshold = 8192;
    qsizetype m_layoutCacheLimit = 256 * 1024;
    /// Counts viewport passes: what a pass used carries its number.
    quint64 m_layoutClock = 1;
    QList<TextSelection> m_selections;
    std::unique_ptr<TextSelectionNavigation> m_navigation;
    std::unique_ptr<TextViewportLayoutController> m_viewport;
    std::unique_ptr<detail::FragmentIndex> m_index;
    AttributeRuns m_rendering;
    std::unique_ptr<detail::LayoutConfig> m_config;
};

} // namespace textkit

Q_DECLARE_OPERATORS_FOR_FLAGS(textkit::TextSegmentOptions)
