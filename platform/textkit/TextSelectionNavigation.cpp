/*
 * Works out where a caret or selection goes for moves, extension, deletion, growth to whole units,
 * and pointer clicks and drags. Each operation turns a selection into offsets, asks the unit, line
 * or visual helpers for a target, and builds new selections or ranges from it. move() is the
 * shared dispatcher behind destinationSelection() and deletions(). Offsets count from the document
 * start but a paragraph layout counts from its own, so l.start() is subtracted on the way in and
 * added on the way out. The text is not changed here.
 */
#include "platform/textkit/TextSelectionNavigation.h"

#include "platform/textkit/CharacterBoundaries.h"
#include "platform/textkit/ParagraphLayout.h"
#include "platform/textkit/TextLayoutManager.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace textkit {

namespace {

// Boundary searches look at a bounded window of text so that a multi-megabyte line costs the
// same as a short one.
constexpr qsizetype kClusterWindow = 64;
// The two word searches walk the text in pieces of this size. wordRangeAt() looks half as far to
// each side, 2048 units, and sentenceBoundary() the full size to each side.
constexpr qsizetype kWordWindow = 4096;

// Marks are what deletions() may take off a character by themselves. The jamo a Hangul syllable
// decomposes into are letters, so a syllable fails this test and is deleted whole.
bool isMark(char32_t c)
{
    const auto cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
           cat == QChar::Mark_Enclosing;
}

} // namespace

// ---- Text units ------------------------------------------------------------------------------

detail::CharacterBoundaries TextSelectionNavigation::characters() const
{
    // The caret follows the rule the cuts of a long paragraph follow. Flags in a run that reaches
    // back further than their pairing is counted pair from the start of the block they are in;
    // a long character is cut counting from the start of its paragraph.
    auto &manager = const_cast<TextLayoutManager &>(m_manager);
    return detail::CharacterBoundaries(
        manager.textContentManager()->string(),
        [&manager](qsizetype offset) -> qsizetype {
            const TextContentStorage *content = manager.textContentManager();
            const qsizetype p = content->paragraphIndex(offset);
            if (p < 0)
                return -1;
            // The layout counts from the paragraph start: with a paragraph at 100, offset 130 is
            // asked as 30, and a known boundary at 24 comes back as 124. An offset past the
            // content gives -1.
            auto &l = manager.paragraphLayout(p);
            const qsizetype rel = offset - l.start();
            if (rel < 0 || rel > l.contentLength())
                return -1;
            return l.start() + l.knownBoundaryBefore(rel);
        },
        [&manager](qsizetype offset) -> qsizetype {
            const TextContentStorage *content = manager.textContentManager();
            const qsizetype p = content->paragraphIndex(offset);
            return p < 0 ? 0 : content->paragraphRange(p).location.offset;
        });
}

qsizetype TextSelectionNavigation::nextCharacter(qsizetype offset) const
{
    return characters().next(offset);
}

qsizetype TextSelectionNavigation::previousCharacter(qsizetype offset) const
{
    return characters().previous(offset);
}

// Returns the end of the first word that ends after the offset, or the text's length when none
// does. Blanks before a word are passed with it: in "ab cd", 1 gives 2 and 2 gives 5.
qsizetype TextSelectionNavigation::nextWordEnd(qsizetype offset) const
{
    const QString &text = m_manager.textContentManager()->string();
    const qsizetype len = text.size();
    qsizetype from = offset;
    while (from < len) {
        const qsizetype end = std::min(len, from + kWordWindow);
        QTextBoundaryFinder f(QTextBoundaryFinder::Word, text.constData() + from, int(end - from));
        for (qsizetype p = f.toNextBoundary(); p > 0; p = f.toNextBoundary()) {
            // An end at the window's edge may only be the cut, so it counts only where the window
            // reaches the text's end. A word ending at 4096 in a window from 0 is passed over and
            // found by the next window, which starts at 4095.
            if ((f.boundaryReasons() & QTextBoundaryFinder::EndOfItem) &&
                (from + p < end || end == len))
                return from + p;
        }
        if (end == len)
            break;
        from = end - 1; // no word ended in this window: look on
    }
    return len;
}

qsizetype TextSelectionNavigation::previousWordStart(qsizetype offset) const
{
    const QString &text = m_manager.textContentManager()->string();
    qsizetype to = offset;
    while (to > 0) {
        const qsizetype start = std::max<qsizetype>(0, to - kWordWindow);
        QTextBoundaryFinder f(QTextBoundaryFinder::Word, text.constData() + start, int(to - start));
        f.toEnd();
        for (qsizetype p = f.toPreviousBoundary(); p >= 0; p = f.toPreviousBoundary()) {
            if ((f.boundaryReasons() & QTextBoundaryFinder::StartOfItem) && (p > 0 || start == 0))
                return start + p;
            if (p == 0)
                break;
        }
        if (start == 0)
            break;
        // The next window overlaps this one by one unit, so a word that begins exactly at the old
        // edge is seen inside the new one. From 10000 the first window starts at 5904 and the
        // second covers 1809 to 5905, with 5904 at position 4095.
        to = start + 1;
    }
    return 0;
}

// Returns the stretch between two word boundaries around the offset, which may be blanks as well
// as a word: in "ab cd", 4 gives [3, 5) and 2 gives the blank [2, 3).
TextRange TextSelectionNavigation::wordRangeAt(qsizetype offset) const
{
    const QString &text = m_manager.textContentManager()->string();
    const qsizetype len = text.size();
    if (len == 0)
        return TextRange::fromOffsets(0, 0);
    offset = std::clamp<qsizetype>(offset, 0, len);
    const auto *content = m_manager.textContentManager();
    const qsizetype p = content->paragraphIndex(offset);
    TextRange para = content->paragraphContentRange(p);
    // At a paragraph's end the word before the terminator is meant.
    if (offset == para.endLocation.offset && offset > para.location.offset)
        --offset;
    if (para.isEmpty()) // an empty line: its terminator
        return content->paragraphRange(p);
    const qsizetype start = std::max(para.location.offset, offset - kWordWindow / 2);
    const qsizetype end = std::min(para.endLocation.offset, offset + kWordWindow / 2);
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text.constData() + start, int(end - start));
    f.setPosition(int(std::min(offset, end) - start));
    qsizetype s = f.isAtBoundary() ? f.position() : f.toPreviousBoundary();
    if (s < 0)
        s = 0;
    f.setPosition(int(s));
    qsizetype e = f.toNextBoundary();
    if (e < 0)
        e = end - start;
    return TextRange::fromOffsets(start + s, start + e);
}

// Searches only the paragraph holding the offset, terminator included, and at most 4096 units to
// each side. Going back stops at the paragraph's start: in "Hi. Bye.", 8 gives 4.
qsizetype TextSelectionNavigation::sentenceBoundary(qsizetype offset, bool forward) const
{
    const auto *content = m_manager.textContentManager();
    const QString &text = content->string();
    const qsizetype len = text.size();
    if (len == 0)
        return 0;
    const qsizetype p = content->paragraphIndex(std::clamp<qsizetype>(offset, 0, len));
    const TextRange para = content->paragraphRange(p);
    const qsizetype start = std::max(para.location.offset, offset - kWordWindow);
    const qsizetype end = std::min(para.endLocation.offset, offset + kWordWindow);
    QTextBoundaryFinder f(QTextBoundaryFinder::Sentence, text.constData() + start,
                          int(end - start));
    f.setPosition(int(offset - start));
    if (forward) {
        qsizetype b = f.toNextBoundary();
        if (b < 0)
            return offset < len ? nextCharacter(offset) : len;
        // A sentence's end excludes the blanks that follow it.
        qsizetype e = start + b;
        // The trim leaves at least one unit of progress. From 0 in "Hi. Bye." the boundary 4 is
        // trimmed to 3; from 3 the same boundary stays 4.
        while (e > offset + 1 && text[e - 1].isSpace())
            --e;
        if (e <= offset)
            e = start + b;
        return e;
    }
    qsizetype b = f.toPreviousBoundary();
    return b < 0 ? para.location.offset : start + b;
}

// Forward goes to the end of the paragraph's content, before its terminator, and backward to its
// start. From a boundary already reached it goes on to the neighbouring paragraph unless confined.
// With two paragraphs holding [0, 2) and [3, 5), 2 goes forward to 5 and 3 goes back to 0, while
// confined both stay.
qsizetype TextSelectionNavigation::paragraphBoundary(qsizetype offset, bool forward,
                                                     bool confined) const
{
    const auto *content = m_manager.textContentManager();
    const qsizetype count = content->paragraphCount();
    if (count == 0)
        return 0;
    qsizetype p = content->paragraphIndex(offset);
    if (forward) {
        qsizetype e = content->paragraphContentRange(p).endLocation.offset;
        if (e <= offset && !confined && p + 1 < count)
            e = content->paragraphContentRange(p + 1).endLocation.offset;
        if (e <= offset && !confined && p + 1 >= count)
            e = content->length();
        return std::max(e, confined ? std::min(e, offset) : e);
    }
    qsizetype s = content->paragraphRange(p).location.offset;
    if (s >= offset && !confined && p > 0)
        s = content->paragraphRange(p - 1).location.offset;
    return s;
}

// ---- Lines -----------------------------------------------------------------------------------

qsizetype TextSelectionNavigation::lineBoundary(qsizetype offset, bool end, bool upstream, bool,
                                                bool)
{
    const auto *content = m_manager.textContentManager();
    if (content->paragraphCount() == 0)
        return 0;
    const qsizetype p = content->paragraphIndex(offset);
    auto &l = m_manager.paragraphLayout(p);
    const qsizetype rel = offset - l.start();
    if (rel > l.contentLength())
        return offset; // the extra line after a final line break
    if (!l.config().wraps)
        return l.start() + (end ? l.contentLength() : 0);
    // At a soft wrap one offset is both the end of the upper line and the start of the lower, and
    // upstream decides which line is meant. If one line holds 0 to 10 and the next 10 to 20, the
    // end asked from 10 is 10 with upstream and 20 without.
    const TextLineFragment line = l.lineAt(rel, upstream);
    const CharRange c = line.characterRange();
    return l.start() + (end ? c.end() : c.location);
}

// Moves one character left or right on screen. The block's own layout gives the visual neighbour;
// if it does not move or leaves the block, the step is made in text order, where right means
// backward in a right-to-left paragraph.
qsizetype TextSelectionNavigation::visualMove(qsizetype offset, bool right, bool *upstream) const
{
    auto &manager = const_cast<TextLayoutManager &>(m_manager);
    const auto *content = manager.textContentManager();
    if (upstream)
        *upstream = false;
    if (content->paragraphCount() == 0)
        return 0;
    const qsizetype p = content->paragraphIndex(offset);
    auto &l = manager.paragraphLayout(p);
    const bool rtl = l.isRightToLeft();
    const qsizetype rel = offset - l.start();
    const bool logicalForward = right != rtl;
    // The layout knows the visual order, also from the paragraph's end; where it does not move
    // (at the visual edge of the line or of a block) the caret goes on logically.
    if (l.contentLength() > 0 && rel <= l.contentLength()) {
        l.ensureChars(rel, rel);
        const qsizetype bi = l.blockAt(rel);
        const auto &blk = l.block(bi);
        const auto step = [&](int from) {
            return right ? blk.layout->rightCursorPosition(from)
                         : blk.layout->leftCursorPosition(from);
        };
        const int pos = int(rel - blk.start);
        int moved = step(pos);
        // Next to right-to-left text the layout may stop between the halves of a surrogate
        // pair or before a combining mark: its stops inside a character are passed, in the
        // same direction, as the caret never stands inside a character.
        const qsizetype base = l.start() + blk.start;
        // The passes end on a character boundary, outside the block, back at the start position,
        // when the layout stays where it is, or after 64 stops, so the loop is bounded.
        for (int passed = 0; moved != pos && moved >= 0 && moved <= blk.length &&
                             !isCharacterBoundary(base + moved) && passed < kClusterWindow;
             ++passed) {
            const int further = step(moved);
            if (further == moved)
                break;
            moved = further;
        }
        if (moved != pos && moved >= 0 && moved <= blk.length) {
            const qsizetype target = base + moved;
            if (target != offset && isCharacterBoundary(target))
                return target;
            // A stop the layout could not leave: the nearer edge of that character, away from
            // where the caret was.
            const qsizetype start = previousCharacter(target);
            const qsizetype end = nextCharacter(start);
            // For a character at [4, 7) with the layout stuck at 5, a caret from 3 goes on to 7
            // and one from 8 goes to 4.
            const qsizetype snapped = target > offset ? end : start;
            if (snapped != offset)
                return snapped;
        }
    }
    return logicalForward ? nextCharacter(offset) : previousCharacter(offset);
}

bool TextSelectionNavigation::isCharacterBoundary(qsizetype offset) const
{
    return characters().isBoundary(offset);
}

// Finds the line above or below by geometry. goalX is read and written: NaN asks for the caret's
// own x, which is then stored so that later moves can pass through short lines and return to the
// same column.
qsizetype TextSelectionNavigation::verticalMove(qsizetype offset, bool down, qreal *goalX,
                                                bool upstream, TextSelection::Affinity *affinity)
{
    const auto *content = m_manager.textContentManager();
    *affinity = TextSelection::Affinity::Downstream;
    if (content->paragraphCount() == 0)
        return 0;
    const auto caret = m_manager.caretRect(TextLocation(offset), upstream);
    if (!caret)
        return offset;
    if (std::isnan(*goalX))
        *goalX = caret->x();
    // Half a unit beyond the caret's edge lands in the neighbouring line or paragraph. Above the
    // first line the caret goes to the start of the text, and below the last to its end.
    const double y = down ? caret->bottom() + 0.5 : caret->top() - 0.5;
    const double total = m_manager.usageBoundsForTextContainer().height();
    if (y < 0)
        return 0;
    if (y >= total)
        return content->length();
    const qsizetype p =
        std::clamp<qsizetype>(m_manager.paragraphAtY(y), 0, m_manager.fragmentCount() - 1);
    auto &l = m_manager.paragraphLayout(p);
    const QPointF local(*goalX, y - m_manager.fragmentTop(p));
    const TextLineFragment line = l.lineAtPoint(local);
    const qsizetype rel = l.indexAtPoint(local);
    const CharRange c = line.characterRange();
    // This offset is also the start of the next line, so without upstream the caret would show one
    // line too low. At the paragraph's end there is no such second place.
    if (!line.isExtraLineFragment() && rel == c.end() && rel < l.contentLength())
        *affinity = TextSelection::Affinity::Upstream; // the end of a wrapped line
    return l.start() + rel;
}

// ---- Movement --------------------------------------------------------------------------------

std::optional<qsizetype> TextSelectionNavigation::move(qsizetype from,
                                                       const TextSelection &selection,
                                                       Direction direction, Destination destination,
                                                       bool confined, qreal *goalX,
                                                       TextSelection::Affinity *affinity)
{
    // Left and right follow the screen by character, but for larger units the paragraph's
    // direction turns them into forward or backward. Up and down use geometry for character, word
    // and line, and act as backward and forward for the rest.
    const auto *content = m_manager.textContentManager();
    const qsizetype len = content->length();
    const bool upstream = selection.affinity() == TextSelection::Affinity::Upstream;
    *affinity = TextSelection::Affinity::Downstream;
    bool rtl = false;
    if (direction == Direction::Left || direction == Direction::Right) {
        if (content->paragraphCount() > 0) {
            auto &l = m_manager.paragraphLayout(content->paragraphIndex(from));
            rtl = l.isRightToLeft();
        }
    }
    const bool forwardish = direction == Direction::Forward || direction == Direction::Down ||
                            (direction == Direction::Right && !rtl) ||
                            (direction == Direction::Left && rtl);
    const bool vertical = direction == Direction::Up || direction == Direction::Down;
    // A goal x belongs to a run of vertical moves, so a sideways or logical move drops it.
    if (!vertical)
        *goalX = qQNaN();

    switch (destination) {
    case Destination::Character:
        if (vertical)
            return verticalMove(from, direction == Direction::Down, goalX, upstream, affinity);
        if (direction == Direction::Forward)
            return nextCharacter(from);
        if (direction == Direction::Backward)
            return previousCharacter(from);
        return visualMove(from, direction == Direction::Right, nullptr);
    case Destination::Word:
        if (vertical)
            return verticalMove(from, direction == Direction::Down, goalX, upstream, affinity);
        return forwardish ? nextWordEnd(from) : previousWordStart(from);
    case Destination::Line: {
        if (vertical)
            return verticalMove(from, direction == Direction::Down, goalX, upstream, affinity);
        qsizetype target = lineBoundary(from, forwardish, upstream, false, false);
        if (!confined && target == from) {
            // Already at the boundary: go on to the next line's.
            const qsizetype step = forwardish ? nextCharacter(from) : previousCharacter(from);
            target = lineBoundary(step, forwardish, false, false, false);
        }
        if (forwardish && content->paragraphCount() > 0) {
            auto &l = m_manager.paragraphLayout(content->paragraphIndex(target));
            if (target - l.start() < l.contentLength() && l.config().wraps)
                *affinity = TextSelection::Affinity::Upstream; // stay at the end of this line
        }
        return target;
    }
    case Destination::Sentence:
        return sentenceBoundary(from, forwardish);
    case Destination::Paragraph:
        return paragraphBoundary(from, forwardish, confined);
    case Destination::Container:
    case Destination::Document:
        return forwardish ? len : 0;
    }
    return std::nullopt;
}

std::optional<TextSelection>
TextSelectionNavigation::destinationSelection(const TextSelection &selection, Direction direction,
                                              Destination destination, bool extending,
                                              bool confined)
{
    // Several ranges are joined into one below, so a selection of many carets or pieces comes out
    // as a single one.
    if (selection.textRanges().isEmpty() || !m_manager.textContentManager())
        return std::nullopt;
    TextRange range = selection.textRanges().first();
    for (const TextRange &r : selection.textRanges())
        range = range.unionWith(r);
    const qsizetype len = m_manager.textContentManager()->length();
    // Ranges are plain offsets and may outlast an edit that shortened the text; clamping keeps the
    // lookups below within it.
    range = range.clamped(TextRange::fromOffsets(0, len));
    const bool upstreamAnchor = selection.affinity() == TextSelection::Affinity::Upstream;
    // The anchor stays and the head moves. For [3, 7) downstream the anchor is 3 and the head 7;
    // upstream the two swap. A caret has both in one place.
    const qsizetype anchor =
        range.isEmpty() ? range.location.offset
                        : (upstreamAnchor ? range.endLocation.offset : range.location.offset);
    const qsizetype head =
        range.isEmpty() ? range.location.offset
                        : (upstreamAnchor ? range.location.offset : range.endLocation.offset);
    qreal goalX = selection.anchorPositionOffset();
    TextSelection::Affinity affinity = TextSelection::Affinity::Downstream;

    // The copy carries over the typing attributes and the logical and transient flags. Granularity
    // returns to Character, so a later extension with the pointer goes by characters and not by
    // whole words.
    TextSelection result = selection;
    result.setGranularity(TextSelection::Granularity::Character);
    if (!extending) {
        qsizetype from = head;
        if (!range.isEmpty()) {
            bool rtl = false;
            if (direction == Direction::Left || direction == Direction::Right) {
                auto &l =
                    m_manager.paragraphLayout(m_manager.textContentManager()->paragraphIndex(head));
                rtl = l.isRightToLeft();
            }
            const bool toEnd = direction == Direction::Forward || direction == Direction::Down ||
                               (direction == Direction::Right && !rtl) ||
                               (direction == Direction::Left && rtl);
            from = toEnd ? range.endLocation.offset : range.location.offset;
            // An edit may have joined the selected characters to those beside them (a mark
            // typed before another, a line end deleted before a joiner): the caret goes to the
            // edge of the whole character the selection ends in.
            if (!isCharacterBoundary(from))
                from = toEnd ? nextCharacter(from) : previousCharacter(from);
            // A character step sideways only collapses the selection: with [3, 7) in left-to-right
            // text, left gives a caret at 3 and right one at 7. Larger units and vertical moves go
            // on from that edge.
            if (destination == Destination::Character && direction != Direction::Up &&
                direction != Direction::Down) {
                result.setTextRanges({TextRange::fromOffsets(from, from)});
                result.setAffinity(TextSelection::Affinity::Downstream);
                result.setAnchorPositionOffset(qQNaN());
                return result;
            }
            // The old goal belonged to the head, and this move may start from the other end, so x
            // is measured afresh.
            goalX = qQNaN();
        }
        const auto to = move(from, selection, direction, destination, confined, &goalX, &affinity);
        if (!to)
            return std::nullopt;
        const qsizetype t = std::clamp<qsizetype>(*to, 0, len);
        result.setTextRanges({TextRange::fromOffsets(t, t)});
        result.setAffinity(affinity);
        result.setAnchorPositionOffset(goalX);
        return result;
    }
    const auto to = move(head, selection, direction, destination, confined, &goalX, &affinity);
    if (!to)
        return std::nullopt;
    const qsizetype t = std::clamp<qsizetype>(*to, 0, len);
    // From anchor 5 and head 8, a target of 2 gives [2, 5) and turns the affinity upstream, which
    // is how the next call finds the anchor at 5 again.
    result.setTextRanges(
        {wholeCharacters(TextRange::fromOffsets(std::min(anchor, t), std::max(anchor, t)))});
    result.setAffinity(t < anchor ? TextSelection::Affinity::Upstream
                                  : TextSelection::Affinity::Downstream);
    result.setAnchorPositionOffset(goalX);
    return result;
}

// Widens both ends outward: with a character at [4, 6), the range [5, 9) becomes [4, 9). A caret
// is returned as it is, since widening would turn it into a selection.
TextRange TextSelectionNavigation::wholeCharacters(const TextRange &range) const
{
    // An edit may have left the end of a selection inside a character (a mark typed before
    // another, a line end deleted before a joiner): a selection extended from there takes that
    // character whole.
    if (range.isEmpty())
        return range;
    const detail::CharacterBoundaries boundaries = characters();
    qsizetype start = range.location.offset;
    qsizetype end = range.endLocation.offset;
    if (!boundaries.isBoundary(start))
        start = boundaries.previous(start);
    if (!boundaries.isBoundary(end))
        end = boundaries.next(end);
    return TextRange::fromOffsets(start, end);
}

// ---- Deletion --------------------------------------------------------------------------------

QList<TextDeletion> TextSelectionNavigation::deletions(const TextSelection &selection,
                                                       Direction direction, Destination destination,
                                                       bool allowsDecomposition)
{
    QList<TextDeletion> out;
    const auto *content = m_manager.textContentManager();
    if (!content)
        return out;
    bool anySelected = false;
    // Selected text takes precedence: if a range is not empty, only such ranges are deleted and
    // carets beside them are ignored.
    for (const TextRange &r : selection.textRanges())
        if (!r.isEmpty()) {
            out.append({r, {}});
            anySelected = true;
        }
    if (anySelected)
        return out;
    const QString &text = content->string();
    for (const TextRange &r : selection.textRanges()) {
        const qsizetype caret = r.location.offset;
        if (allowsDecomposition && destination == Destination::Character &&
            direction == Direction::Backward && caret > 0) {
            const qsizetype p = previousCharacter(caret);
            const QString cluster = text.mid(p, caret - p);
            // NFD splits the character into base and marks, so that only the final mark can be
            // dropped even when the text stores the two as one code point.
            const QString nfd = cluster.normalized(QString::NormalizationForm_D);
            const QList<uint> points = nfd.toUcs4();
            if (points.size() > 1 && isMark(points.back())) {
                const QString rest = QString::fromUcs4(
                    reinterpret_cast<const char32_t *>(points.constData()), points.size() - 1);
                // An "e" followed by U+0301 starts with the remaining "e", so just the accent is
                // cut. A composed U+00E9 does not, so the whole character is replaced by "e"; in
                // the same way U+1EBF becomes U+00EA.
                if (cluster.startsWith(rest))
                    out.append({TextRange::fromOffsets(p + rest.size(), caret), {}});
                else
                    out.append({TextRange::fromOffsets(p, caret),
                                rest.normalized(QString::NormalizationForm_C)});
                continue;
            }
        }
        // Each caret moves by itself with a fresh goal and unconfined, so deleting to a line's end
        // from that end goes on to the neighbouring line's.
        qreal goal = qQNaN();
        TextSelection::Affinity affinity;
        TextSelection caretSelection(TextLocation(caret), selection.affinity());
        const auto to =
            move(caret, caretSelection, direction, destination, false, &goal, &affinity);
        if (!to || *to == caret)
            continue;
        out.append({TextRange::fromOffsets(std::min(caret, *to), std::max(caret, *to)), {}});
    }
    return out;
}

QList<TextRange> TextSelectionNavigation::deletionRanges(const TextSelection &selection,
                                                         Direction direction,
                                                         Destination destination,
                                                         bool allowsDecomposition)
{
    QList<TextRange> out;
    // The replacement text is dropped here, so a caller that allows decomposition and must write
    // back a base letter needs deletions() itself.
    for (const TextDeletion &d : deletions(selection, direction, destination, allowsDecomposition))
        out.append(d.range);
    return out;
}

// ---- Granularity -----------------------------------------------------------------------------

std::optional<TextRange> TextSelectionNavigation::textRange(TextSelection::Granularity granularity,
                                                            TextLocation location)
{
    const auto *content = m_manager.textContentManager();
    if (!content || location.offset < 0 || location.offset > content->length())
        return std::nullopt;
    const qsizetype len = content->length();
    const qsizetype at = location.offset;
    switch (granularity) {
    case TextSelection::Granularity::Character: {
        if (at >= len)
            return std::nullopt;
        // Going forward and then back finds the whole character even from inside it: with a
        // surrogate pair at [4, 6), 5 gives 6 and then 4.
        const qsizetype next = nextCharacter(at);
        const qsizetype start = previousCharacter(next);
        return TextRange::fromOffsets(start, next);
    }
    case TextSelection::Granularity::Word:
        return wordRangeAt(at);
    case TextSelection::Granularity::Paragraph: {
        if (len == 0)
            return TextRange::fromOffsets(0, 0);
        return content->paragraphRange(content->paragraphIndex(at));
    }
    case TextSelection::Granularity::Line: {
        if (len == 0)
            return TextRange::fromOffsets(0, 0);
        const qsizetype p = content->paragraphIndex(at);
        auto &l = m_manager.paragraphLayout(p);
        // On the extra line after a final break, and in a paragraph that does not wrap, the line
        // is the whole paragraph with its terminator.
        if (at - l.start() > l.contentLength() || !l.config().wraps)
            return content->paragraphRange(p);
        const CharRange c = l.lineAt(at - l.start(), false).characterRange();
        // The last line of a paragraph takes the paragraph's terminator with it.
        const qsizetype end = c.end() >= l.contentLength() ? l.length() : c.end();
        return TextRange::fromOffsets(l.start() + c.location, l.start() + end);
    }
    case TextSelection::Granularity::Sentence: {
        // Stepping one character on first makes an offset at a sentence's start find that sentence
        // and not the one before: in "Hi. Bye.", 4 steps to 5, goes back to 4 and ends at 8.
        const qsizetype s = sentenceBoundary(at < len ? nextCharacter(at) : at, false);
        qsizetype e = sentenceBoundary(s, true);
        return TextRange::fromOffsets(std::min(s, at), std::max(e, at));
    }
    }
    return std::nullopt;
}

TextSelection TextSelectionNavigation::textSelection(TextSelection::Granularity granularity,
                                                     const TextSelection &enclosing)
{
    TextRange range =
        enclosing.textRanges().isEmpty() ? TextRange() : enclosing.textRanges().first();
    for (const TextRange &r : enclosing.textRanges())
        range = range.unionWith(r);
    const auto first = textRange(granularity, range.location);
    TextRange out = first.value_or(range);
    if (!range.isEmpty()) {
        // The last selected character is asked for, not the end, which already belongs to what
        // follows: for [0, 2) in "ab cd", asking at 2 would add the blank. The max below keeps the
        // location in the range when that character begins before it.
        const qsizetype lastChar = previousCharacter(range.endLocation.offset);
        if (const auto last =
                textRange(granularity, TextLocation(std::max(lastChar, range.location.offset))))
            out = out.unionWith(*last);
    }
    TextSelection s(out, TextSelection::Affinity::Downstream, granularity);
    s.setTypingAttributes(enclosing.typingAttributes());
    return s;
}

// ---- Interaction -----------------------------------------------------------------------------

QList<TextSelection> TextSelectionNavigation::textSelectionsInteracting(
    QPointF point, TextLocation, const QList<TextSelection> &anchors, Modifiers modifiers,
    bool selecting, const QRectF &)
{
    // A plain click gives a caret, Multiple adds one to the existing selections, and Extend or an
    // ongoing drag stretches the last of them, in which case the others are not returned.
    const auto *content = m_manager.textContentManager();
    if (!content)
        return {};
    const qsizetype loc = m_manager.caretLocation(point).offset;
    TextSelection::Affinity affinity = TextSelection::Affinity::Downstream;
    if (const auto line = m_manager.lineFragmentRange(point, TextLocation(0))) {
        const qsizetype p = content->paragraphIndex(loc);
        // A click at the end of a wrapped line gives an offset shared with the next line; upstream
        // keeps the caret on the clicked line.
        if (p >= 0 && loc == line->endLocation.offset &&
            loc < content->paragraphContentRange(p).endLocation.offset)
            affinity = TextSelection::Affinity::Upstream;
    }
    const TextSelection caret(TextRange(TextLocation(loc)), affinity);
    if (modifiers.testFlag(Modifier::Multiple))
        return anchors + QList<TextSelection>{caret};
    if (anchors.isEmpty() || !(modifiers.testFlag(Modifier::Extend) || selecting))
        return {caret};

    const TextSelection &base = anchors.last();
    TextRange r =
        base.textRanges().isEmpty() ? TextRange(TextLocation(loc)) : base.textRanges().first();
    for (const TextRange &x : base.textRanges())
        r = r.unionWith(x);
    const auto g = base.granularity();
    // Gives the unit at the pointer in the base's granularity, so a drag begun on a whole word
    // goes on by words.
    auto unit = [&](qsizetype at) -> TextRange {
        if (g == TextSelection::Granularity::Character)
            return TextRange(TextLocation(at));
        return textRange(g, TextLocation(at)).value_or(TextRange(TextLocation(at)));
    };
    TextRange result;
    TextSelection::Affinity resultAffinity = TextSelection::Affinity::Downstream;
    // The original range stays selected in full and grows to the unit at the pointer. With "def"
    // selected by word in "abc def", a drag to 1 gives [0, 7) upstream, keeping the anchor at 7.
    if (loc < r.location.offset) {
        result = TextRange(unit(loc).location, r.endLocation);
        resultAffinity = TextSelection::Affinity::Upstream;
    } else if (loc > r.endLocation.offset) {
        const TextRange u = unit(loc);
        result = TextRange(r.location, std::max(u.endLocation, TextLocation(loc)));
    } else if (g != TextSelection::Granularity::Character) {
        result = r;
    } else {
        // Inside: keep the anchor end and move the other to the click.
        const qsizetype anchor = base.affinity() == TextSelection::Affinity::Upstream
                                     ? r.endLocation.offset
                                     : r.location.offset;
        result = TextRange::fromOffsets(std::min(anchor, loc), std::max(anchor, loc));
        resultAffinity =
            loc < anchor ? TextSelection::Affinity::Upstream : TextSelection::Affinity::Downstream;
    }
    TextSelection s(wholeCharacters(result), resultAffinity, g);
    s.setTypingAttributes(base.typingAttributes());
    return {s};
}

// Calls fn with a unit's text, its range and the enclosing range until fn returns false or the
// walk ends. The length is read once, so fn must not edit the text.
void TextSelectionNavigation::enumerateSubstrings(
    TextLocation from, SubstringOption unit, bool reverse,
    const std::function<bool(const QString &, TextRange, TextRange)> &fn)
{
    const auto *content = m_manager.textContentManager();
    if (!content)
        return;
    const QString &text = content->string();
    const qsizetype len = text.size();
    qsizetype at = std::clamp<qsizetype>(from.offset, 0, len);
    switch (unit) {
    case SubstringOption::ByComposedCharacterSequences:
    // Direction comes from the reverse argument; given as a unit, Reverse just means characters.
    case SubstringOption::Reverse:
        while (reverse ? at > 0 : at < len) {
            const qsizetype other = reverse ? previousCharacter(at) : nextCharacter(at);
            const TextRange r = TextRange::fromOffsets(std::min(at, other), std::max(at, other));
            if (!fn(text.mid(r.location.offset, r.length()), r, r))
                return;
            at = other;
        }
        return;
    case SubstringOption::ByWords:
        while (reverse ? at > 0 : at < len) {
            const qsizetype other = reverse ? previousWordStart(at) : nextWordEnd(at);
            if (other == at)
                return;
            // Going forward, other is a word's end, where wordRangeAt() could give the blank after
            // it, so the character before is asked. A start inside a word still reports the whole
            // word: 1 in "abc def" gives [0, 3).
            const TextRange w =
                reverse ? wordRangeAt(other) : wordRangeAt(previousCharacter(other));
            if (!fn(text.mid(w.location.offset, w.length()), w, w))
                return;
            at = other;
        }
        return;
    case SubstringOption::BySentences:
        while (reverse ? at > 0 : at < len) {
            const qsizetype other = sentenceBoundary(at, !reverse);
            // A search that makes no progress ends the walk; otherwise the loop would repeat the
            // same offset for ever.
            if (other == at)
                return;
            const TextRange r = TextRange::fromOffsets(std::min(at, other), std::max(at, other));
            if (!fn(text.mid(r.location.offset, r.length()), r, r))
                return;
            at = other;
        }
        return;
    case SubstringOption::ByParagraphs:
    case SubstringOption::ByLines: {
        const qsizetype count = content->paragraphCount();
        // Begins with the paragraph holding the location and reports it whole, even from its
        // middle. With no paragraphs the index is -1 and fn is not called. Lines are taken as
        // paragraphs here, not as wrapped lines.
        for (qsizetype p = count == 0 ? -1 : content->paragraphIndex(at); p >= 0 && p < count;
             p += reverse ? -1 : 1) {
            const TextRange c = content->paragraphContentRange(p);
            if (!fn(text.mid(c.location.offset, c.length()), c, content->paragraphRange(p)))
                return;
        }
        return;
    }
    }
}

} // namespace textkit
