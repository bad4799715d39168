/*
 * Maps the paragraphs of a document to layout fragments made only on request, while an index holds
 * a height and width for every paragraph, so that positions and the total size are available at
 * once. The sizes begin as estimates and are replaced as paragraphs report real ones. Geometry
 * queries find the paragraph through the sums of the heights, then put a paragraph-relative
 * question to its ParagraphLayout. processEdit() has to run after the content has changed, because
 * it reads the new paragraphs from the content while the index still describes the old ones.
 * trimLayoutCache() later releases the blocks unused for longest.
 */
#include "platform/textkit/TextLayoutManager.h"

#include "platform/textkit/FenwickTree.h"
#include "platform/textkit/ParagraphLayout.h"
#include "platform/textkit/TextSelectionNavigation.h"
#include "platform/textkit/TextViewportLayoutController.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <tuple>

namespace textkit {

namespace detail {

/// Per paragraph: its fragment (made on first use) and its height and width, estimated until
/// the fragment is laid out.
class FragmentIndex
{
public:
    // This list, heights, widths and measured run in parallel, one entry per paragraph in document
    // order, so a change in the paragraph count has to resize all four. A null entry means the
    // paragraph has no fragment at the moment.
    std::vector<TextLayoutFragmentPtr> fragments;
    /// The indexes of the fragments made so far: an edit moves those after it, however many
    /// paragraphs there are.
    std::set<qsizetype> made;
    // Keeps sums over the heights, so a paragraph's top need not be stored: one changed height
    // moves all the paragraphs below it without touching their entries.
    FenwickTree heights;
    std::vector<double> widths;
    /// Per paragraph without a fragment: whether its height and width in the index are those
    /// its layout had (its fragment was let go), not an estimate.
    std::vector<bool> measured;
    /// The blocks laid out, in the order they were; each with the clock when it was queued.
    struct Cached
    {
        // Weak pointers, so that waiting in the queue keeps neither the block nor its paragraph
        // alive. The next trim drops entries whose target has gone.
        std::weak_ptr<ParagraphLayout> paragraph;
        std::weak_ptr<LayoutBlock> block;
        quint64 queued = 0;
    };
    std::deque<Cached> cache;
    // The greatest entry of widths, to be relied on only while maxDirty is false.
    double maxWidth = 0.0;
    bool maxDirty = true;

    void setWidth(qsizetype i, double w)
    {
        // Avoids a scan where it can. With a maximum of 300, a width of 350 becomes the new
        // maximum at once. If the paragraph that was 300 wide shrinks to 200, another may still be
        // 300 wide, so the maximum is only marked stale.
        double &slot = widths[size_t(i)];
        if (w >= maxWidth && !maxDirty)
            maxWidth = w;
        else if (slot >= maxWidth)
            maxDirty = true;
        slot = w;
    }
    double widest()
    {
        if (maxDirty) {
            // The scan over all paragraphs waits until the maximum is asked for, so a series of
            // width changes costs one scan at most.
            maxWidth = widths.empty() ? 0.0 : *std::max_element(widths.begin(), widths.end());
            maxDirty = false;
        }
        return maxWidth;
    }
};

FontEstimates measureFont(const QFont &font)
{
    // Measured by laying out a sample the way paragraphs are laid out, not taken from the font's
    // metrics: a laid-out line is ascent + descent + leading rounded up (a negative leading
    // counting as none), and shaped advances can differ from the metrics' (some fixed-pitch
    // fonts by 5%). Either difference, repeated over 100,000 estimated lines or a 4 MB line,
    // puts the end of the text thousands of pixels away from where the scroll range says.
    // The sample is printable ASCII, what code and markup are mostly made of; for a fixed-pitch
    // font its mean advance is the advance itself, whether or not the font calls itself
    // fixed-pitch (some do not).
    static const QString sample = [] {
        QString s;
        // The bound itself is left out, which gives 95 characters, from the space to the tilde.
        for (char16_t c = 0x20; c < 0x7f; ++c)
            s.append(QChar(c));
        return s;
    }();
    QTextLayout layout(sample, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(1.0e6);
    layout.endLayout();
    const QFontMetricsF metrics(font);
    FontEstimates estimates;
    // The font's metrics serve only when the sample gives no usable line; a height of zero would
    // make estimated paragraphs take no room.
    estimates.lineHeight =
        line.isValid() && line.height() > 0 ? line.height() : metrics.lineSpacing();
    // If the 95 sample characters come out 760 wide, the average advance is 8.
    estimates.averageAdvance = line.isValid() && line.naturalTextWidth() > 0
                                   ? line.naturalTextWidth() / double(sample.size())
                                   : metrics.averageCharWidth();
    return estimates;
}

} // namespace detail

using detail::ParagraphLayout;

TextLayoutManagerDelegate::~TextLayoutManagerDelegate() = default;

TextLayoutManager::TextLayoutManager(QObject *parent)
    : QObject(parent), m_index(std::make_unique<detail::FragmentIndex>()),
      m_config(std::make_unique<detail::LayoutConfig>())
{
    // QGuiApplication::font() is asked only when a GUI application exists, so the manager can also
    // be built under a plain QCoreApplication.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_defaultFont = QGuiApplication::font();
    // Generation 0 marks the configuration as stale; layoutConfig() fills it in on first use.
    m_config->generation = 0;
}

TextLayoutManager::~TextLayoutManager()
{
    if (m_content)
        m_content->removeTextLayoutManager(this);
}

void TextLayoutManager::setTextContainer(TextContainer *container)
{
    if (m_container == container)
        return;
    // The old container is disconnected first, otherwise its geometry changes would go on
    // rebuilding this manager's fragments.
    if (m_container)
        disconnect(m_container, nullptr, this, nullptr);
    m_container = container;
    if (m_container)
        connect(m_container, &TextContainer::geometryChanged, this,
                &TextLayoutManager::containerChanged);
    containerChanged();
}

void TextLayoutManager::setDelegate(TextLayoutManagerDelegate *delegate)
{
    m_delegate = delegate;
    // Fragments made from now on come from the new delegate.
    rebuildFragments();
}

void TextLayoutManager::setDefaultFont(const QFont &font)
{
    m_defaultFont = font;
    // A font changes the estimates as well as the layouts, so the configuration has to go stale
    // too; rebuilding the fragments alone would reuse the old line height.
    containerChanged();
}

void TextLayoutManager::setBlockThreshold(qsizetype length)
{
    // Values under 16, zero and negative ones included, are raised to 16. Paragraphs are cut by
    // this threshold, so all fragments are made anew.
    m_blockThreshold = std::max<qsizetype>(length, 16);
    rebuildFragments();
}

void TextLayoutManager::setLayoutCacheLimit(qsizetype characters)
{
    // Nothing is released here; the new limit applies at the next trim. Even a limit of 0 spares
    // the blocks used in the current pass.
    m_layoutCacheLimit = std::max<qsizetype>(characters, 0);
}

TextRange TextLayoutManager::documentRange() const
{
    return m_content ? m_content->documentRange() : TextRange();
}

std::optional<TextLocation> TextLayoutManager::location(TextLocation from, qsizetype offset) const
{
    return m_content ? m_content->location(from, offset) : std::nullopt;
}

void TextLayoutManager::setTextSelections(const QList<TextSelection> &selections)
{
    m_selections = selections;
    Q_EMIT textSelectionsChanged();
}

TextSelectionNavigation &TextLayoutManager::textSelectionNavigation()
{
    if (!m_navigation)
        m_navigation = std::make_unique<TextSelectionNavigation>(*this);
    return *m_navigation;
}

TextViewportLayoutController &TextLayoutManager::textViewportLayoutController()
{
    if (!m_viewport)
        m_viewport = std::make_unique<TextViewportLayoutController>(*this);
    return *m_viewport;
}

// ---- Configuration ---------------------------------------------------------------------------

const detail::LayoutConfig &TextLayoutManager::layoutConfig()
{
    // The font is measured by laying out a sample, so the configuration is worked out once and
    // kept until containerChanged() marks it stale.
    if (m_config->generation == 0) {
        // The counter is incremented before use, so the first filled configuration gets 1 and is
        // not mistaken for the stale mark 0.
        static int generations = 0;
        detail::LayoutConfig c;
        c.generation = ++generations;
        c.font = m_defaultFont;
        // Without a container the text does not wrap, yet the numbers below are still needed: the
        // default width and a padding of 5 stand in, and the line width is that width less 10.
        c.wraps = m_container && m_container->wrapsLines();
        c.containerWidth =
            m_container ? m_container->size().width() : TextContainer::DefaultSize.width();
        c.padding = m_container ? m_container->lineFragmentPadding() : 5.0;
        c.lineWidth = m_container ? m_container->lineWidth() : c.containerWidth - 2 * c.padding;
        const detail::FontEstimates estimates = detail::measureFont(c.font);
        c.lineAdvance = estimates.lineHeight;
        c.averageAdvance = estimates.averageAdvance;
        *m_config = c;
    }
    return *m_config;
}

void TextLayoutManager::containerChanged()
{
    // Must come before the rebuild, which estimates every paragraph from the configuration and
    // would otherwise use the old one.
    m_config->generation = 0;
    rebuildFragments();
}

void TextLayoutManager::invalidateLayout()
{
    containerChanged();
}

// ---- Attachment to the content ---------------------------------------------------------------

void TextLayoutManager::attach(TextContentStorage *content)
{
    m_content = content;
    // Rendering attributes are addressed by document offset, so their runs must cover exactly the
    // content's length. Those set for an earlier content are dropped.
    m_rendering = AttributeRuns(content ? content->length() : 0);
    rebuildFragments();
}

void TextLayoutManager::detach(TextContentStorage *content)
{
    // Only the content the manager lays out may let it go.
    if (m_content != content)
        return;
    m_content = nullptr;
    m_index->fragments.clear();
    m_index->made.clear();
    m_index->heights.assign({});
    m_index->widths.clear();
    m_index->measured.clear();
    m_index->cache.clear();
    // maxWidth still holds the old number; once it is marked stale, widest() answers 0 for the
    // empty list.
    m_index->maxDirty = true;
}

void TextLayoutManager::rebuildFragments()
{
    auto &ix = *m_index;
    const qsizetype n = m_content ? m_content->paragraphCount() : 0;
    // Fragments are made again on demand, so the delegate and the cut rules apply anew.
    ix.fragments.assign(size_t(n), nullptr);
    ix.made.clear();
    std::vector<double> heights(static_cast<size_t>(n));
    ix.widths.assign(size_t(n), 0.0);
    ix.measured.assign(size_t(n), false);
    ix.cache.clear();
    for (qsizetype i = 0; i < n; ++i) {
        const auto [h, w] = estimatedSize(i, n);
        heights[size_t(i)] = h;
        ix.widths[size_t(i)] = w;
    }
    // The heights are collected in a vector and handed over together, instead of updating the sums
    // once for each paragraph.
    ix.heights.assign(heights);
    ix.maxDirty = true;
    // The viewport controller has a list of its own with fragments that are now out of date. It is
    // cleared before the signals go out, so that a listener does not come across them.
    if (m_viewport)
        m_viewport->m_fragments.clear();
    Q_EMIT layoutInvalidated();
    Q_EMIT usageBoundsChanged();
}

TextLayoutFragmentPtr TextLayoutManager::makeFragment(qsizetype paragraph)
{
    auto layout = std::make_shared<ParagraphLayout>(*this, paragraph);
    auto &ix = *m_index;
    if (ix.measured[size_t(paragraph)]) {
        // Laid out before and let go: the paragraph keeps the size it had, so nothing moves.
        layout->adoptMeasuredSize(ix.heights.value(paragraph), ix.widths[size_t(paragraph)]);
        ix.measured[size_t(paragraph)] = false;
    }
    // wrapLayout() writes the layout's size into the index, so a kept size has to be adopted
    // before this call, or an estimate would overwrite it.
    return wrapLayout(paragraph, std::move(layout));
}

TextLayoutFragmentPtr TextLayoutManager::wrapLayout(qsizetype paragraph,
                                                    std::shared_ptr<detail::ParagraphLayout> layout)
{
    // Every fragment comes from the delegate, for a fresh paragraph element; the layout inside
    // may be carried over from the fragment it replaces.
    auto element = m_content->paragraph(paragraph);
    const TextRange range = *element->elementRange();
    TextLayoutFragmentPtr fragment;
    if (m_delegate)
        fragment = m_delegate->textLayoutFragment(*this, range.location, element);
    // The delegate may return null to decline, and the plain class is used then.
    if (!fragment)
        fragment = std::make_shared<TextLayoutFragment>(element, range);
    // These members are set here and not left to the constructor, so a subclass from the delegate
    // is tied to the same manager, layout and element as a plain fragment.
    fragment->m_manager = this;
    fragment->m_layout = layout;
    fragment->m_element = element;
    fragment->m_range = range;
    fragment->m_attachments.reset();
    // Stored before the size is reported below. That report can emit a signal, and a listener
    // asking for this paragraph should find this fragment, not cause a second one to be made.
    m_index->fragments[size_t(paragraph)] = fragment;
    m_index->made.insert(paragraph);
    fragmentSizeChanged(*layout);
    return fragment;
}

TextLayoutFragmentPtr TextLayoutManager::fragmentAt(qsizetype paragraph)
{
    if (!m_content || paragraph < 0 || paragraph >= qsizetype(m_index->fragments.size()))
        return nullptr;
    auto &slot = m_index->fragments[size_t(paragraph)];
    return slot ? slot : makeFragment(paragraph);
}

detail::ParagraphLayout &TextLayoutManager::paragraphLayout(qsizetype paragraph)
{
    // Needs content and a valid paragraph index: fragmentAt() returns null otherwise, and the
    // result is dereferenced at once.
    return *fragmentAt(paragraph)->m_layout;
}

std::shared_ptr<TextParagraph> TextLayoutManager::paragraphElement(qsizetype paragraph) const
{
    // Unlike fragmentAt(), this makes nothing, so a paragraph without a fragment gives null.
    if (paragraph < 0 || paragraph >= qsizetype(m_index->fragments.size()) ||
        !m_index->fragments[size_t(paragraph)])
        return nullptr;
    return m_index->fragments[size_t(paragraph)]->textElement();
}

std::pair<double, double> TextLayoutManager::estimatedSize(qsizetype paragraph, qsizetype count)
{
    // Length times the average advance: exact for a fixed-pitch font without tabs.
    const auto &c = layoutConfig();
    const qsizetype len = m_content->paragraphContentRange(paragraph).length();
    const double w = double(len) * c.averageAdvance;
    // As the paragraph's layout will estimate it: whole lines unless it is cut into blocks.
    const double share = w / std::max(1.0, c.lineWidth);
    const bool oneBlock = len <= std::max<qsizetype>(m_blockThreshold, 16);
    // With wrapping, 250 characters at an advance of 8 are 2000 wide; on lines of 600 that is a
    // share of 3.33, so a paragraph in one block counts 4 lines, 80 high at 20 each. A paragraph
    // cut into blocks keeps the 3.33. An empty paragraph still counts one line, and the lower
    // bound of 1 on the line width prevents a division by zero.
    double h = c.wraps ? std::max(1.0, oneBlock ? std::ceil(share) : share) * c.lineAdvance
                       : c.lineAdvance;
    // A range longer than its content range has a terminator. In the last paragraph that break
    // opens the extra empty line, which needs its own height.
    if (paragraph == count - 1 && m_content->paragraphRange(paragraph).length() > len)
        h += c.lineAdvance;
    // Wrapped paragraphs count as wide as the container. Unwrapped ones take the text plus the
    // padding at both ends: 2000 of text with a padding of 5 makes 2010.
    return {h, c.wraps ? c.containerWidth : 2 * c.padding + w};
}

qreal TextLayoutManager::fragmentTop(qsizetype paragraph) const
{
    // Adds up the heights before this paragraph: heights of 20, 40 and 20 put paragraph 2 at 60.
    return m_index->heights.prefix(paragraph);
}

qsizetype TextLayoutManager::paragraphAtY(qreal y) const
{
    // The callers here either compare y with the total height first or bound the index that comes
    // back; new callers need to do the same.
    return m_index->heights.find(y);
}

void TextLayoutManager::fragmentSizeChanged(const detail::ParagraphLayout &layout)
{
    const qsizetype i = layout.index();
    // A layout can still be held by somebody after the index was cleared or became shorter, so a
    // report for an index that no longer exists is ignored.
    if (i < 0 || i >= m_index->heights.size())
        return;
    auto &l = const_cast<detail::ParagraphLayout &>(layout);
    const double before = m_index->heights.value(i);
    const double widthBefore = m_index->widths[size_t(i)];
    const double h = l.height();
    const double w = l.width();
    m_index->heights.set(i, h);
    // Goes through setWidth() because writing to widths directly could leave the cached maximum
    // wrong.
    m_index->setWidth(i, w);
    if (before != h || widthBefore != w)
        Q_EMIT usageBoundsChanged();
}

qsizetype TextLayoutManager::fragmentCount() const
{
    return qsizetype(m_index->fragments.size());
}

qsizetype TextLayoutManager::madeFragmentCount() const
{
    return qsizetype(m_index->made.size());
}

void TextLayoutManager::noteLaidOut(std::weak_ptr<detail::ParagraphLayout> paragraph,
                                    std::weak_ptr<detail::LayoutBlock> block)
{
    // The clock value lets trimLayoutCache() tell whether the block has been used again since it
    // was queued.
    m_index->cache.push_back({std::move(paragraph), std::move(block), m_layoutClock});
}

void TextLayoutManager::trimLayoutCache()
{
    auto &ix = *m_index;
    // What is still laid out, and how much of it.
    qsizetype characters = 0;
    std::deque<detail::FragmentIndex::Cached> live;
    for (auto &entry : ix.cache) {
        const auto block = entry.block.lock();
        // Blocks that are gone or no longer exact leave the queue here, so the character count
        // covers only blocks that are still laid out.
        if (block && block->exact && !entry.paragraph.expired()) {
            characters += block->length;
            live.push_back(std::move(entry));
        }
    }
    ix.cache = std::move(live);
    // Oldest first; one used again since it was queued goes to the back once. What the pass
    // just used stays whatever the limit.
    for (qsizetype round = qsizetype(ix.cache.size());
         characters > m_layoutCacheLimit && round > 0 && !ix.cache.empty(); --round) {
        // round starts at the queue's length, so an entry put back is not looked at twice in one
        // pass, and the loop ends even when every block is in use.
        detail::FragmentIndex::Cached entry = std::move(ix.cache.front());
        ix.cache.pop_front();
        const auto block = entry.block.lock();
        const auto paragraph = entry.paragraph.lock();
        if (!block || !paragraph || !block->exact)
            continue;
        // A block queued at clock 5 and last used at 8 goes back with 8 as its new time. If it is
        // not used again, a later trim can release it once the clock has passed 8.
        if (block->lastUse > entry.queued || block->lastUse >= m_layoutClock) {
            entry.queued = block->lastUse;
            ix.cache.push_back(std::move(entry));
            continue;
        }
        if (!paragraph->release(block))
            continue;
        characters -= block->length;
        const qsizetype i = paragraph->index();
        // The paragraph may have been replaced since the block was queued. Only the layout the
        // index holds at this position now may give up the fragment there.
        if (i < 0 || i >= qsizetype(ix.fragments.size()) || !ix.fragments[size_t(i)] ||
            ix.fragments[size_t(i)]->m_layout != paragraph)
            continue;
        // A paragraph of one block, laid out no more and held by nobody else, lets its fragment
        // go too; the index keeps its size.
        if (paragraph->blockCount() == 1 && paragraph->allMeasured() &&
            ix.fragments[size_t(i)].use_count() == 1 && paragraph.use_count() <= 2) {
            // The counts just tested mean that only the index holds the fragment, and that only
            // the fragment and the local pointer hold the layout, so no caller is left with a
            // detached fragment.
            ix.fragments[size_t(i)] = nullptr;
            ix.made.erase(i);
            // Tells makeFragment() to adopt the size left in the index, so the paragraph comes
            // back without moving the text below it.
            ix.measured[size_t(i)] = true;
        }
    }
}

void TextLayoutManager::forgetMeasuredSize(qsizetype paragraph, qsizetype count)
{
    auto &ix = *m_index;
    for (qsizetype i = paragraph; i < qsizetype(ix.measured.size()) && i < paragraph + count; ++i) {
        // Only paragraphs without a fragment carry this mark. One that has a fragment gets its
        // size from its layout and is left alone.
        if (!ix.measured[size_t(i)])
            continue;
        ix.measured[size_t(i)] = false;
        const auto [h, w] = estimatedSize(i, qsizetype(ix.fragments.size()));
        ix.heights.set(i, h);
        ix.setWidth(i, w);
    }
}

qsizetype TextLayoutManager::laidOutBlockCount() const
{
    qsizetype n = 0;
    for (const auto &f : m_index->fragments)
        if (f)
            n += f->m_layout->exactBlockCount();
    return n;
}

// ---- Edits -----------------------------------------------------------------------------------

void TextLayoutManager::processEdit(const TextEdit &edit)
{
    if (!m_content)
        return;
    auto &ix = *m_index;
    // Attribute edits are handled as leaving text and paragraph count alone, so fragments, offsets
    // and selections stay and only the touched characters are invalidated.
    if (edit.attributesOnly) {
        // Fonts may have changed: a size measured before is not known any more.
        forgetMeasuredSize(edit.firstParagraph, edit.oldParagraphCount);
        for (qsizetype i = edit.firstParagraph; i < edit.firstParagraph + edit.oldParagraphCount;
             ++i) {
            if (i < qsizetype(ix.fragments.size()) && ix.fragments[size_t(i)]) {
                // The paragraph's text (attributes) changed: hand out a fresh element.
                ix.fragments[size_t(i)]->m_element = m_content->paragraph(i);
                ix.fragments[size_t(i)]->m_attachments.reset();
                auto &l = *ix.fragments[size_t(i)]->m_layout;
                // The offsets become relative to each paragraph: an edit of 10 characters at 130
                // covers 30 to 40 in a paragraph starting at 100. In later paragraphs of the same
                // edit the first value can be negative.
                l.invalidate(edit.location - l.start(),
                             edit.location + edit.removedLength - l.start());
            }
        }
        Q_EMIT layoutInvalidated();
        return;
    }

    // Selections follow the edit.
    QList<TextSelection> moved;
    for (TextSelection s : std::as_const(m_selections)) {
        QList<TextRange> ranges;
        for (const TextRange &r : s.textRanges()) {
            const TextRange nr =
                TextRange::fromOffsets(shiftedOffset(r.location.offset, edit.location,
                                                     edit.removedLength, edit.insertedLength),
                                       shiftedOffset(r.endLocation.offset, edit.location,
                                                     edit.removedLength, edit.insertedLength));
            // After a deletion, ranges that were apart can end up equal, such as two carets in the
            // deleted text; only one is kept. The same goes for whole selections below.
            if (!ranges.contains(nr))
                ranges.append(nr);
        }
        s.setTextRanges(ranges);
        if (!moved.contains(s))
            moved.append(s);
    }
    // Decided here, but the signal waits for the end of the method, when the index matches the new
    // text and listeners can query it.
    const bool selectionsMoved = moved != m_selections;
    m_selections = moved;

    // Keeps the runs as long as the document. Inserted characters start without rendering
    // attributes.
    m_rendering.replace({edit.location, edit.removedLength}, edit.insertedLength, {});

    // Fragments: the touched paragraphs are replaced; a paragraph edited in place keeps its
    // blocks, so only the blocks the edit touched are laid out again.
    qsizetype first = edit.firstParagraph;
    qsizetype oldN = edit.oldParagraphCount;
    qsizetype newN = edit.newParagraphCount;
    // Skips leading paragraphs the edit left as they were. If one covers 0 to 10 and text is
    // inserted at 10, it ends where the edit begins and its range is unchanged, so its fragment
    // stays. Only paragraphs with a fragment can be compared, since the old range is known from
    // the layout.
    while (oldN > 0 && newN > 0 && first < qsizetype(ix.fragments.size()) &&
           ix.fragments[size_t(first)]) {
        const auto &l = *ix.fragments[size_t(first)]->m_layout;
        const TextRange now = m_content->paragraphRange(first);
        if (l.start() + l.length() <= edit.location && now.location.offset == l.start() &&
            now.length() == l.length()) {
            ++first;
            --oldN;
            --newN;
            continue;
        }
        break;
    }
    // Only an exchange of one paragraph for one carries its layout over; a split or merge starts
    // afresh. This pointer keeps the layout alive while its fragment's slot is cleared below.
    std::shared_ptr<ParagraphLayout> reuse;
    if (oldN == 1 && newN == 1 && first < qsizetype(ix.fragments.size()) &&
        ix.fragments[size_t(first)])
        reuse = ix.fragments[size_t(first)]->m_layout;

    // Estimates for the new paragraphs.
    const qsizetype count = m_content->paragraphCount();
    std::vector<double> newHeights(size_t(newN), 0.0);
    std::vector<double> newWidths(size_t(newN), 0.0);
    for (qsizetype i = 0; i < newN; ++i)
        std::tie(newHeights[size_t(i)], newWidths[size_t(i)]) = estimatedSize(first + i, count);

    const bool sameCount = oldN == newN;
    {
        // The replaced paragraphs lose their fragments; those after them move by newN - oldN.
        const auto from = ix.made.lower_bound(first);
        const auto to = ix.made.lower_bound(first + oldN);
        std::vector<qsizetype> after;
        // With an unchanged count, later indexes stay valid. Otherwise they are copied out before
        // the erase and put back renumbered: when 2 paragraphs become 5, a made index of 9 turns
        // into 12.
        if (!sameCount)
            after.assign(to, ix.made.end());
        ix.made.erase(from, sameCount ? to : ix.made.end());
        // The indexes come in ascending order and all lie behind those kept, so the end of the set
        // is the right hint for each insertion.
        for (qsizetype i : after)
            ix.made.insert(ix.made.end(), i + newN - oldN);
    }
    if (sameCount) {
        // With the same count the slots are overwritten in place, so typing within a paragraph
        // does not move the entries of all those after it.
        std::fill(ix.fragments.begin() + first, ix.fragments.begin() + first + newN, nullptr);
        std::fill(ix.measured.begin() + first, ix.measured.begin() + first + newN, false);
        for (qsizetype i = 0; i < newN; ++i) {
            ix.heights.set(first + i, newHeights[size_t(i)]);
            ix.setWidth(first + i, newWidths[size_t(i)]);
        }
    } else {
        // Each of the parallel lists loses oldN entries at first and gains newN there; leaving one
        // out would pair later paragraphs with the wrong data.
        ix.fragments.erase(ix.fragments.begin() + first, ix.fragments.begin() + first + oldN);
        ix.fragments.insert(ix.fragments.begin() + first, size_t(newN), nullptr);
        ix.measured.erase(ix.measured.begin() + first, ix.measured.begin() + first + oldN);
        ix.measured.insert(ix.measured.begin() + first, size_t(newN), false);
        // The widest paragraph is looked for again only if it may have been removed.
        for (qsizetype i = first; i < first + oldN; ++i)
            if (ix.widths[size_t(i)] >= ix.maxWidth)
                ix.maxDirty = true;
        ix.widths.erase(ix.widths.begin() + first, ix.widths.begin() + first + oldN);
        ix.widths.insert(ix.widths.begin() + first, newWidths.begin(), newWidths.end());
        // New paragraphs can only raise the maximum. If it is stale already, the scan to come will
        // see these widths anyway.
        for (double w : newWidths)
            if (!ix.maxDirty && w > ix.maxWidth)
                ix.maxWidth = w;
        ix.heights.splice(first, oldN, newHeights);
    }

    const qsizetype delta = edit.delta();
    // Fragments behind the edit keep their blocks and only learn their new offset and index. This
    // has to follow the renumbering above, because the made indexes are used here to look into the
    // updated list.
    for (auto it = ix.made.lower_bound(first + newN); it != ix.made.end(); ++it)
        ix.fragments[size_t(*it)]->m_layout->shift(delta, newN - oldN);

    // The layout takes in the edit before it is wrapped again, since wrapLayout() then replaces
    // the estimate stored above with the layout's own size. Its start has not moved, so it still
    // serves to make the edit's location relative.
    if (reuse) {
        reuse->setIndex(first);
        reuse->edit(edit.location - reuse->start(), edit.removedLength, edit.insertedLength);
        wrapLayout(first, reuse);
    }
    // The extra line belongs to the last paragraph only: the paragraph before the edit may have
    // stopped or started being the last, and a size measured with or without the extra line
    // is wrong then.
    if (const qsizetype oldCount = count - (newN - oldN);
        first > 0 && (first == oldCount || first == count))
        forgetMeasuredSize(first - 1, 1);
    // Fragments that exist are told directly whether they are last, so that the extra line's
    // height goes to the final paragraph and is taken from the one before it.
    for (qsizetype i = std::max<qsizetype>(count - 2, 0); i < count; ++i)
        if (ix.fragments[size_t(i)])
            ix.fragments[size_t(i)]->m_layout->setLast(i == count - 1);
    // When several paragraphs are added at the end, the former last one can lie further back than
    // the two just visited. With first at 5 and 9 paragraphs now, the loop reaches 7 and 8, and
    // paragraph 4 is updated here.
    if (first > 0 && first - 1 < count && ix.fragments[size_t(first - 1)])
        ix.fragments[size_t(first - 1)]->m_layout->setLast(first - 1 == count - 1);

    if (m_viewport)
        m_viewport->m_fragments.clear();
    Q_EMIT layoutInvalidated();
    Q_EMIT usageBoundsChanged();
    if (selectionsMoved)
        Q_EMIT textSelectionsChanged();
}

// ---- Fragments -------------------------------------------------------------------------------

TextLayoutFragmentPtr TextLayoutManager::textLayoutFragment(TextLocation location)
{
    // The offset just after the last character is accepted, because a caret can stand there.
    if (!m_content || location.offset < 0 || location.offset > m_content->length())
        return nullptr;
    return fragmentAt(m_content->paragraphIndex(location.offset));
}

TextLayoutFragmentPtr TextLayoutManager::textLayoutFragment(QPointF position)
{
    if (!m_content || m_index->fragments.empty())
        return nullptr;
    // A strict hit test: a point above or below the text gives null, whereas caretLocation() moves
    // it into the text.
    if (position.y() < 0 || position.y() >= m_index->heights.total())
        return nullptr;
    return fragmentAt(paragraphAtY(position.y()));
}

std::optional<TextLocation> TextLayoutManager::enumerateTextLayoutFragments(
    std::optional<TextLocation> from, EnumerationOptions options,
    const std::function<bool(const TextLayoutFragmentPtr &)> &fn)
{
    if (!m_content || m_index->fragments.empty())
        return std::nullopt;
    // The count is read once, so the callback must not change the document's paragraphs while the
    // enumeration runs.
    const qsizetype n = qsizetype(m_index->fragments.size());
    const bool reverse = options.testFlag(EnumerationOption::Reverse);
    qsizetype i =
        from
            ? m_content->paragraphIndex(std::clamp<qsizetype>(from->offset, 0, m_content->length()))
            : (reverse ? n - 1 : 0);
    std::optional<TextLocation> stop;
    for (; i >= 0 && i < n; i += reverse ? -1 : 1) {
        const TextLayoutFragmentPtr f = fragmentAt(i);
        // Only paragraphs within the block threshold are laid out whole. Longer ones are handed
        // out as they are, possibly with estimated parts, because one call could otherwise lay out
        // megabytes of text.
        if (options.testFlag(EnumerationOption::EnsuresLayout) &&
            f->m_layout->length() <= m_blockThreshold)
            f->m_layout->ensureAll();
        const TextRange r = f->rangeInElement();
        // The result is the far edge of the last fragment visited, in the direction of travel,
        // also when the callback ended the enumeration.
        stop = reverse ? r.location : r.endLocation;
        if (!fn(f))
            break;
    }
    return stop;
}

void TextLayoutManager::ensureLayout(const TextRange &range)
{
    if (!m_content || m_index->fragments.empty())
        return;
    // Over a long range estimated frames serve; only short ranges are laid out exactly.
    constexpr qsizetype exactLimit = 65536;
    if (range.length() > exactLimit)
        return;
    const qsizetype p0 = m_content->paragraphIndex(range.location.offset);
    const qsizetype p1 = m_content->paragraphIndex(range.endLocation.offset);
    for (qsizetype i = p0; i <= p1; ++i) {
        auto &l = paragraphLayout(i);
        // The offsets may reach past the paragraph at either end: for a range of 90 to 150 and a
        // paragraph covering 100 to 120, they are -10 and 50.
        l.ensureChars(range.location.offset - l.start(), range.endLocation.offset - l.start());
    }
}

void TextLayoutManager::ensureLayout(const QRectF &rect)
{
    if (!m_content || m_index->fragments.empty())
        return;
    qsizetype i = std::max<qsizetype>(paragraphAtY(rect.top()), 0);
    // Laying out a paragraph can change its height and so move the next one. The top is therefore
    // read from the index in each round, and a paragraph pushed below the rectangle is not laid
    // out.
    for (; i < qsizetype(m_index->fragments.size()) && fragmentTop(i) <= rect.bottom(); ++i) {
        auto &l = paragraphLayout(i);
        l.ensureRect(rect.translated(0, -fragmentTop(i)));
    }
}

void TextLayoutManager::invalidateLayout(const TextRange &range)
{
    if (!m_content || m_index->fragments.empty())
        return;
    const qsizetype p0 = m_content->paragraphIndex(range.location.offset);
    const qsizetype p1 = m_content->paragraphIndex(range.endLocation.offset);
    // Covers the paragraphs without a fragment, whose kept sizes return to estimates; the loop
    // below handles those with one. Both ends count, so paragraphs 3 to 5 make 3.
    forgetMeasuredSize(p0, p1 - p0 + 1);
    for (qsizetype i = p0; i <= p1; ++i)
        if (m_index->fragments[size_t(i)]) {
            auto &l = *m_index->fragments[size_t(i)]->m_layout;
            l.invalidate(range.location.offset - l.start(), range.endLocation.offset - l.start());
        }
    Q_EMIT layoutInvalidated();
}

QRectF TextLayoutManager::usageBoundsForTextContainer() const
{
    // Constness is cast away because layoutConfig() may first have to fill in a stale
    // configuration.
    auto *self = const_cast<TextLayoutManager *>(this);
    const auto &c = self->layoutConfig();
    // With no paragraphs the bounds still hold one line, which leaves room for the caret that
    // enumerateTextSegments() reports for an empty index.
    if (m_index->fragments.empty())
        return QRectF(0, 0, c.wraps ? c.containerWidth : 2 * c.padding, c.lineAdvance);
    const double w = c.wraps ? c.containerWidth : m_index->widest();
    return QRectF(0, 0, w, m_index->heights.total());
}

ParagraphStyle::WritingDirection
TextLayoutManager::baseWritingDirection(TextLocation location) const
{
    auto *self = const_cast<TextLayoutManager *>(this);
    // The direction comes from the paragraph's layout, so asking for it can make the fragment. A
    // location outside the document counts as left to right.
    const auto f = self->textLayoutFragment(location);
    if (!f)
        return ParagraphStyle::WritingDirection::LeftToRight;
    return f->m_layout->isRightToLeft() ? ParagraphStyle::WritingDirection::RightToLeft
                                        : ParagraphStyle::WritingDirection::LeftToRight;
}

// ---- Rendering attributes --------------------------------------------------------------------

void TextLayoutManager::addRenderingAttribute(const QString &key, const QVariant &value,
                                              const TextRange &range)
{
    // A range that does not fit in the document is ignored as a whole, not clipped; the two
    // methods below do the same. No paragraph layout is touched, as these attributes are read at
    // drawing time.
    if (range.location.offset < 0 || range.endLocation.offset > m_rendering.length())
        return;
    m_rendering.addAttributes({range.location.offset, range.length()}, Attributes{{key, value}});
    Q_EMIT layoutInvalidated();
}

void TextLayoutManager::setRenderingAttributes(const Attributes &attributes, const TextRange &range)
{
    if (range.location.offset < 0 || range.endLocation.offset > m_rendering.length())
        return;
    m_rendering.setAttributes({range.location.offset, range.length()}, attributes);
    Q_EMIT layoutInvalidated();
}

void TextLayoutManager::removeRenderingAttribute(const QString &key, const TextRange &range)
{
    if (range.location.offset < 0 || range.endLocation.offset > m_rendering.length())
        return;
    m_rendering.removeAttribute({range.location.offset, range.length()}, key);
    Q_EMIT layoutInvalidated();
}

Attributes TextLayoutManager::renderingAttributes(TextLocation location,
                                                  TextRange *effectiveRange) const
{
    CharRange r;
    const Attributes a = m_rendering.attributesAt(location.offset, &r);
    // If no run holds the location, the caller gets an empty range there instead of the NotFound
    // marker.
    if (effectiveRange)
        *effectiveRange = r.location == CharRange::NotFound
                              ? TextRange(location)
                              : TextRange::fromOffsets(r.location, r.end());
    return a;
}

void TextLayoutManager::enumerateRenderingAttributes(
    TextLocation from, bool reverse,
    const std::function<bool(TextLayoutManager &, const Attributes &, const TextRange &)> &fn)
{
    // In a document of 100 characters with `from` at 30, going backward covers 0 to 30 and going
    // forward covers 30 to 100.
    const CharRange range =
        reverse ? CharRange{0, std::clamp<qsizetype>(from.offset, 0, m_rendering.length())}
                : CharRange{std::clamp<qsizetype>(from.offset, 0, m_rendering.length()),
                            m_rendering.length() -
                                std::clamp<qsizetype>(from.offset, 0, m_rendering.length())};
    // Hand out whole runs: a run that holds `from` is reported from its own start.
    const auto &runs = m_rendering.runs();
    // Leaving on an empty range also protects the lookup of range.end() - 1 below, which would be
    // -1 for an empty range at 0.
    if (runs.empty() || range.length == 0)
        return;
    qsizetype r0 = m_rendering.runIndexAt(range.location);
    qsizetype r1 = m_rendering.runIndexAt(range.end() - 1);
    for (qsizetype r = reverse ? r1 : r0; reverse ? r >= r0 : r <= r1; r += reverse ? -1 : 1) {
        const Attributes &a = runs[size_t(r)].attributes;
        if (a.isEmpty())
            continue;
        const CharRange rr = m_rendering.runRange(r);
        if (!fn(*this, a, TextRange::fromOffsets(rr.location, rr.end())))
            return;
    }
}

QList<QTextLayout::FormatRange> TextLayoutManager::renderingFormats(qsizetype start,
                                                                    qsizetype length) const
{
    QList<QTextLayout::FormatRange> out;
    // A quick way out when no rendering attributes are set, which is either no run or one run
    // without attributes. Drawing a line comes through here.
    if (m_rendering.runs().size() <= 1 &&
        (m_rendering.runs().empty() || m_rendering.runs().front().attributes.isEmpty()))
        return out;
    m_rendering.enumerate({start, length}, false, [&](const Attributes &a, CharRange r) {
        QTextCharFormat f;
        if (auto it = a.find(Attr::ForegroundColor); it != a.end() && it->canConvert<QColor>())
            f.setForeground(it->value<QColor>());
        if (auto it = a.find(Attr::BackgroundColor); it != a.end() && it->canConvert<QColor>())
            f.setBackground(it->value<QColor>());
        if (auto it = a.find(Attr::UnderlineStyle); it != a.end() && it->toInt() != 0)
            f.setFontUnderline(true);
        // Runs with none of the three attributes above give an empty format and are left out.
        // Offsets are made relative to start, as QTextLayout counts from its own text: with start
        // at 100, a run at 120 is reported at 20.
        if (!f.properties().isEmpty())
            out.append({int(r.location - start), int(r.length), f});
        return true;
    });
    return out;
}

// ---- Segments and hit-testing ----------------------------------------------------------------

void TextLayoutManager::enumerateTextSegments(
    const TextRange &range, TextSegmentType type, TextSegmentOptions options,
    const std::function<bool(std::optional<TextRange>, QRectF, qreal, TextContainer *)> &fn)
{
    if (!m_content || range.location.offset < 0 || range.endLocation.offset > m_content->length())
        return;
    const bool rangeNotRequired = options.testFlag(TextSegmentOption::RangeNotRequired);
    const bool upstream = options.testFlag(TextSegmentOption::UpstreamAffinity);
    auto report = [&](qsizetype s, qsizetype e, QRectF r, qreal baseline) {
        return fn(rangeNotRequired ? std::nullopt
                                   : std::optional<TextRange>(TextRange::fromOffsets(s, e)),
                  r, baseline, m_container.data());
    };
    const auto &c = layoutConfig();
    if (m_index->fragments.empty()) {
        report(0, 0, QRectF(c.padding, 0, 0, c.lineAdvance), QFontMetricsF(c.font).ascent());
        return;
    }
    // An empty range is a caret and gives exactly one segment. The upstream option matters only
    // here, where it chooses the side of a soft wrap.
    if (range.isEmpty()) {
        const qsizetype p = m_content->paragraphIndex(range.location.offset);
        auto &l = paragraphLayout(p);
        qreal baseline = 0;
        const QRectF r = l.caretRect(range.location.offset - l.start(), upstream, &baseline);
        report(range.location.offset, range.location.offset, r.translated(0, fragmentTop(p)),
               baseline);
        return;
    }
    const qsizetype p0 = m_content->paragraphIndex(range.location.offset);
    qsizetype p1 = m_content->paragraphIndex(range.endLocation.offset);
    // A range ending just where a paragraph starts holds none of its characters. With paragraphs
    // at 0 to 10 and 10 to 20, the range 0 to 10 reports only the first.
    if (p1 > p0 && m_content->paragraphRange(p1).location == range.endLocation)
        --p1;
    // Follows the limit in ensureLayout() for a range: above 65536 characters, segments() is not
    // asked for exact layout, so a large selection need not lay out all its text.
    const bool exact = range.length() <= 65536;
    for (qsizetype p = p0; p <= p1; ++p) {
        auto &l = paragraphLayout(p);
        const qsizetype base = l.start();
        const bool more = l.segments(range.location.offset - base, range.endLocation.offset - base,
                                     type == TextSegmentType::Selection, exact,
                                     [&](qsizetype s, qsizetype e, QRectF r, qreal baseline) {
                                         // segments() works in the paragraph's own offsets and
                                         // coordinates; adding the paragraph's start and top turns
                                         // them into document values.
                                         return report(base + s, base + e,
                                                       r.translated(0, fragmentTop(p)), baseline);
                                     });
        // A callback that returns false ends the whole enumeration, not just this paragraph.
        if (!more)
            return;
    }
}

std::optional<TextRange> TextLayoutManager::lineFragmentRange(QPointF point, TextLocation)
{
    if (!m_content || m_index->fragments.empty())
        return std::nullopt;
    // The clamp always yields an existing paragraph, so a point outside the text still finds a
    // line.
    const qsizetype p =
        std::clamp<qsizetype>(paragraphAtY(point.y()), 0, qsizetype(m_index->fragments.size()) - 1);
    auto &l = paragraphLayout(p);
    const TextLineFragment line = l.lineAtPoint(point - QPointF(0, fragmentTop(p)));
    const CharRange c = line.characterRange();
    return TextRange::fromOffsets(l.start() + c.location, l.start() + c.end());
}

void TextLayoutManager::enumerateCaretOffsetsInLineFragment(
    TextLocation location, const std::function<bool(qreal, TextLocation, bool)> &fn)
{
    if (!m_content)
        return;
    const auto &c = layoutConfig();
    if (m_index->fragments.empty()) {
        fn(c.padding, TextLocation(0), true);
        return;
    }
    const qsizetype p = m_content->paragraphIndex(location.offset);
    auto &l = paragraphLayout(p);
    const TextLineFragment line = l.lineAt(location.offset - l.start(), false);
    const qsizetype base = l.start();
    // The extra line has no characters to walk over, so it reports its one caret position at its
    // left edge.
    if (line.isExtraLineFragment()) {
        fn(line.typographicBounds().left(), TextLocation(base + line.characterRange().location),
           true);
        return;
    }
    const CharRange cr = line.characterRange();
    struct Caret
    {
        qreal x;
        qsizetype loc;
        bool leading;
    };
    std::vector<Caret> carets;
    auto &nav = textSelectionNavigation();
    for (qsizetype pos = base + cr.location; pos < base + cr.end();) {
        qsizetype next = std::min(nav.nextCharacter(pos), base + cr.end());
        // Makes every round advance by at least one, so the loop ends even if no later boundary is
        // found.
        if (next <= pos)
            next = pos + 1;
        const QRectF lead = l.caretRect(pos - base, false);
        carets.push_back({lead.x(), pos, true});
        // The trailing edge is the caret before the next character, asked for upstream so that at
        // a soft wrap it stays on this line. A character 8 wide at x 5 gives a leading caret at 5
        // and a trailing one at 13, both with the character's own location.
        const QRectF trail = l.caretRect(next - base, true);
        carets.push_back({trail.x(), pos, false});
        pos = next;
    }
    // The end of the line is a caret position too.
    carets.push_back({l.caretRect(cr.end(), true).x(), base + cr.end(), true});
    // Text order and visual order differ where writing directions mix, hence the sort by x. One
    // character's trailing edge often shares its x with the next one's leading edge, and the
    // stable sort keeps such pairs in text order.
    std::stable_sort(carets.begin(), carets.end(),
                     [](const Caret &a, const Caret &b) { return a.x < b.x; });
    for (const Caret &k : carets)
        if (!fn(k.x, TextLocation(k.loc), k.leading))
            return;
}

TextLocation TextLayoutManager::caretLocation(QPointF point)
{
    if (!m_content || m_index->fragments.empty())
        return TextLocation(0);
    const double total = m_index->heights.total();
    // Stopping 0.001 short of the total keeps a point below the text within the last paragraph.
    // The inner maximum keeps the upper bound from dropping below 0, since std::clamp needs
    // ordered bounds.
    const double y = std::clamp(point.y(), 0.0, std::max(0.0, total - 0.001));
    const qsizetype p =
        std::clamp<qsizetype>(paragraphAtY(y), 0, qsizetype(m_index->fragments.size()) - 1);
    auto &l = paragraphLayout(p);
    const qsizetype rel = l.indexAtPoint(QPointF(point.x(), y - fragmentTop(p)));
    return TextLocation(std::clamp<qsizetype>(l.start() + rel, 0, m_content->length()));
}

std::optional<QRectF> TextLayoutManager::caretRect(TextLocation location, bool upstream)
{
    std::optional<QRectF> out;
    // An empty range reports a single segment, whose rectangle is the caret. The result stays
    // empty without content or for a location outside the document, because the callback is not
    // called then.
    enumerateTextSegments(TextRange(location), TextSegmentType::Standard,
                          upstream ? TextSegmentOptions(TextSegmentOption::UpstreamAffinity)
                                   : TextSegmentOptions(),
                          [&](std::optional<TextRange>, QRectF r, qreal, TextContainer *) {
                              out = r;
                              return false;
                          });
    return out;
}

} // namespace textkit
