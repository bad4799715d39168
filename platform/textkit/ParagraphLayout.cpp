#include "platform/textkit/ParagraphLayout.h"

#include "platform/textkit/CharacterBoundaries.h"
#include "platform/textkit/TextAttachment.h"
#include "platform/textkit/TextLayoutManager.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace textkit::detail {

namespace {

QTextCharFormat formatFor(const Attributes &a, const QFont &fallbackFont)
{
    QTextCharFormat f;
    if (auto it = a.find(Attr::Font); it != a.end() && it->canConvert<QFont>())
        f.setFont(it->value<QFont>(), QTextCharFormat::FontPropertiesAll);
    if (auto it = a.find(Attr::ForegroundColor); it != a.end() && it->canConvert<QColor>())
        f.setForeground(it->value<QColor>());
    if (auto it = a.find(Attr::BackgroundColor); it != a.end() && it->canConvert<QColor>())
        f.setBackground(it->value<QColor>());
    if (auto it = a.find(Attr::UnderlineStyle); it != a.end() && it->toInt() != 0) {
        f.setFontUnderline(true);
        if (auto c = a.find(Attr::UnderlineColor); c != a.end() && c->canConvert<QColor>())
            f.setUnderlineColor(c->value<QColor>());
    }
    if (auto it = a.find(Attr::StrikethroughStyle); it != a.end() && it->toInt() != 0)
        f.setFontStrikeOut(true);
    if (auto it = a.find(Attr::Kern); it != a.end() && it->toDouble() != 0.0) {
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(it->toDouble());
    }
    if (auto it = a.find(Attr::Attachment); it != a.end() && it->canConvert<TextAttachmentPtr>()) {
        // Make room for the attachment: widen its character to the attachment's width.
        if (const auto attachment = it->value<TextAttachmentPtr>()) {
            const QFont font = f.hasProperty(QTextFormat::FontFamilies) ? f.font() : fallbackFont;
            const qreal glyph = QFontMetricsF(font).horizontalAdvance(QChar(0x00A0));
            f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            f.setFontLetterSpacing(std::max<qreal>(0.0, attachment->size().width() - glyph));
            f.setForeground(Qt::transparent);
        }
    }
    // Shadows, ligature control and other text effects have no Qt 6.4 equivalent per run.
    return f;
}

} // namespace

int cursorAtX(const QTextLine &line, double x, const CharacterBoundaries &characters,
              qsizetype start)
{
    // Qt's cursor positions may lie inside a character; a line starts and ends between two.
    const int at = line.xToCursor(x);
    if (characters.isBoundary(start + at))
        return at;
    const int lineStart = line.textStart();
    const int lineEnd = lineStart + line.textLength();
    const int before = int(
        std::max<qsizetype>(lineStart, characters.previous(start + at, start + lineStart) - start));
    const int after =
        int(std::min<qsizetype>(lineEnd, characters.next(start + at, start + lineEnd) - start));
    const double toBefore = std::abs(line.cursorToX(before) - x);
    const double toAfter = std::abs(line.cursorToX(after) - x);
    return toAfter < toBefore ? after : before;
}

ParagraphLayout::ParagraphLayout(TextLayoutManager &manager, qsizetype index)
    : m_manager(manager), m_index(index)
{
    reload();
}

void ParagraphLayout::readStyle()
{
    const TextContentStorage *content = m_manager.textContentManager();
    m_style = ParagraphStyle();
    if (content && m_length > 0) {
        const QVariant v = content->textStorage().attribute(Attr::ParagraphStyle, m_start);
        if (v.canConvert<ParagraphStyle>())
            m_style = v.value<ParagraphStyle>();
    }
    const double natural = m_config.lineAdvance;
    m_lineAdvance = natural * m_style.effectiveLineHeightMultiple();
    if (m_style.minimumLineHeight > 0)
        m_lineAdvance = std::max(m_lineAdvance, m_style.minimumLineHeight);
    if (m_style.maximumLineHeight > 0)
        m_lineAdvance = std::min(m_lineAdvance, m_style.maximumLineHeight);
    m_lineAdvance += m_style.lineSpacing;
    m_direction = -1;
}

void ParagraphLayout::reload()
{
    const TextContentStorage *content = m_manager.textContentManager();
    m_config = m_manager.layoutConfig();
    const TextRange r = content->paragraphRange(m_index);
    m_start = r.location.offset;
    m_length = r.length();
    m_contentLength = content->paragraphContentRange(m_index).length();
    m_last = m_index == content->paragraphCount() - 1;
    readStyle();
    m_blocks = cut(0, m_contentLength);
    rebuildIndex();
}

void ParagraphLayout::sync()
{
    if (m_config.generation == m_manager.layoutConfig().generation)
        return;
    m_config = m_manager.layoutConfig();
    readStyle();
    // Stale: keep the cuts, estimate again, lay out again where needed.
    for (auto &b : m_blocks) {
        auto fresh = std::make_shared<LayoutBlock>();
        fresh->start = b->start;
        fresh->length = b->length;
        fresh->span = b->span;
        estimate(*fresh);
        b = fresh;
    }
    rebuildIndex();
}

std::vector<BlockPtr> ParagraphLayout::cut(qsizetype from, qsizetype to) const
{
    // A long stretch stays one span, estimated, until something needs a piece of it: cutting
    // a 16 MB line up front would touch every part of it.
    auto b = std::make_shared<LayoutBlock>();
    b->start = from;
    b->length = to - from;
    b->span = b->length > std::max<qsizetype>(m_manager.blockThreshold(), 16);
    estimate(*b);
    return {b};
}

qsizetype ParagraphLayout::cutNear(qsizetype at, qsizetype spanStart, qsizetype spanEnd) const
{
    // Every cut lies between two characters: a block that started inside one (a mark after a
    // blank, a ZWJ sequence, a flag) would split it for the caret and for drawing alike. Flags in
    // a run that reaches back further than their pairing is counted pair from the span's start
    // while that is in reach, and else from the cut itself.
    const QString &text = m_manager.textContentManager()->string();
    const qsizetype anchor = m_start + spanStart;
    const CharacterBoundaries characters(
        text,
        [anchor](qsizetype offset) {
            return offset - anchor <= RegionalIndicatorReach ? anchor : -1;
        },
        [start = m_start](qsizetype) { return start; });
    const qsizetype windowEnd = std::min<qsizetype>(spanEnd, at + 512);
    const auto firstBoundary = [&]() -> qsizetype {
        // Any character boundary will do, or none (the span's end) when one character runs
        // through the whole window.
        if (characters.isBoundary(m_start + at))
            return at;
        const qsizetype c = characters.next(m_start + at, m_start + windowEnd) - m_start;
        return c >= windowEnd ? spanEnd : c;
    };
    // Amid flags a line may break between any two of them.
    if (characters.isBetweenRegionalIndicators(m_start + at))
        return firstBoundary();
    // Most text has a blank soon: break after it, where a line may always break. Only text
    // without one needs the full line-break rules.
    for (qsizetype i = at; i + 1 < windowEnd; ++i) {
        if (text[m_start + i] == u' ' && text[m_start + i + 1] != u' ' &&
            characters.isBoundary(m_start + i + 1))
            return i + 1;
    }
    const qsizetype absStart = m_start + at - 1;
    const int windowLen = int(windowEnd - at + 1);
    if (windowLen > 2) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.constData() + absStart,
                                   windowLen);
        finder.setPosition(1);
        for (qsizetype p = finder.isAtBoundary() ? 1 : finder.toNextBoundary();
             p > 0 && p < windowLen; p = finder.toNextBoundary()) {
            if ((finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity) &&
                characters.isBoundary(absStart + p))
                return at - 1 + p;
        }
    }
    return firstBoundary();
}

qsizetype ParagraphLayout::knownBoundaryBefore(qsizetype index)
{
    sync();
    qsizetype bi = blockAt(std::clamp<qsizetype>(index, 0, m_contentLength));
    const LayoutBlock &b = *m_blocks[size_t(bi)];
    // A long stretch not cut yet has no boundary in reach to pair flags from: cut it there.
    if (b.span && index - b.start > RegionalIndicatorReach)
        bi = materialize(bi, index);
    return m_blocks[size_t(bi)]->start;
}

qsizetype ParagraphLayout::materialize(qsizetype bi, qsizetype offset)
{
    const qsizetype threshold = std::max<qsizetype>(m_manager.blockThreshold(), 16);
    const qsizetype target = std::max<qsizetype>(threshold / 2, 8);
    // Each round cuts the span holding the offset into pieces, the one holding the offset
    // strictly shorter than the span; a piece still longer than the threshold is cut again.
    // Rounds are a loop, not a recursion, so no threshold or text can exhaust the stack.
    while (m_blocks[size_t(bi)]->span) {
        const qsizetype a = m_blocks[size_t(bi)]->start;
        const qsizetype b = a + m_blocks[size_t(bi)]->length;
        offset = std::clamp(offset, a, b - 1);
        // Cut points sit after grid points measured from the span's start, so they do not
        // depend on one another and only the piece asked for is cut.
        qsizetype k = (offset - a) / target;
        auto cutAt = [&](qsizetype kk) { return kk == 0 ? a : cutNear(a + kk * target, a, b); };
        qsizetype s = cutAt(k);
        while (k > 0 && (s > offset || s <= a || s >= b)) {
            --k;
            s = cutAt(k);
        }
        qsizetype e = b;
        if (b - s > threshold) {
            e = cutAt(k + 1);
            const bool usable = e > offset && e < b;
            // A short tail joins the piece before it, unless that piece would then be the whole
            // span again: a cut that makes no progress is no cut.
            if (!usable || (b - e < target / 4 && s > a))
                e = b;
        }
        if (s == a && e == b) {
            // No cut point at all: lay the span out as one block rather than cut forever.
            m_blocks[size_t(bi)]->span = false;
            break;
        }
        std::vector<BlockPtr> pieces;
        auto add = [&](qsizetype from, qsizetype to) {
            if (to <= from)
                return;
            auto piece = std::make_shared<LayoutBlock>();
            piece->start = from;
            piece->length = to - from;
            piece->span = piece->length > threshold;
            estimate(*piece);
            pieces.push_back(std::move(piece));
        };
        add(a, s);
        const qsizetype mine = bi + (s > a ? 1 : 0);
        add(s, e);
        add(e, b);
        m_blocks.erase(m_blocks.begin() + bi);
        m_blocks.insert(m_blocks.begin() + bi, pieces.begin(), pieces.end());
        rebuildIndex();
        bi = mine;
    }
    return bi;
}

qsizetype ParagraphLayout::blockAtCoordinate(double c)
{
    // c is y (wrapped) or x less the padding (unwrapped), in fragment coordinates.
    qsizetype bi = std::clamp<qsizetype>(m_extents.find(c), 0, blockCount() - 1);
    const LayoutBlock &blk = *m_blocks[size_t(bi)];
    if (!blk.span)
        return bi;
    const double from = m_extents.prefix(bi);
    const double share = blk.extent > 0 ? std::clamp((c - from) / blk.extent, 0.0, 1.0) : 0.0;
    return materialize(bi, blk.start + qsizetype(share * double(blk.length)));
}

void ParagraphLayout::estimate(LayoutBlock &b) const
{
    b.exact = false;
    b.measured = false;
    b.layout.reset();
    b.lineTops.clear();
    b.lineHeights.clear();
    const double w = double(b.length) * m_config.averageAdvance;
    if (m_config.wraps) {
        // A paragraph of one block takes whole lines; the pieces of a long one take fractions,
        // so that they add up to the span they were cut from.
        const double share = w / std::max(1.0, m_config.lineWidth);
        const bool whole = b.start == 0 && b.length >= m_contentLength;
        const double lines = std::max(1.0, whole ? std::ceil(share) : share);
        b.height = lines * m_lineAdvance;
        b.extent = b.height;
    } else {
        b.height = m_lineAdvance;
        b.extent = w;
    }
}

void ParagraphLayout::rebuildIndex()
{
    std::vector<double> v;
    v.reserve(m_blocks.size());
    for (const auto &b : m_blocks)
        v.push_back(b->extent);
    m_extents.assign(v);
}

void ParagraphLayout::edit(qsizetype at, qsizetype removed, qsizetype inserted)
{
    sync();
    const TextContentStorage *content = m_manager.textContentManager();
    const qsizetype oldContent = m_contentLength;
    const TextRange r = content->paragraphRange(m_index);
    m_start = r.location.offset;
    m_length = r.length();
    m_contentLength = content->paragraphContentRange(m_index).length();
    m_last = m_index == content->paragraphCount() - 1;
    Q_UNUSED(inserted);
    if (at == 0)
        readStyle();

    qsizetype i0 = blockAt(std::min(at, oldContent));
    qsizetype i1 = blockAt(std::min(at + removed, oldContent));
    const qsizetype delta = m_contentLength - oldContent;
    const auto endOf = [&](qsizetype i) {
        return m_blocks[size_t(i)]->start + m_blocks[size_t(i)]->length + delta;
    };
    // The edit may have joined characters across a cut next to it (a mark typed right after
    // one, the base between a blank and a mark deleted): such blocks are cut again as one. In a
    // run of flags an edit pairs the halves after it anew as far as their count reaches: the
    // blocks there are cut again too. A block's start is a known boundary for the flags in it
    // that reach back further.
    const CharacterBoundaries characters(
        content->string(), [](qsizetype offset) { return offset; },
        [start = m_start](qsizetype) { return start; });
    while (i0 > 0 && !characters.isBoundary(m_start + m_blocks[size_t(i0)]->start))
        --i0;
    while (i1 + 1 < blockCount() && (!characters.isBoundary(m_start + endOf(i1)) ||
                                     (characters.isBetweenRegionalIndicators(m_start + endOf(i1)) &&
                                      endOf(i1) - at <= RegionalIndicatorReach)))
        ++i1;
    const qsizetype regionStart = m_blocks[size_t(i0)]->start;
    const qsizetype regionEnd = endOf(i1);
    auto fresh = cut(regionStart, std::max(regionStart, regionEnd));
    for (size_t k = size_t(i1) + 1; k < m_blocks.size(); ++k) {
        // Blocks after the edit keep their layout; only their start moves.
        m_blocks[k]->start += delta;
    }
    m_blocks.erase(m_blocks.begin() + i0, m_blocks.begin() + i1 + 1);
    m_blocks.insert(m_blocks.begin() + i0, fresh.begin(), fresh.end());
    m_direction = -1;
    rebuildIndex();
    notifySize();
}

void ParagraphLayout::invalidate(qsizetype from, qsizetype to)
{
    sync();
    if (from <= 0)
        readStyle();
    const qsizetype i0 = blockAt(std::clamp<qsizetype>(from, 0, m_contentLength));
    const qsizetype i1 = blockAt(std::clamp<qsizetype>(to, 0, m_contentLength));
    for (qsizetype i = i0; i <= i1; ++i) {
        auto fresh = std::make_shared<LayoutBlock>();
        fresh->start = m_blocks[size_t(i)]->start;
        fresh->length = m_blocks[size_t(i)]->length;
        fresh->span = m_blocks[size_t(i)]->span;
        estimate(*fresh);
        m_blocks[size_t(i)] = fresh;
        m_extents.set(i, fresh->extent);
    }
    notifySize();
}

void ParagraphLayout::invalidateAll()
{
    invalidate(0, m_contentLength);
}

void ParagraphLayout::setLast(bool last)
{
    if (m_last == last)
        return;
    m_last = last;
    notifySize();
}

qsizetype ParagraphLayout::blockAt(qsizetype index) const
{
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                               [](qsizetype i, const BlockPtr &b) { return i < b->start; });
    return std::max<qsizetype>(qsizetype(it - m_blocks.begin()) - 1, 0);
}

qsizetype ParagraphLayout::exactBlockCount() const
{
    return std::count_if(m_blocks.begin(), m_blocks.end(),
                         [](const BlockPtr &b) { return b->exact; });
}

double ParagraphLayout::height()
{
    sync();
    double h = 0.0;
    if (m_config.wraps) {
        h = m_extents.total();
    } else {
        for (const auto &b : m_blocks)
            h = std::max(h, b->height);
        // Unlaid blocks count with the estimate, laid ones with their own line height.
    }
    if (hasExtraLine())
        h += m_lineAdvance;
    return h;
}

double ParagraphLayout::width()
{
    sync();
    if (m_config.wraps)
        return m_config.containerWidth;
    return 2 * m_config.padding + m_extents.total();
}

bool ParagraphLayout::allExact()
{
    sync();
    return std::all_of(m_blocks.begin(), m_blocks.end(),
                       [](const BlockPtr &b) { return b->exact; });
}

QPointF ParagraphLayout::blockOrigin(qsizetype b)
{
    if (m_config.wraps)
        return {m_config.padding, m_extents.prefix(b)};
    return {m_config.padding + m_extents.prefix(b), 0.0};
}

bool ParagraphLayout::isRightToLeft()
{
    if (m_direction < 0) {
        if (m_style.baseWritingDirection != ParagraphStyle::WritingDirection::Natural) {
            m_direction =
                m_style.baseWritingDirection == ParagraphStyle::WritingDirection::RightToLeft;
        } else {
            const QString &text = m_manager.textContentManager()->string();
            const qsizetype n = std::min<qsizetype>(m_contentLength, 4096);
            m_direction = QStringView(text).mid(m_start, n).isRightToLeft() ? 1 : 0;
        }
    }
    return m_direction == 1;
}

void ParagraphLayout::layoutBlock(qsizetype bi)
{
    LayoutBlock &old = *m_blocks[size_t(bi)];
    if (old.exact)
        touch(old);
    if (old.exact || old.span)
        return;
    const TextContentStorage *content = m_manager.textContentManager();
    const qsizetype absStart = m_start + old.start;
    CharacterBoundaries characters(
        content->string(), [absStart](qsizetype) { return absStart; },
        [start = m_start](qsizetype) { return start; });
    characters.setKnownBoundary(absStart);
    // A long character is laid out one piece to a block: Qt takes a time growing with the
    // square of their number to shape thousands of marks in one run. The pieces after the first
    // become blocks of their own at once.
    std::vector<qsizetype> cuts;
    for (qsizetype at = absStart;;) {
        at = characters.nextLongCharacterCut(at, absStart + old.length);
        if (at >= absStart + old.length)
            break;
        cuts.push_back(at - m_start);
    }
    qsizetype length = cuts.empty() ? old.length : cuts.front() - old.start;
    // Qt breaks lines between characters as it sees them, and inside a run of one script longer
    // than it shapes at once: a line that would start inside one of ours starts a block of its
    // own instead, cut at the last character boundary before it (or, with none in the block
    // before it, laid out on one line up to the first after it).
    bool oneLine = false;
    std::shared_ptr<LayoutBlock> b;
    double y = 0.0;
    for (;;) {
        b = std::make_shared<LayoutBlock>();
        b->start = old.start;
        b->length = length;
        QString blockText = content->string().mid(absStart, length);
        // QTextLayout gives the object replacement character no width outside a document; lay
        // out a no-break space in its place (same length, so indexes agree) and widen that.
        blockText.replace(QChar(AttachmentCharacter), QChar(0x00A0));
        b->layout = std::make_unique<QTextLayout>(blockText, m_config.font);

        QTextOption option;
        const bool rtl = isRightToLeft();
        option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        if (m_config.wraps && !oneLine) {
            option.setWrapMode(m_style.lineBreakMode == ParagraphStyle::LineBreakMode::CharWrapping
                                   ? QTextOption::WrapAnywhere
                               : m_style.lineBreakMode == ParagraphStyle::LineBreakMode::Clipping
                                   ? QTextOption::NoWrap
                                   : QTextOption::WrapAtWordBoundaryOrAnywhere);
            switch (m_style.alignment) {
            case ParagraphStyle::Alignment::Natural:
                option.setAlignment(Qt::AlignLeft);
                break;
            case ParagraphStyle::Alignment::Left:
                option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
                break;
            case ParagraphStyle::Alignment::Right:
                option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
                break;
            case ParagraphStyle::Alignment::Center:
                option.setAlignment(Qt::AlignHCenter);
                break;
            case ParagraphStyle::Alignment::Justified:
                option.setAlignment(Qt::AlignJustify);
                break;
            }
        } else {
            // Blocks sit side by side, so each must measure its trailing blanks too.
            option.setWrapMode(QTextOption::NoWrap);
            option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
            option.setFlags(QTextOption::IncludeTrailingSpaces);
        }
        if (!m_style.tabStops.isEmpty()) {
            QList<QTextOption::Tab> tabs;
            for (qreal t : m_style.tabStops)
                tabs.append(QTextOption::Tab(t, QTextOption::LeftTab));
            option.setTabs(tabs);
        } else {
            option.setTabStopDistance(m_style.defaultTabInterval > 0 ? m_style.defaultTabInterval
                                                                     : 28.0);
        }
        b->layout->setTextOption(option);

        QList<QTextLayout::FormatRange> formats;
        content->textStorage().enumerateAttributes(
            {absStart, length}, false, [&](const Attributes &a, CharRange r) {
                if (a.isEmpty())
                    return true;
                const QTextCharFormat f = formatFor(a, m_config.font);
                if (f.properties().isEmpty())
                    return true;
                formats.append({int(r.location - absStart), int(r.length), f});
                return true;
            });
        b->layout->setFormats(formats);
        b->layout->setCacheEnabled(true);

        const double multiple = m_style.effectiveLineHeightMultiple();
        y = 0.0;
        qsizetype inside = -1;
        b->layout->beginLayout();
        for (int n = 0;; ++n) {
            QTextLine line = b->layout->createLine();
            if (!line.isValid())
                break;
            const bool firstLine = bi == 0 && n == 0;
            const double indent = firstLine ? m_style.firstLineHeadIndent : m_style.headIndent;
            line.setLeadingIncluded(true);
            if (n > 0 && !characters.isBoundary(absStart + line.textStart())) {
                inside = line.textStart();
                break;
            }
            if (m_config.wraps)
                line.setLineWidth(std::max(1.0, m_config.lineWidth - indent));
            else
                line.setLineWidth(1.0e6);
            const double natural = line.height();
            double box = natural * multiple;
            if (m_style.minimumLineHeight > 0)
                box = std::max(box, m_style.minimumLineHeight);
            if (m_style.maximumLineHeight > 0)
                box = std::min(box, m_style.maximumLineHeight);
            line.setPosition(QPointF(indent, y + (box - natural)));
            b->lineTops.push_back(y);
            b->lineHeights.push_back(box);
            y += box + m_style.lineSpacing;
        }
        b->layout->endLayout();
        if (inside < 0)
            break;
        qsizetype cut = characters.previous(absStart + inside, absStart) - absStart;
        if (cut <= 0) {
            cut = characters.next(absStart + inside, absStart + length) - absStart;
            oneLine = true;
        }
        length = cut;
    }
    if (length < old.length) {
        // The rest makes blocks of their own, laid out when they are needed.
        if (cuts.empty() || cuts.front() != old.start + length)
            cuts.insert(cuts.begin(), old.start + length);
        cuts.push_back(old.start + old.length);
        std::vector<BlockPtr> rest;
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            auto piece = std::make_shared<LayoutBlock>();
            piece->start = cuts[k];
            piece->length = cuts[k + 1] - cuts[k];
            estimate(*piece);
            rest.push_back(std::move(piece));
        }
        m_blocks.insert(m_blocks.begin() + bi + 1, rest.begin(), rest.end());
        rebuildIndex();
    }
    b->exact = true;
    b->height = y;
    if (m_config.wraps) {
        b->extent = y;
    } else {
        const QTextLine line = b->layout->lineAt(0);
        b->extent = line.isValid() ? line.naturalTextWidth() : 0.0;
    }
    m_blocks[size_t(bi)] = b;
    m_extents.set(bi, b->extent);
    touch(*b);
    m_manager.noteLaidOut(weak_from_this(), b);
}

void ParagraphLayout::touch(LayoutBlock &block) const
{
    block.lastUse = m_manager.m_layoutClock;
}

bool ParagraphLayout::release(const BlockPtr &block)
{
    if (!block || !block->exact || blockCount() == 0)
        return false;
    const qsizetype bi = blockAt(block->start);
    if (m_blocks[size_t(bi)] != block)
        return false;
    // A fresh block in its place: whoever still holds the old one (a line fragment handed out)
    // keeps a layout that works.
    auto kept = std::make_shared<LayoutBlock>();
    kept->start = block->start;
    kept->length = block->length;
    kept->measured = true;
    kept->extent = block->extent;
    kept->height = block->height;
    m_blocks[size_t(bi)] = std::move(kept);
    return true;
}

bool ParagraphLayout::allMeasured() const
{
    return std::all_of(m_blocks.begin(), m_blocks.end(),
                       [](const BlockPtr &b) { return b->exact || b->measured; });
}

void ParagraphLayout::adoptMeasuredSize(double height, double width)
{
    if (m_blocks.size() != 1 || m_blocks.front()->span || m_blocks.front()->exact)
        return;
    LayoutBlock &b = *m_blocks.front();
    // The inverse of height() and width() for one block.
    b.height = height - (hasExtraLine() ? m_lineAdvance : 0.0);
    b.extent = m_config.wraps ? b.height : width - 2 * m_config.padding;
    b.measured = true;
    m_extents.set(0, b.extent);
    m_lastHeight = height;
    m_lastWidth = width;
}

void ParagraphLayout::notifySize()
{
    // Both extents: a line that does not wrap changes only its width as blocks turn exact.
    const double h = height();
    const double w = width();
    if (h != m_lastHeight || w != m_lastWidth) {
        m_lastHeight = h;
        m_lastWidth = w;
        m_manager.fragmentSizeChanged(*this);
    }
}

void ParagraphLayout::ensureRect(const QRectF &rect)
{
    sync();
    bool changed = false;
    const double lo = m_config.wraps ? rect.top() : rect.left() - m_config.padding;
    const double hi = m_config.wraps ? rect.bottom() : rect.right() - m_config.padding;
    double c = std::max(0.0, lo);
    for (int guard = 0; guard < 100000; ++guard) {
        const qsizetype b = blockAtCoordinate(c);
        if (!m_blocks[size_t(b)]->exact) {
            layoutBlock(b);
            changed = true;
        } else {
            touch(*m_blocks[size_t(b)]);
        }
        const double end = m_extents.prefix(b + 1);
        if (b + 1 >= blockCount() || end > hi)
            break;
        c = end;
    }
    if (changed)
        notifySize();
}

void ParagraphLayout::ensureChars(qsizetype from, qsizetype to)
{
    sync();
    bool changed = false;
    qsizetype o = std::clamp<qsizetype>(from, 0, m_contentLength);
    const qsizetype last = std::clamp<qsizetype>(to, 0, m_contentLength);
    for (;;) {
        const qsizetype b = materialize(blockAt(o), o);
        if (!m_blocks[size_t(b)]->exact) {
            layoutBlock(b);
            changed = true;
        } else {
            touch(*m_blocks[size_t(b)]);
        }
        const qsizetype end = m_blocks[size_t(b)]->start + m_blocks[size_t(b)]->length;
        if (b + 1 >= blockCount() || end >= last)
            break;
        o = end;
    }
    if (changed)
        notifySize();
}

void ParagraphLayout::ensureAll()
{
    ensureChars(0, m_contentLength);
}

TextLineFragment ParagraphLayout::makeLine(qsizetype bi, int n)
{
    const BlockPtr &b = m_blocks[size_t(bi)];
    const QTextLine line = b->layout->lineAt(n);
    const QPointF origin = blockOrigin(bi);
    const QRectF natural = line.naturalTextRect();
    TextLineFragment f;
    f.m_valid = true;
    f.m_block = b;
    f.m_lineIndex = n;
    f.m_blockStart = b->start;
    f.m_characterRange = {b->start + line.textStart(), line.textLength()};
    const double top = b->lineTops[size_t(n)];
    const double box = b->lineHeights[size_t(n)];
    f.m_bounds = QRectF(origin.x() + natural.x(), origin.y() + top, natural.width(), box);
    f.m_glyphOrigin = QPointF(0.0, (line.y() - top) + line.ascent());
    f.m_paragraphStart = m_start;
    f.m_paragraphLength = m_length;
    f.m_element = m_manager.paragraphElement(m_index);
    f.m_layoutX = natural.x();
    f.m_layoutTop = top;
    f.m_manager = &m_manager;
    return f;
}

TextLineFragment ParagraphLayout::extraLine()
{
    TextLineFragment f;
    f.m_valid = true;
    f.m_characterRange = {m_length, 0};
    double y = 0.0;
    if (m_config.wraps) {
        y = m_extents.total();
    } else {
        for (const auto &b : m_blocks)
            y = std::max(y, b->height);
    }
    const double x =
        m_config.padding + (isRightToLeft() && m_config.wraps ? m_config.lineWidth : 0.0);
    f.m_bounds = QRectF(x, y, 0.0, m_lineAdvance);
    f.m_glyphOrigin = QPointF(0.0, QFontMetricsF(m_config.font).ascent());
    f.m_paragraphStart = m_start;
    f.m_paragraphLength = m_length;
    f.m_element = m_manager.paragraphElement(m_index);
    f.m_manager = &m_manager;
    return f;
}

QList<TextLineFragment> ParagraphLayout::lines(qsizetype firstBlock, qsizetype lastBlock)
{
    QList<TextLineFragment> out;
    for (qsizetype b = firstBlock; b <= lastBlock && b < blockCount(); ++b) {
        layoutBlock(b);
        if (!m_blocks[size_t(b)]->exact)
            continue;
        for (int n = 0; n < m_blocks[size_t(b)]->layout->lineCount(); ++n)
            out.append(makeLine(b, n));
    }
    notifySize();
    return out;
}

std::pair<qsizetype, qsizetype> ParagraphLayout::blocksMeeting(const QRectF &rect) const
{
    if (m_config.wraps)
        return {m_extents.find(rect.top()), m_extents.find(rect.bottom())};
    return {m_extents.find(rect.left() - m_config.padding),
            m_extents.find(rect.right() - m_config.padding)};
}

QList<TextLineFragment> ParagraphLayout::linesInRect(const QRectF &rect)
{
    sync();
    ensureRect(rect);
    QList<TextLineFragment> out;
    const auto [first, last] = blocksMeeting(rect);
    for (const auto &l : lines(std::max<qsizetype>(first, 0), last))
        if (l.typographicBounds().bottom() >= rect.top() &&
            l.typographicBounds().top() <= rect.bottom())
            out.append(l);
    if (hasExtraLine() && blockCount() > 0 && last == blockCount() - 1) {
        const TextLineFragment extra = extraLine();
        if (extra.typographicBounds().top() <= rect.bottom())
            out.append(extra);
    }
    return out;
}

QList<TextLineFragment> ParagraphLayout::linesInChars(qsizetype from, qsizetype to)
{
    sync();
    QList<TextLineFragment> out;
    // Text lines end where the content does: a range past it asks for the extra line only.
    if (from <= m_contentLength) {
        // Long stretches not cut yet hold no lines until the pieces over the range are made.
        ensureChars(from, to);
        const qsizetype i0 = blockAt(std::clamp<qsizetype>(from, 0, m_contentLength));
        const qsizetype i1 = blockAt(std::clamp<qsizetype>(to, 0, m_contentLength));
        for (const auto &l : lines(i0, i1)) {
            const CharRange c = l.characterRange();
            if (c.location <= to && c.end() >= from)
                out.append(l);
        }
    }
    if (hasExtraLine() && to >= m_length)
        out.append(extraLine());
    return out;
}

TextLineFragment ParagraphLayout::lineAt(qsizetype index, bool upstream)
{
    sync();
    if (hasExtraLine() && index >= m_length)
        return extraLine();
    const qsizetype clamped = std::clamp<qsizetype>(index, 0, m_contentLength);
    qsizetype bi = 0;
    // Laying a block out may cut it (see layoutBlock): the block holding the index is looked
    // for again until it is laid out.
    for (;;) {
        bi = blockAt(clamped);
        qsizetype probe = clamped;
        if (upstream && bi > 0 && m_blocks[size_t(bi)]->start == clamped) {
            --bi;
            probe = clamped - 1;
        }
        bi = materialize(bi, probe);
        if (m_blocks[size_t(bi)]->exact)
            break;
        layoutBlock(bi);
    }
    touch(*m_blocks[size_t(bi)]);
    notifySize();
    const LayoutBlock &b = *m_blocks[size_t(bi)];
    const int rel = int(clamped - b.start);
    int n = b.layout->lineCount() - 1;
    for (int k = 0; k < b.layout->lineCount(); ++k) {
        const QTextLine line = b.layout->lineAt(k);
        const int end = line.textStart() + line.textLength();
        if (rel < end || (upstream && rel == end)) {
            n = k;
            break;
        }
    }
    return makeLine(bi, n);
}

TextLineFragment ParagraphLayout::lineAtPoint(QPointF point)
{
    sync();
    if (m_config.wraps) {
        if (hasExtraLine() && point.y() >= m_extents.total())
            return extraLine();
    } else {
        if (hasExtraLine()) {
            double h = 0.0;
            for (const auto &b : m_blocks)
                h = std::max(h, b->height);
            if (point.y() >= h)
                return extraLine();
        }
    }
    const double c = m_config.wraps ? point.y() : point.x() - m_config.padding;
    // A block laid out may turn out shorter than estimated, or be cut (see layoutBlock): the
    // point may then lie in a later one. Each round lays out one more block, until the one under
    // the point is exact.
    qsizetype bi = 0;
    for (;;) {
        bi = std::clamp<qsizetype>(blockAtCoordinate(c), 0, blockCount() - 1);
        if (m_blocks[size_t(bi)]->exact)
            break;
        layoutBlock(bi);
    }
    touch(*m_blocks[size_t(bi)]);
    notifySize();
    const LayoutBlock &b = *m_blocks[size_t(bi)];
    const double y = point.y() - blockOrigin(bi).y();
    int n = 0;
    for (int k = 0; k < b.layout->lineCount(); ++k) {
        if (y >= b.lineTops[size_t(k)])
            n = k;
    }
    return makeLine(bi, n);
}

void ParagraphLayout::draw(QPainter *painter, QPointF point, const QRectF &clip)
{
    sync();
    const QRectF area = clip.isNull() ? QRectF(0, 0, width(), height()) : clip;
    ensureRect(area);
    const auto [first, last] = blocksMeeting(area);
    for (qsizetype b = std::max<qsizetype>(first, 0); b <= last && b < blockCount(); ++b) {
        layoutBlock(b);
        const LayoutBlock &blk = *m_blocks[size_t(b)];
        const QPointF at = point + blockOrigin(b);
        const auto overlays = m_manager.renderingFormats(m_start + blk.start, blk.length);
        blk.layout->draw(painter, at, overlays,
                         QRectF(at.x() + area.left() - 1, point.y() + area.top(), area.width() + 2,
                                area.height()));
    }
}

} // namespace textkit::detail

namespace textkit::detail {

namespace {

bool hasRightToLeft(QStringView text)
{
    for (QChar c : text) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
        if (c.isSurrogate())
            return true; // be safe: measure per character
    }
    return false;
}

} // namespace

bool ParagraphLayout::segments(qsizetype from, qsizetype to, bool extendSelection, bool exact,
                               const std::function<bool(qsizetype, qsizetype, QRectF, qreal)> &fn)
{
    sync();
    const qsizetype a = std::clamp<qsizetype>(from, 0, m_contentLength);
    const qsizetype bEnd = std::clamp<qsizetype>(to, 0, m_contentLength);
    const bool rangeRunsOn = to > m_contentLength; // the terminator (or more) is selected
    if (exact)
        ensureChars(a, bEnd);
    const QString &text = m_manager.textContentManager()->string();
    const bool rtl = isRightToLeft();
    const qsizetype i0 = blockAt(a);
    const qsizetype i1 = blockAt(bEnd);
    for (qsizetype bi = i0; bi <= i1; ++bi) {
        const LayoutBlock &blk = *m_blocks[size_t(bi)];
        const qsizetype bs = blk.start;
        const qsizetype be = blk.start + blk.length;
        const qsizetype s = std::max(a, bs);
        const qsizetype e = std::min(bEnd, be);
        if (s > e || (s == e && !(a == bEnd || (bi == i1 && rangeRunsOn))))
            continue;
        const QPointF origin = blockOrigin(bi);
        if (!blk.exact) {
            // Estimated: a rectangle over the block's share of the range.
            QRectF r;
            if (m_config.wraps)
                r = QRectF(origin.x(), origin.y(), m_config.lineWidth, blk.height);
            else
                r = QRectF(origin.x() + double(s - bs) * m_config.averageAdvance, 0.0,
                           double(e - s) * m_config.averageAdvance, blk.height);
            if (!fn(s, e, r, QFontMetricsF(m_config.font).ascent()))
                return false;
            continue;
        }
        for (int n = 0; n < blk.layout->lineCount(); ++n) {
            const QTextLine line = blk.layout->lineAt(n);
            const qsizetype ls = bs + line.textStart();
            const qsizetype le = ls + line.textLength();
            const qsizetype ss = std::max(s, ls);
            const qsizetype se = std::min(e, le);
            if (ss > se)
                continue;
            const bool lastLineOfRange = se == e && (e < le || n == blk.layout->lineCount() - 1);
            if (ss == se && ss == le && n + 1 < blk.layout->lineCount() && e > le)
                continue; // a wrap point belongs to the next line
            const double top = origin.y() + blk.lineTops[size_t(n)];
            const double h = blk.lineHeights[size_t(n)];
            const qreal baseline = (line.y() - blk.lineTops[size_t(n)]) + line.ascent();
            const bool extend =
                extendSelection && (se < e || (bi < i1) || (rangeRunsOn && se == m_contentLength) ||
                                    (e > le && !lastLineOfRange));
            const QStringView piece = QStringView(text).mid(m_start + ss, se - ss);
            if (!rtl && !hasRightToLeft(piece)) {
                double x0 = line.cursorToX(int(ss - bs));
                double x1 = line.cursorToX(int(se - bs));
                if (extend)
                    x1 =
                        m_config.wraps
                            ? std::max(x1, m_config.lineWidth)
                            : x1 + QFontMetricsF(m_config.font).horizontalAdvance(QLatin1Char(' '));
                if (!fn(ss, se, QRectF(origin.x() + x0, top, std::max(0.0, x1 - x0), h), baseline))
                    return false;
                continue;
            }
            // Mixed directions: one rectangle per visual run, from the glyph runs of the range.
            std::vector<std::pair<double, double>> spans;
            for (const QGlyphRun &run : line.glyphRuns(int(ss - bs), int(se - ss))) {
                const QRectF r = run.boundingRect();
                spans.emplace_back(r.left(), r.right());
            }
            if (spans.empty())
                spans.emplace_back(line.cursorToX(int(ss - bs)), line.cursorToX(int(ss - bs)));
            std::sort(spans.begin(), spans.end());
            std::vector<std::pair<double, double>> merged;
            for (const auto &sp : spans) {
                if (!merged.empty() && sp.first <= merged.back().second + 0.01)
                    merged.back().second = std::max(merged.back().second, sp.second);
                else
                    merged.push_back(sp);
            }
            for (const auto &m : merged)
                if (!fn(ss, se, QRectF(origin.x() + m.first, top, m.second - m.first, h), baseline))
                    return false;
        }
    }
    if (from == to && hasExtraLine() && from >= m_length) {
        const TextLineFragment extra = extraLine();
        return fn(m_length, m_length,
                  QRectF(extra.typographicBounds().topLeft(),
                         QSizeF(0, extra.typographicBounds().height())),
                  extra.glyphOrigin().y());
    }
    return true;
}

QRectF ParagraphLayout::caretRect(qsizetype index, bool upstream, qreal *baseline)
{
    sync();
    const TextLineFragment line = lineAt(index, upstream);
    if (line.isExtraLineFragment() || !line.m_block) {
        if (baseline)
            *baseline = line.glyphOrigin().y();
        return QRectF(line.typographicBounds().topLeft(),
                      QSizeF(0, line.typographicBounds().height()));
    }
    const qsizetype bi = blockAt(line.m_blockStart);
    const QPointF origin = blockOrigin(bi);
    const QTextLine ql = line.m_block->layout->lineAt(line.m_lineIndex);
    const qsizetype rel = std::clamp<qsizetype>(index, 0, m_contentLength) - line.m_blockStart;
    const double x = origin.x() + ql.cursorToX(int(rel));
    if (baseline)
        *baseline = line.glyphOrigin().y();
    return QRectF(x, line.typographicBounds().top(), 0.0, line.typographicBounds().height());
}

qsizetype ParagraphLayout::indexAtPoint(QPointF point)
{
    const TextLineFragment line = lineAtPoint(point);
    if (line.isExtraLineFragment() || !line.m_block)
        return line.characterRange().location;
    const qsizetype bi = blockAt(line.m_blockStart);
    const QPointF origin = blockOrigin(bi);
    const QTextLine ql = line.m_block->layout->lineAt(line.m_lineIndex);
    const qsizetype blockStart = m_start + line.m_blockStart;
    CharacterBoundaries characters(
        m_manager.textContentManager()->string(), [blockStart](qsizetype) { return blockStart; },
        [start = m_start](qsizetype) { return start; });
    characters.setKnownBoundary(blockStart);
    return line.m_blockStart + cursorAtX(ql, point.x() - origin.x(), characters, blockStart);
}

} // namespace textkit::detail
