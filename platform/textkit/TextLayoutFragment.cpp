/*
 * Turns questions about laid-out text into calls on a block's Qt layout, on the document text in
 * the content storage and on positions kept by the layout manager. A line is a value carrying its
 * own offsets, with which it converts between document, paragraph and block indexes before it
 * calls Qt. A fragment holds little geometry itself: it forwards to its paragraph layout, which
 * may lay out blocks on demand even from const methods. The manager fills in its pointer and the
 * layout after construction; without them, queries fall back to empty or stored values.
 */
#include "platform/textkit/TextLayoutFragment.h"

#include "platform/textkit/CharacterBoundaries.h"
#include "platform/textkit/ParagraphLayout.h"
#include "platform/textkit/TextLayoutManager.h"

#include <QPainter>

namespace textkit {

// ---- TextLineFragment ------------------------------------------------------------------------

AttributedString TextLineFragment::attributedString() const
{
    // The shared element answers first. A line without one copies the whole paragraph out of the
    // storage, from the start and length recorded in the line.
    if (m_element)
        return m_element->attributedString();
    if (!m_manager || !m_manager->textContentManager())
        return {};
    return m_manager->textContentManager()->textStorage().attributedSubstring(
        {m_paragraphStart, m_paragraphLength});
}

QVariant TextLineFragment::attribute(const QString &key, qsizetype index) const
{
    // The index counts from the paragraph's start: in a paragraph at 100 with 20 characters, index
    // 5 reads document offset 105, and index 20 already gives an invalid QVariant.
    if (!m_manager || !m_manager->textContentManager() || index < 0 || index >= m_paragraphLength)
        return {};
    return m_manager->textContentManager()->textStorage().attribute(key, m_paragraphStart + index);
}

QString TextLineFragment::substring(CharRange range) const
{
    if (!m_manager || !m_manager->textContentManager())
        return {};
    // The end is clamped against the clamped start, so the length cannot go negative. In a
    // paragraph of 10 characters, 8 to 15 becomes 8 to 10, and a range starting at 12 becomes
    // empty.
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, m_paragraphLength);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, m_paragraphLength);
    return m_manager->textContentManager()->string().mid(m_paragraphStart + from, to - from);
}

QPointF TextLineFragment::locationForCharacterAtIndex(qsizetype index) const
{
    if (!m_block || !m_block->layout)
        return {0.0, 0.0};
    const QTextLine line = m_block->layout->lineAt(m_lineIndex);
    // Qt counts cursor positions from the start of the block's text. In a block starting at 4096,
    // index 4100 becomes cursor 4; an index outside the block sticks to its nearer end.
    const qsizetype rel = std::clamp<qsizetype>(index - m_blockStart, 0, m_block->length);
    return {line.cursorToX(int(rel)) - m_layoutX, 0.0};
}

qsizetype TextLineFragment::characterIndexForPoint(QPointF point) const
{
    // The extra line has no block and a single caret position, which is where its empty range
    // stands.
    if (!m_block || !m_block->layout)
        return m_characterRange.location;
    const QTextLine line = m_block->layout->lineAt(m_lineIndex);
    // Characters as the document has them, while it holds the text laid out; else as the
    // layout's text alone has them.
    const QString &laidOut = m_block->layout->text();
    const TextContentStorage *content = m_manager ? m_manager->textContentManager() : nullptr;
    const qsizetype blockStart = m_paragraphStart + m_blockStart;
    // A line can outlive an edit, so the stored text is compared with the text that was laid out.
    // Only on a match are character boundaries sought in the document, where the text around the
    // block is visible too.
    const bool current =
        content && QStringView(content->string()).mid(blockStart, laidOut.size()) == laidOut;
    const QStringView text = current ? QStringView(content->string()) : QStringView(laidOut);
    const qsizetype start = current ? blockStart : 0;
    // In the fallback the block's text begins at 0, so the paragraph's start lies before it, at a
    // negative index.
    const qsizetype paragraph = current ? m_paragraphStart : -m_blockStart;
    detail::CharacterBoundaries characters(
        text, [start](qsizetype) { return start; }, [paragraph](qsizetype) { return paragraph; });
    characters.setKnownBoundary(start);
    // The point is relative to the line's left edge, and m_layoutX moves it into the block
    // layout's coordinates. The cursor that comes back counts from the block, so the block's start
    // is added to make it a paragraph index.
    return m_blockStart + detail::cursorAtX(line, point.x() + m_layoutX, characters, start);
}

void TextLineFragment::draw(QPainter *painter, QPointF point) const
{
    if (!m_block || !m_block->layout || !painter)
        return;
    const QTextLine line = m_block->layout->lineAt(m_lineIndex);
    // QTextLayout draws from the block's origin, so the line's place in the block is taken off. A
    // line whose top is at 40 in its block, drawn at y 100, puts that origin at 60.
    const QPointF at = point - QPointF(m_layoutX, m_layoutTop);
    QList<QTextLayout::FormatRange> overlays;
    // Rendering attributes are read at drawing time, so changing them needs a repaint but no new
    // layout.
    if (m_manager)
        overlays = m_manager->renderingFormats(m_paragraphStart + m_blockStart, m_block->length);
    // The clip makes QTextLayout skip the lines below this one, but it still draws the line
    // just above, unclipped: drawn by its own call too, that line would show twice (darker).
    // The painter's clip keeps it out; this line's glyphs may still reach below its box.
    const QRectF clip(at.x() - 1.0e6, at.y() + line.y() + 0.25, 2.0e6,
                      std::max(0.5, line.height() - 0.5));
    painter->save();
    painter->setClipRect(QRectF(clip.x(), at.y() + line.y(), clip.width(), 2.0 * line.height()),
                         Qt::IntersectClip);
    m_block->layout->draw(painter, at, overlays, clip);
    painter->restore();
}

// ---- TextLayoutFragment ----------------------------------------------------------------------

TextLayoutFragment::TextLayoutFragment(std::shared_ptr<TextParagraph> element, TextRange range)
    : m_element(std::move(element)), m_range(range)
{
}

TextLayoutFragment::~TextLayoutFragment() = default;

TextRange TextLayoutFragment::rangeInElement() const
{
    // The layout's start follows edits made earlier in the document, while m_range keeps the value
    // it was given. The stored range serves only while there is no layout.
    if (!m_layout)
        return m_range;
    return TextRange::fromOffsets(m_layout->start(), m_layout->start() + m_layout->length());
}

std::shared_ptr<TextParagraph> TextLayoutFragment::textElement() const
{
    // An edit before this paragraph moves it without touching its element, so the element's range
    // is brought up to date here, when somebody asks for it.
    if (m_element && m_layout) {
        const TextRange r = rangeInElement();
        if (m_element->elementRange() != r)
            m_element->setElementRange(r);
    }
    return m_element;
}

QRectF TextLayoutFragment::layoutFragmentFrame() const
{
    if (!m_layout || !m_manager)
        return {};
    // The top is a sum over the paragraphs above, so it changes whenever one of them gets a new
    // height. Ask for the frame again after layout instead of keeping it.
    return QRectF(0.0, m_manager->fragmentTop(m_layout->index()), m_layout->width(),
                  m_layout->height());
}

QRectF TextLayoutFragment::renderingSurfaceBounds() const
{
    const QRectF frame = layoutFragmentFrame();
    return QRectF(0.0, 0.0, frame.width(), frame.height());
}

TextLayoutFragment::State TextLayoutFragment::state() const
{
    if (!m_layout)
        return State::None;
    if (m_layout->allExact())
        return State::LayoutAvailable;
    // One exact block is enough to count as calculated. So is a paragraph whose blocks have all
    // been measured, even if they are not laid out at the moment.
    return m_layout->exactBlockCount() > 0 || m_layout->allMeasured() ? State::CalculatedUsageBounds
                                                                      : State::EstimatedUsageBounds;
}

QList<TextLineFragment> TextLayoutFragment::textLineFragments() const
{
    if (!m_layout)
        return {};
    m_layout->ensureAll();
    return m_layout->linesInChars(0, m_layout->length());
}

QList<TextLineFragment> TextLayoutFragment::textLineFragments(const QRectF &rectInFragment) const
{
    return m_layout ? m_layout->linesInRect(rectInFragment) : QList<TextLineFragment>();
}

QList<TextLineFragment> TextLayoutFragment::textLineFragments(CharRange range) const
{
    return m_layout ? m_layout->linesInChars(range.location, range.end())
                    : QList<TextLineFragment>();
}

TextLineFragment TextLayoutFragment::textLineFragment(qsizetype index, bool upstream) const
{
    return m_layout ? m_layout->lineAt(index, upstream) : TextLineFragment();
}

TextLineFragment TextLayoutFragment::textLineFragment(QPointF pointInFragment) const
{
    return m_layout ? m_layout->lineAtPoint(pointInFragment) : TextLineFragment();
}

void TextLayoutFragment::ensureLayout(const QRectF &rectInFragment) const
{
    if (m_layout)
        m_layout->ensureRect(rectInFragment);
}

void TextLayoutFragment::ensureLayout() const
{
    if (m_layout)
        m_layout->ensureAll();
}

QList<TextAttachmentViewProvider> TextLayoutFragment::textAttachmentViewProviders() const
{
    QList<TextAttachmentViewProvider> out;
    if (!m_manager || !m_manager->textContentManager() || !m_layout)
        return out;
    const TextRange r = rangeInElement();
    if (!m_attachments) {
        // Reading the runs of a long, richly attributed paragraph is costly; every viewport pass
        // asks again, so the answer is kept for the fragment's life.
        m_attachments.emplace();
        m_manager->textContentManager()->textStorage().enumerateAttribute(
            Attr::Attachment, {r.location.offset, r.length()}, false,
            [&](const QVariant &v, CharRange run) {
                // A run may cover several characters, and each gets an entry of its own. With the
                // paragraph at 50, a run of two characters at 53 is stored as offsets 3 and 4,
                // which stay right when the paragraph moves.
                if (v.canConvert<TextAttachmentPtr>()) {
                    // Null attachments are left out because the loop below dereferences every
                    // entry.
                    if (const auto attachment = v.value<TextAttachmentPtr>())
                        for (qsizetype i = run.location; i < run.end(); ++i)
                            m_attachments->emplace_back(attachment, i - r.location.offset);
                }
                return true;
            });
    }
    // Whether a view is wanted is the attachment's own state, asked each time.
    for (const auto &[attachment, offset] : *m_attachments)
        if (attachment->hasView())
            out.append({attachment, TextLocation(r.location.offset + offset)});
    return out;
}

std::optional<QRectF> TextLayoutFragment::frameForTextAttachment(TextLocation location) const
{
    if (!m_layout || !rangeInElement().contains(location))
        return std::nullopt;
    const auto attachment = m_manager->textContentManager()
                                ->textStorage()
                                .attribute(Attr::Attachment, location.offset)
                                .value<TextAttachmentPtr>();
    if (!attachment)
        return std::nullopt;
    qreal baseline = 0;
    const QRectF caret = m_layout->caretRect(location.offset - m_layout->start(), false, &baseline);
    const QSizeF size = attachment->size();
    // The attachment stands on the baseline. With the baseline 12 below the caret's top, a height
    // of 8 starts 4 below that top; a height above 12 starts at the top and reaches below the
    // baseline instead.
    return QRectF(caret.x(), caret.top() + std::max<qreal>(0.0, baseline - size.height()),
                  size.width(), size.height());
}

void TextLayoutFragment::draw(QPainter *painter, QPointF point, const QRectF &clipInFragment) const
{
    if (m_layout && painter)
        m_layout->draw(painter, point, clipInFragment);
}

void TextLayoutFragment::drawLines(QPainter *painter, QPointF point,
                                   const QRectF &clipInFragment) const
{
    if (!m_layout || !painter)
        return;
    // A null rectangle stands for the whole fragment, so it is replaced before it is used to
    // choose lines.
    const QRectF area = clipInFragment.isNull() ? renderingSurfaceBounds() : clipInFragment;
    for (const TextLineFragment &line : m_layout->linesInRect(area))
        line.draw(painter, point + line.typographicBounds().topLeft());
}

} // namespace textkit
