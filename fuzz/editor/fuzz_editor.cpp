// Drives the editor view through its own API with the edits a user's session makes: replacements
// at any range (line breaks of every kind, surrogate pairs, long lines cut into blocks), typing
// that coalesces, attribute edits, undo and redo, selections, scrolling and painting.
//
// The properties:
// - undoing every step restores the original text, and redoing every step walks back through
//   exactly the texts the undoing passed (attributes included), up to the final text;
// - an undo followed by a redo changes nothing;
// - the selections stay inside the document;
// - the content storage's paragraph index and the layout manager's fragments and lines agree
//   with the text itself.

#include "fuzz/FuzzSupport.h"

#include "text/common/CoalescingUndoManager.h"
#include "text/editor/EdTextView.h"

#include "platform/textkit/TextLayoutFragment.h"
#include "platform/textkit/TextLayoutManager.h"

#include <QApplication>
#include <QScrollBar>
#include <QStandardPaths>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

using namespace textkit;
using editor::EdTextView;
using fuzzsupport::require;

namespace {

/// The longest document an input may build: long enough for many cut blocks, short enough that
/// every input runs in milliseconds.
constexpr qsizetype MaxLength = 24000;
// Also sets the limit on undo steps in checkUndoRedo(), which is ten times this.
constexpr int MaxOperations = 160;

/// Reads the input as a stream of choices; past its end every choice is 0.
class Choices
{
public:
    // Keeps the pointer without copying, so the input must outlive this object.
    Choices(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    unsigned byte() { return m_at < m_size ? m_data[m_at++] : 0u; }
    unsigned word() { return byte() | (byte() << 8); }
    /// A number in [0, n] (n >= 0).
    qsizetype upTo(qsizetype n) { return n <= 0 ? 0 : qsizetype(word()) % (n + 1); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

/// The text for the log of a broken property: short, with control characters visible.
QByteArray shown(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < std::min<qsizetype>(text.size(), 400); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > 400)
        out += QStringLiteral("... (%1 units)").arg(text.size());
    return out.toUtf8();
}

// Prints both texts before require() aborts, because require() itself names only the property.
void requireText(const QString &actual, const QString &expected, const char *property)
{
    if (actual != expected)
        std::fprintf(stderr, "expected: %s\nactual:   %s\n", shown(expected).constData(),
                     shown(actual).constData());
    require(actual == expected, property);
}

/// A long stretch with or without break opportunities, of letters, surrogate pairs, or lines.
QString longRun(Choices &in)
{
    // Gives 16 to 16 + 255 * 12 = 3076 units, lengths on both sides of the block thresholds the
    // target sets.
    const qsizetype count = 16 + qsizetype(in.byte()) * 12;
    switch (in.byte() % 6) {
    case 0:
        return QString(count, QLatin1Char('w'));
    case 1: {
        QString s;
        while (s.size() < count)
            s += QStringLiteral("<path d=\"M0 0h1\"/> ");
        // The cut may fall inside a tag, which leaves a partial element at the end.
        return s.left(count);
    }
    case 2: {
        QString s;
        while (s.size() < count)
            s += QString::fromUcs4(U"\U0001F600");
        // Not cut to `count`, since an odd count would split the last surrogate pair. The result
        // may be one unit longer.
        return s;
    }
    case 3: {
        QString s;
        while (s.size() < count)
            s += QStringLiteral("line\r\n");
        // Left uncut, so the run always ends with a whole "\r\n".
        return s;
    }
    case 4: {
        QString s;
        while (s.size() < count)
            s += QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d abc ");
        // Mixes right-to-left letters with "abc" in one paragraph, so visual order and text order
        // differ.
        return s.left(count);
    }
    default: {
        QString s;
        while (s.size() < count)
            s += QStringLiteral("a\tb\u00a0c\u200bd");
        // Combines a tab, a no-break space, which forbids a line break, and a zero-width space,
        // which allows one.
        return s.left(count);
    }
    }
}

// Picks one of 22 values: 18 and 19 give long runs, 20 and 21 a plain space. Once the input is
// used up the choice is 0, so the result is "a".
QString piece(Choices &in)
{
    switch (in.byte() % 22) {
    case 0:
        return QStringLiteral("a");
    case 1:
        return QStringLiteral("xy ");
    case 2:
        return QStringLiteral("\n");
    case 3:
        return QStringLiteral("\r");
    case 4:
        // One terminator of two units. The single "\r" and "\n" pieces can also meet to form it,
        // and an edit can land between its halves.
        return QStringLiteral("\r\n");
    case 5:
        return QString(QChar(0x2029));
    case 6:
        // Unlike U+2029 above, this separator ends no paragraph in paragraphsOf(), so it stays in
        // the paragraph's content.
        return QString(QChar(0x2028));
    case 7:
        return QString::fromUcs4(U"\U0001F600"); // a surrogate pair
    case 8:
        // If the lone low surrogate below lands right after this one, the two become a valid pair,
        // and the next edit may part them again.
        return QString(QChar(0xD83D)); // a lone high surrogate
    case 9:
        return QString(QChar(0xDE00)); // a lone low surrogate
    case 10:
        // Two units that show as one character, a letter and its combining accent.
        return QStringLiteral("e\u0301");
    case 11:
        return QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"); // right to left
    case 12:
        return QString::fromUtf8("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"); // joined Arabic
    case 13:
        return QStringLiteral("\t");
    case 14:
        return QString(QChar(0xFEFF));
    case 15:
        // QString stores its length, so a zero unit is ordinary content and must not end the text
        // early.
        return QString(QChar(0));
    case 16:
        return QStringLiteral("\u200d");
    case 17:
        return QStringLiteral("<svg viewBox=\"0 0 10 10\">");
    case 18:
    case 19:
        return longRun(in);
    default:
        return QStringLiteral(" ");
    }
}

// Joins zero to five pieces. With zero the string is empty, and a replacement becomes a deletion.
QString someText(Choices &in)
{
    QString s;
    const unsigned count = in.byte() % 6;
    for (unsigned i = 0; i < count; ++i)
        s += piece(in);
    return s;
}

/// A range of the document, mostly short; now and then one that does not fit it.
CharRange someRange(Choices &in, qsizetype length)
{
    const unsigned shape = in.byte();
    // Starts past the end by one to three units. With length 10, shape 23 gives location 10 + 1 +
    // 2 = 13 and length 1. An exhausted input also comes here, since its shape is 0.
    if (shape % 23 == 0)
        return {length + 1 + qsizetype(shape % 3), qsizetype(shape % 2)};
    const qsizetype a = in.upTo(length);
    qsizetype b = a;
    switch (shape % 4) {
    case 0:
        break; // empty: an insertion point
    case 1:
    case 2:
        // At most eight units, clamped to the end. With length 10, a = 7 and shape 5, b is min(10,
        // 12) = 10, so the range is {7, 3}.
        b = std::min(length, a + qsizetype(shape % 9));
        break;
    default:
        b = in.upTo(length);
    }
    // In the default case b may lie before a, so the smaller offset becomes the location.
    return {std::min(a, b), std::abs(b - a)};
}

// Builds one of seven sets. The empty one matters too: it makes text without any attributes, and
// removeAttribute() in runOperations() needs a fallback for it.
Attributes someAttributes(Choices &in, const QFont &font)
{
    switch (in.byte() % 7) {
    case 0:
        return {};
    case 1:
        return {{Attr::ForegroundColor, QColor(Qt::red)}};
    case 2:
        return {{Attr::UnderlineStyle, 1}, {Attr::BackgroundColor, QColor(Qt::yellow)}};
    case 3: {
        QFont bigger = font;
        // A 9 point font becomes 16, so one paragraph can hold text of different heights.
        bigger.setPointSize(font.pointSize() + 7);
        return {{Attr::Font, bigger}};
    }
    case 4: {
        ParagraphStyle style;
        style.alignment = ParagraphStyle::Alignment::Right;
        style.lineHeightMultiple = 1.5;
        style.headIndent = 12;
        return {{Attr::ParagraphStyle, QVariant::fromValue(style)}};
    }
    case 5:
        return {{Attr::Kern, 2.0}, {Attr::Link, QStringLiteral("https://example.org")}};
    default: {
        ParagraphStyle style;
        style.baseWritingDirection = ParagraphStyle::WritingDirection::RightToLeft;
        style.lineBreakMode = ParagraphStyle::LineBreakMode::CharWrapping;
        return {{Attr::ParagraphStyle, QVariant::fromValue(style)}};
    }
    }
}

/// A paragraph of the text: [start, end) with its terminator, [start, contentEnd) without.
struct Paragraph
{
    qsizetype start;
    // For "ab\r\n" start is 0, contentEnd is 2 and end is 4. Without a terminator contentEnd
    // equals end.
    qsizetype contentEnd;
    qsizetype end;
};

/// The paragraphs of text: "\n", "\r", "\r\n" and U+2029 end one; a final terminator starts
/// no further paragraph.
std::vector<Paragraph> paragraphsOf(const QString &text)
{
    // Works from the text alone, so checkLayout() has an answer independent of the storage's index
    // to compare with.
    std::vector<Paragraph> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c != u'\r' && c != u'\n' && c != 0x2029)
            continue;
        const qsizetype contentEnd = i;
        // Steps over the "\n" so that the pair ends one paragraph, not two; `end` below then lies
        // after both units.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        out.push_back({start, contentEnd, i + 1});
        start = i + 1;
    }
    // Unterminated text at the end is a paragraph too: "a\nb" gives {0, 1, 2} and {2, 3, 3}. Empty
    // text gives none.
    if (start < text.size())
        out.push_back({start, text.size(), text.size()});
    return out;
}

/// The document with its attributes; the view answers none for an empty one.
AttributedString contents(const EdTextView &view)
{
    return view.attributedText().value_or(AttributedString());
}

/// The selections lie inside the document.
void checkSelections(const EdTextView &view)
{
    // An offset equal to the length is allowed, since a caret may stand after the last character.
    const qsizetype length = view.textContentStorage()->length();
    for (const TextSelection &selection : view.textLayoutManager()->textSelections()) {
        for (const TextRange &r : selection.textRanges())
            require(r.location.offset >= 0 && r.endLocation.offset <= length,
                    "a selection lies inside the document");
    }
}

/// The storage's paragraph index and the layout's fragments and lines agree with the text.
void checkLayout(EdTextView &view, Choices &in, bool everyFragment)
{
    TextContentStorage &storage = *view.textContentStorage();
    TextLayoutManager &layout = *view.textLayoutManager();
    const QString &text = storage.string();
    const auto paragraphs = paragraphsOf(text);
    require(storage.paragraphCount() == qsizetype(paragraphs.size()),
            "the storage counts the paragraphs of its text");
    require(layout.fragmentCount() == qsizetype(paragraphs.size()),
            "the layout has one fragment per paragraph");
    // Walking all fragments costs time in proportion to the document, so the checks between
    // operations leave it out and the full ones ask for it.
    if (everyFragment) {
        size_t next = 0;
        layout.enumerateTextLayoutFragments(
            std::nullopt, EnumerationOption::None, [&](const TextLayoutFragmentPtr &fragment) {
                // Must come before the indexing below, which a surplus fragment would take past
                // the end of the vector.
                require(next < paragraphs.size(), "no fragment beyond the last paragraph");
                require(fragment->rangeInElement() ==
                            TextRange::fromOffsets(paragraphs[next].start, paragraphs[next].end),
                        "fragments follow the paragraphs in order");
                ++next;
                return true;
            });
        // The callback alone would miss an enumeration that stops early; this catches it.
        require(next == paragraphs.size(), "every paragraph has its fragment");
    }
    // The probes below each need a character, and an empty document has none.
    if (text.isEmpty())
        return;
    for (int probe = 0; probe < 3; ++probe) {
        const qsizetype at = in.upTo(text.size() - 1);
        // Finds the first paragraph whose end lies after `at`, so a terminator belongs to the
        // paragraph it ends. In "a\nb", offset 1 is in paragraph 0 and offset 2 in paragraph 1.
        const auto holding = std::upper_bound(
            paragraphs.begin(), paragraphs.end(), at,
            [](qsizetype offset, const Paragraph &paragraph) { return offset < paragraph.end; });
        require(holding != paragraphs.end(), "every character is in a paragraph");
        const qsizetype index = qsizetype(holding - paragraphs.begin());
        const TextRange expected = TextRange::fromOffsets(holding->start, holding->end);
        require(storage.paragraphIndex(at) == index, "the storage finds a character's paragraph");
        require(storage.paragraphRange(index) == expected, "the storage knows a paragraph's range");

        const TextLayoutFragmentPtr fragment = layout.textLayoutFragment(TextLocation(at));
        require(fragment != nullptr, "a character has its fragment");
        require(fragment->rangeInElement() == expected, "a character's fragment is its paragraph");
        const auto element = fragment->textElement();
        require(element != nullptr, "a fragment has its paragraph");
        // The range includes the terminator, so the element's string has to include it as well.
        requireText(element->attributedString().string(),
                    text.mid(expected.location.offset, expected.length()),
                    "a fragment's paragraph holds the paragraph's text");

        // The lines tile the paragraph's content, and the line holding a character reads it.
        const qsizetype content = holding->contentEnd - holding->start;
        const qsizetype relative = at - holding->start;
        // Line ranges count from the paragraph's start, hence the relative offset. A probe that
        // hits the terminator skips the line checks, which cover content only.
        if (relative < content) {
            const TextLineFragment line = fragment->textLineFragment(relative);
            require(line.isValid(), "a character has its line");
            const CharRange lineRange = line.characterRange();
            require(lineRange.location <= relative && relative < lineRange.end(),
                    "a character's line holds it");
            requireText(line.substring({relative, 1}), text.mid(at, 1),
                        "a line reads the character of the text");
        }
        // Goes through all lines of the paragraph, so it is done for the first probe only.
        if (everyFragment && probe == 0) {
            qsizetype covered = 0;
            for (const TextLineFragment &line : fragment->textLineFragments()) {
                const CharRange r = line.characterRange();
                // Empty lines cover nothing and are skipped, so an empty paragraph passes with
                // `covered` at 0.
                if (r.length == 0)
                    continue;
                require(r.location == covered, "lines follow each other without gap or overlap");
                covered = r.end();
            }
            require(covered == content, "the lines cover the paragraph's content");
        }
        const std::optional<QRectF> caret = layout.caretRect(TextLocation(at));
        require(caret.has_value() && std::isfinite(caret->x()) && std::isfinite(caret->y()),
                "a character has a caret rectangle");
        // The hit need not be `at`, only an offset in the document; the end of the text counts as
        // inside.
        const TextLocation hit = layout.caretLocation(caret->center());
        require(hit.offset >= 0 && hit.offset <= text.size(), "a point hits inside the document");
    }
}

// Delivers queued events first, so work the view has posted is done before the layout is completed
// and the checks read it.
void settle(EdTextView &view)
{
    QCoreApplication::processEvents();
    view.layoutIfNeeded();
}

// Carries out one of 20 operations per step until the input or the step limit runs out, and checks
// the selections after each. `attributesEdited` is only ever set to true here; checkUndoRedo()
// uses it to decide how strictly to compare.
void runOperations(EdTextView &view, Choices &in, bool &attributesEdited)
{
    TextContentStorage &storage = *view.textContentStorage();
    for (int step = 0; step < MaxOperations && !in.atEnd(); ++step) {
        platform::UndoManager *undo = view.undoManager();
        const qsizetype length = storage.length();
        switch (in.byte() % 20) {
        case 0:
        case 1: { // a replacement made for the user, with its own attributes
            const CharRange r = someRange(in, length);
            const QString s = someText(in);
            const Attributes attributes = someAttributes(in, view.font());
            // The arguments are read before this test, so a step that is dropped for length has
            // still consumed its bytes and later choices do not depend on the limit.
            if (length - r.length + s.size() > MaxLength)
                break;
            // When the storage yields no range, the raw offsets go to the view all the same, so
            // the view itself has to cope with a range that does not fit.
            if (const auto range = storage.textRange(r))
                view.replaceCharacters(*range, AttributedString(s, attributes), false);
            else
                view.replaceCharacters(TextRange::fromOffsets(r.location, r.end()),
                                       AttributedString(s, attributes), false);
            break;
        }
        case 2: { // the consenting form, with the typing attributes at the range
            const CharRange r = someRange(in, length);
            const QString s = someText(in);
            if (length - r.length + s.size() <= MaxLength)
                view.replaceCharacters(r, s);
            break;
        }
        case 3: { // a deletion
            const CharRange r = someRange(in, length);
            // Needs no length test, because a deletion cannot make the document longer.
            view.replaceCharacters(r, QString());
            break;
        }
        case 4:
        case 5: { // typing: keystrokes at the selections, coalescing into one step
            const unsigned keys = 1 + in.byte() % 6;
            // Must be switched off again after the loop, or the operations that follow would also
            // run as part of a key event.
            view.setProcessingKeyEvent(true);
            // A key inserts at most eight units, so stopping eight short of the limit keeps one
            // insertion at a single caret within it.
            for (unsigned k = 0; k < keys && storage.length() < MaxLength - 8; ++k) {
                const unsigned key = in.byte();
                if (key % 5 == 0) { // backspace
                    const CharRange selected = view.selectedRange();
                    if (selected.location == CharRange::NotFound)
                        continue;
                    // With no selection this takes one unit before the caret: at 5 it is {4, 1},
                    // at 0 the empty {0, 0}. Being one unit, it can split a surrogate pair.
                    const CharRange gone =
                        selected.length > 0
                            ? selected
                            : CharRange{std::max<qsizetype>(0, selected.location - 1),
                                        std::min<qsizetype>(1, selected.location)};
                    if (const auto range = storage.textRange(gone))
                        view.replaceCharacters(*range, AttributedString(), true);
                } else {
                    view.insertText(piece(in).left(8), {CharRange::NotFound, 0});
                }
            }
            view.setProcessingKeyEvent(false);
            break;
        }
        case 6: { // text input at a given range
            const CharRange r = someRange(in, length);
            const QString s = someText(in);
            if (length - r.length + s.size() <= MaxLength)
                view.insertText(s, r);
            break;
        }
        case 7: { // several ranges replaced with one string, one step
            QList<TextRange> ranges;
            const unsigned count = 1 + in.byte() % 4;
            for (unsigned i = 0; i < count; ++i) {
                // Ranges the storage refuses are left out, so the list may end up empty. Those
                // kept may overlap or repeat.
                if (const auto range = storage.textRange(someRange(in, length)))
                    ranges.append(*range);
            }
            const QString s = someText(in);
            // Ignores the text being removed, so it overestimates the result: each range adds at
            // most one copy of the string.
            if (length + qsizetype(ranges.size()) * s.size() <= MaxLength)
                view.replaceCharacters(ranges, AttributedString(s, view.typingAttributes()),
                                       in.byte() % 2 == 0);
            break;
        }
        case 8: { // an attribute-only edit
            const CharRange r = someRange(in, length);
            const Attributes attributes = someAttributes(in, view.font());
            switch (in.byte() % 3) {
            case 0:
                view.addAttributes(attributes, r);
                break;
            case 1:
                view.setAttributes(attributes, r);
                break;
            default:
                // An empty set has no first key to ask for, so Font is used in its place.
                view.removeAttribute(attributes.isEmpty() ? Attr::Font : attributes.firstKey(), r);
            }
            // Set even if the edit changed nothing. The comparison with the original at the end
            // then covers the text but not the attributes.
            attributesEdited = true;
            break;
        }
        case 9:
        case 10: { // undo, and now and then a redo straight after: that changes nothing
            if (!(undo && undo->canUndo()))
                break;
            const bool andRedo = in.byte() % 2 == 0;
            // Taken before the undo, as it is the state that the redo must bring back in full.
            const AttributedString before = contents(view);
            undo->undo();
            checkSelections(view);
            if (andRedo) {
                require((undo && undo->canRedo()), "an undone step can be redone");
                undo->redo();
                requireText(view.text().value_or(QString()), before.string(),
                            "an undo and a redo leave the text as it was");
                require(contents(view) == before,
                        "an undo and a redo leave the attributes as they were");
            }
            break;
        }
        case 11: { // redo, and now and then an undo straight after
            // The mirror of the undo case: the state before the redo must return after the undo.
            if (!(undo && undo->canRedo()))
                break;
            const bool andUndo = in.byte() % 2 == 0;
            const AttributedString before = contents(view);
            undo->redo();
            checkSelections(view);
            if (andUndo) {
                require((undo && undo->canUndo()), "a redone step can be undone");
                undo->undo();
                requireText(view.text().value_or(QString()), before.string(),
                            "a redo and an undo leave the text as they found it");
                require(contents(view) == before,
                        "a redo and an undo leave the attributes as they found them");
            }
            break;
        }
        case 12: { // the selection: one range, or several carets and ranges
            if (in.byte() % 2 == 0) {
                // The range may lie past the end. The check after the switch then requires that
                // the view has kept its selections inside.
                view.setSelectedRange(someRange(in, length));
            } else {
                QList<TextRange> ranges;
                const unsigned count = 1 + in.byte() % 4;
                for (unsigned i = 0; i < count; ++i) {
                    const CharRange r = someRange(in, length);
                    // These ranges go straight to the layout manager, so the ones that do not fit
                    // are dropped here first.
                    if (r.end() <= length)
                        ranges.append(TextRange::fromOffsets(r.location, r.end()));
                }
                if (!ranges.isEmpty())
                    view.textLayoutManager()->setTextSelections(
                        {TextSelection(ranges, TextSelection::Affinity::Downstream,
                                       TextSelection::Granularity::Character)});
            }
            break;
        }
        case 13: // a pass through layout and paint
            settle(view);
            (void)view.grab();
            break;
        case 14: { // scrolling
            QScrollBar *bar = in.byte() % 2 ? view.verticalScrollBar() : view.horizontalScrollBar();
            // Maps a byte to the bar's range: with a range of 1000, 51 gives 51000 / 255 = 200
            // above the minimum. The 64-bit product keeps a large range from overflowing int.
            bar->setValue(bar->minimum() +
                          int(qint64(bar->maximum() - bar->minimum()) * in.byte() / 255));
            if (in.byte() % 3 == 0)
                view.scrollRangeToVisible(someRange(in, length));
            settle(view);
            break;
        }
        case 15: { // the shape of the view: wrapping, size, invisible characters
            switch (in.byte() % 4) {
            case 0:
                view.setWidthTracksTextView(!view.widthTracksTextView());
                break;
            case 1:
                view.resize(60 + int(in.byte()), 40 + int(in.byte() % 160));
                break;
            case 2:
                view.setShowsInvisibleCharacters(!view.showsInvisibleCharacters());
                break;
            default:
                // Changes the threshold in mid-session to a value from 16 to 1036, while the
                // document already has text and layout.
                view.textLayoutManager()->setBlockThreshold(16 + qsizetype(in.byte()) * 4);
            }
            break;
        }
        case 16:
            view.breakUndoCoalescing();
            break;
        case 17: { // segments of a range, as selection drawing asks for them
            const CharRange r = someRange(in, length);
            if (const auto range = storage.textRange(r)) {
                int segments = 0;
                view.textLayoutManager()->enumerateTextSegments(
                    *range, TextSegmentType::Selection, TextSegmentOption::None,
                    [&](std::optional<TextRange>, QRectF frame, qreal, TextContainer *) {
                        require(std::isfinite(frame.x()) && std::isfinite(frame.width()),
                                "a segment has a finite frame");
                        // Ends the enumeration at the 400th segment, so a long selection cannot
                        // slow the input down.
                        return ++segments < 400;
                    });
            }
            break;
        }
        case 18: { // a rendering attribute (not part of the text)
            // Does not set `attributesEdited`: the attributes that contents() returns are expected
            // to stay as they were.
            const CharRange r = someRange(in, length);
            if (in.byte() % 2)
                view.addRenderingAttribute(Attr::BackgroundColor, QColor(Qt::green), r);
            else
                view.removeRenderingAttribute(Attr::BackgroundColor, r);
            break;
        }
        default:
            // Uses the short form, which probes up to three characters without walking every
            // fragment.
            checkLayout(view, in, false);
        }
        checkSelections(view);
    }
}

/// Undoes every step, then redoes every step: the texts met on the way back are the texts met
/// on the way there.
void checkUndoRedo(EdTextView &view, Choices &in, const AttributedString &original,
                   bool attributesEdited)
{
    platform::UndoManager *undo = view.undoManager();
    require(undo != nullptr, "the view has an undo manager");
    // The operations may end just after an undo, with steps still to redo. This is remembered
    // because redoing only what is undone below must leave those steps in place.
    const bool redoPending = undo->canRedo();
    // Holds the final state at index 0 and the state after k undos at index k.
    std::vector<AttributedString> states{contents(view)};
    int guard = 0;
    while (undo->canUndo()) {
        undo->undo();
        states.push_back(contents(view));
        checkSelections(view);
        // Stops an undo stack that never empties. An operation handles at most six keys, so 160 of
        // them stay well below 1600 steps.
        require(++guard < 10 * MaxOperations, "undo comes to an end");
    }
    requireText(states.back().string(), original.string(),
                "undoing everything restores the original text");
    // Once an attribute-only edit has been made, only the text is compared with the original.
    if (!attributesEdited)
        require(states.back() == original, "undoing everything restores the original attributes");
    settle(view);
    checkLayout(view, in, true);

    // Walks the recorded states backwards. After three undos there are four states, and the redos
    // must reach index 2, then 1, then 0.
    for (size_t k = states.size() - 1; k > 0; --k) {
        require(undo->canRedo(), "every undone step can be redone");
        undo->redo();
        checkSelections(view);
        requireText(view.text().value_or(QString()), states[k - 1].string(),
                    "redoing passes the texts that undoing passed");
        require(contents(view) == states[k - 1],
                "redoing restores the attributes that undoing passed");
    }
    // As many steps were redone as undone, so a redo is possible now only if it was before.
    require(undo->canRedo() == redoPending, "redoing everything ends where the edits ended");
    settle(view);
    checkLayout(view, in, true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Has to precede the application object, which picks its platform when it is created.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keeps whatever the editor reads or writes through Qt's standard paths out of the user's own
    // folders.
    QStandardPaths::setTestModeEnabled(true);
    // QApplication holds on to argc and argv for as long as it lives, so they are static and not
    // locals.
    static int argc = 1;
    static char name[] = "fuzz_editor";
    static char *argv[] = {name, nullptr};
    // Created once and never deleted, so that it serves all inputs of the process.
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Choices in(data, size);
    // Three bits of this byte set up the view: 1 for wrapping to its width, 2 for invisible
    // characters, 4 for showing it. The remaining bits are unused.
    const unsigned shape = in.byte();
    auto view = std::make_unique<EdTextView>();
    view->setFont(QFont(QStringLiteral("Monospace"), 9));
    // Gives a width of 120 to 319 and a height of 60 to 179, small enough that long text runs
    // beyond the viewport.
    view->resize(120 + int(in.byte() % 200), 60 + int(in.byte() % 120));
    view->textLayoutManager()->setBlockThreshold(16 + qsizetype(in.byte()) * 4);
    view->setWidthTracksTextView(shape & 1);
    view->setShowsInvisibleCharacters(shape & 2);
    if (shape & 4)
        view->show();

    QString initial;
    const unsigned pieces = in.byte() % 12;
    for (unsigned i = 0; i < pieces; ++i)
        initial += piece(in);
    view->setText(initial);
    settle(*view);
    // The baseline for checkUndoRedo(), so it must be taken before the first operation.
    const AttributedString original = contents(*view);
    // The text must come back unit for unit, lone surrogates and zero units included.
    requireText(original.string(), initial, "the view holds the text it was given");
    checkLayout(*view, in, true);

    bool attributesEdited = false;
    runOperations(*view, in, attributesEdited);
    // Lays out and paints the final state before the full check, so the check also covers what
    // painting may have changed.
    settle(*view);
    (void)view->grab();
    checkLayout(*view, in, true);
    checkUndoRedo(*view, in, original, attributesEdited);

    // Destroys the view first, then deletes the objects queued with deleteLater(). No event loop
    // runs between inputs to do it, so they would otherwise pile up.
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
