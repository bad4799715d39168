// Deletion, the kill ring (kill, yank, the mark) and the case commands.

#include "text/editor/EdTextView.h"

#include "text/editor/EdRangeMerging.h"

#include "platform/foundation/UndoManager.h"
#include "text/common/LayoutLookups.h"
#include "text/common/SelectionText.h"

#include <QLocale>
#include <QScopedValueRollback>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace editor {

using namespace textkit;

using Direction = TextSelectionNavigation::Direction;
using Destination = TextSelectionNavigation::Destination;
using DeleteAction = YankingManager::DeleteAction;

// ---- The deletion core -------------------------------------------------------------------------

void EdTextView::replaceEach(const QList<std::pair<TextRange, AttributedString>> &replacements,
                             bool allowsTypingCoalescing)
{
    if (replacements.isEmpty())
        return;
    // A single replacement needs no group and passes the caller's coalescing choice straight on.
    if (replacements.size() == 1) {
        replaceCharacters(replacements.first().first, replacements.first().second,
                          allowsTypingCoalescing);
        return;
    }
    // Last first, so that each range still holds what it held; one undo step for all.
    QList<std::pair<TextRange, AttributedString>> sorted = replacements;
    // Descending by start. With replacements at 2..4 and 10..12, the later one goes first, and a
    // change in its length cannot shift 2..4. Equal starts keep the order they were given in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return b.first.location < a.first.location;
    });
    platform::UndoManager *undo = undoManager();
    // A group is opened only while undo is being recorded; the same flag guards the closing call,
    // so the two stay paired.
    const bool grouping = undo && undo->isUndoRegistrationEnabled();
    if (grouping) {
        QList<std::pair<TextRange, qsizetype>> edits;
        for (const auto &[range, text] : std::as_const(sorted))
            edits.append({range, text.length()});
        // Whether the batch joins the typing before it is settled once, from all the edits
        // together, before the group opens.
        coalesceOrBreakUndo(edits, allowsTypingCoalescing);
        undo->beginUndoGrouping();
    }
    {
        // The question was settled above for the whole batch, so the flag is up while the single
        // replacements run. It drops back at the end of this block, before the group closes.
        const QScopedValueRollback<bool> decided(m_coalescingDecided, true);
        for (const auto &[range, text] : std::as_const(sorted))
            replaceCharacters(range, text, false);
    }
    if (grouping)
        undo->endUndoGrouping();
}

std::optional<QString> EdTextView::deleteText(Direction direction, Destination destination,
                                              bool allowsDecomposition,
                                              std::optional<DeleteAction> kill)
{
    TextSelectionNavigation &navigation = m_layoutManager->textSelectionNavigation();
    // Ranges that simply disappear are kept apart from characters that are replaced by a part of
    // themselves, because the two are merged, recorded and applied differently.
    QList<TextRange> plain;
    QList<TextDeletion> decomposed;
    const bool forward = direction == Direction::Forward || direction == Direction::Right;
    for (const TextSelection &s : m_layoutManager->textSelections()) {
        const QList<TextRange> ranges = s.textRanges();
        const bool selectsText = std::any_of(ranges.cbegin(), ranges.cend(),
                                             [](const TextRange &r) { return !r.isEmpty(); });
        if (destination == Destination::Word && selectsText) {
            // Selected text goes whole, with the word before it (after it, forwards): the word
            // is found from the selection's edge, never by moving one end of the selection.
            for (const TextRange &r : ranges) {
                if (r.isEmpty())
                    continue;
                // Going backwards the edge is the start of the selection, going forwards its end.
                // With 4..7 selected and the word before it at 0..4, the union below deletes 0..7.
                const TextSelection edge(forward ? r.endLocation : r.location);
                const std::optional<TextSelection> d = navigation.destinationSelection(
                    edge, direction, Destination::Word, true, false);
                // If there is no word to reach, the selected text alone is deleted.
                TextRange whole = r;
                if (d) {
                    for (const TextRange &w : d->textRanges())
                        whole = whole.unionWith(w);
                }
                plain.append(whole);
            }
            continue;
        }
        // Only carets get here: the word the selection would be extended over is what goes.
        if (destination == Destination::Word) {
            if (const std::optional<TextSelection> d =
                    navigation.destinationSelection(s, direction, Destination::Word, true, false))
                plain.append(d->textRanges());
            continue;
        }
        for (const TextDeletion &d :
             navigation.deletions(s, direction, destination, allowsDecomposition)) {
            // A replacement that is not empty means the character stays in a reduced form, such as
            // a letter without its accent.
            if (d.replacement.isEmpty())
                plain.append(d.range);
            else
                decomposed.append(d);
        }
    }
    // Ranges of neighbouring carets may overlap: each character is deleted, and killed, once.
    plain = mergedRanges(plain, true);
    // A caret with nothing beside it to delete can yield an empty range, which must neither ask
    // the delegate nor count as an edit.
    plain.removeIf([](const TextRange &r) { return r.isEmpty(); });
    // A character that is removed outright must not be decomposed as well, or two edits would
    // touch the same text.
    decomposed.removeIf([&](const TextDeletion &d) {
        return std::any_of(plain.cbegin(), plain.cend(),
                           [&](const TextRange &r) { return r.intersects(d.range); });
    });
    // No value means nothing was changed, here or after a refusal below; an empty string means an
    // edit that had no text to kill.
    if (plain.isEmpty() && decomposed.isEmpty())
        return std::nullopt;

    QList<std::pair<TextRange, AttributedString>> replacements;
    for (const TextRange &r : std::as_const(plain))
        replacements.append({r, AttributedString()});
    // What is left of a decomposed character keeps the attributes found at the start of its range.
    const TextStorage &storage = m_contentManager->textStorage();
    for (const TextDeletion &d : std::as_const(decomposed))
        replacements.append(
            {d.range,
             AttributedString(d.replacement, storage.attributes(d.range.location.offset))});
    // Document order matters for the loop that collects the killed text: pieces from several
    // carets are joined from first to last.
    std::sort(replacements.begin(), replacements.end(),
              [](const auto &a, const auto &b) { return a.first.location < b.first.location; });

    // All ranges are put to the delegate before the ring or the text is touched, so one refusal
    // leaves both as they were.
    for (const auto &[range, text] : std::as_const(replacements)) {
        if (!shouldChangeText(range, text.string()))
            return std::nullopt;
    }
    QString killed;
    // Read before the edit, while the offsets still match the text.
    for (const auto &[range, text] : std::as_const(replacements)) {
        const QString removed =
            m_contentManager->string().mid(range.location.offset, range.length());
        // A decomposed character loses only its mark, which is no text to kill.
        if (text.isEmpty())
            killed += removed;
    }
    // The kill is recorded before the edit, and the edit itself does not reset the ring: kills
    // of one kind in a row accumulate.
    if (kill)
        m_yankingManager.kill(*kill, killed);
    {
        // Both flags hold only for the duration of the edit. The killing flag is raised only if
        // the caller named a kind of kill, the deleting flag in either case.
        const QScopedValueRollback<bool> killing(m_killing, kill.has_value());
        const QScopedValueRollback<bool> deleting(m_deleting, true);
        // Pure removals share one empty text and go as a single call; as soon as one range needs a
        // text of its own, each is replaced separately.
        if (decomposed.isEmpty())
            replaceCharacters(plain, AttributedString(), true);
        else
            replaceEach(replacements, true);
    }
    updateTypingAttributes();
    return killed;
}

// ---- Deletion commands -------------------------------------------------------------------------

void EdTextView::del()
{
    if (!isEditable())
        return;
    // Takes exactly what is selected. Unlike deleteText(), it never extends a caret to a
    // neighbouring character, and it records no kill.
    QList<TextRange> ranges;
    for (const TextSelection &s : m_layoutManager->textSelections())
        ranges.append(s.textRanges());
    // Merged and deleted from the last to the first, as one step: no range is taken after an
    // earlier deletion has moved the text under it.
    ranges = mergedRanges(ranges, true);
    ranges.removeIf([](const TextRange &r) { return r.isEmpty(); });
    if (ranges.isEmpty())
        return;
    // Consent for every range comes first, so a refusal cannot leave the deletion half done.
    for (const TextRange &r : std::as_const(ranges)) {
        if (!shouldChangeText(r, QString()))
            return;
    }
    // Delete, and Cut through it, is an undo step of its own, apart from the typing before it.
    replaceCharacters(ranges, AttributedString(), false);
    updateTypingAttributes();
}

// clang-format off
void EdTextView::deleteForward() { if (isEditable()) deleteText(Direction::Forward, Destination::Character, false, DeleteAction::Delete); }
void EdTextView::deleteBackward() { if (isEditable()) deleteText(Direction::Backward, Destination::Character, false, DeleteAction::Delete); }
// The one command that allows decomposition: where the navigation offers it, an accented letter
// loses its mark and the base letter stays.
void EdTextView::deleteBackwardByDecomposingPreviousCharacter() { if (isEditable()) deleteText(Direction::Backward, Destination::Character, true, DeleteAction::Delete); }
// The word commands use the branches of deleteText() that look up a destination; the line and
// paragraph commands below rely on the navigation's list of deletions.
void EdTextView::deleteWordForward() { if (isEditable()) deleteText(Direction::Forward, Destination::Word, false, DeleteAction::DeleteWordForward); }
void EdTextView::deleteWordBackward() { if (isEditable()) deleteText(Direction::Backward, Destination::Word, false, DeleteAction::DeleteWordBackward); }
// Each command names its own kind of kill, which is how the ring tells a run of the same command
// from a change to another.
void EdTextView::deleteToBeginningOfLine() { if (isEditable()) deleteText(Direction::Backward, Destination::Line, false, DeleteAction::DeleteToBeginningOfLine); }
void EdTextView::deleteToEndOfLine() { if (isEditable()) deleteText(Direction::Forward, Destination::Line, false, DeleteAction::DeleteToEndOfLine); }
void EdTextView::deleteToBeginningOfParagraph() { if (isEditable()) deleteText(Direction::Backward, Destination::Paragraph, false, DeleteAction::DeleteToBeginningOfParagraph); }
void EdTextView::deleteToEndOfParagraph() { if (isEditable()) deleteText(Direction::Forward, Destination::Paragraph, false, DeleteAction::DeleteToEndOfParagraph); }
// clang-format on

// ---- The mark and the kill ring ----------------------------------------------------------------

void EdTextView::setMark()
{
    // The mark is the start of the selection. Without a selection the earlier mark stays.
    const CharRange last = textInputSelectedRange();
    if (last.location != CharRange::NotFound)
        m_mark = TextLocation(last.location);
}

void EdTextView::deleteToMark()
{
    if (!isEditable() || !m_mark)
        return;
    const CharRange last = textInputSelectedRange();
    if (last.location == CharRange::NotFound)
        return;
    const qsizetype length = m_contentManager->length();
    // The mark is a plain offset and the text may have become shorter since it was set: a mark at
    // 50 in a text of 30 counts as 30.
    const qsizetype mark = std::clamp<qsizetype>(m_mark->offset, 0, length);
    // Covers the mark and the whole selection, whichever comes first. With 8..10 selected, a mark
    // at 5 gives 5..10, a mark at 12 gives 8..12 and a mark at 9 gives 8..10.
    const TextRange range =
        TextRange::fromOffsets(std::min(mark, last.location), std::max(mark, last.end()));
    // A caret standing on the mark leaves nothing to delete, and no empty kill is recorded.
    if (range.isEmpty() || !shouldChangeText(range, QString()))
        return;
    // Recorded before the edit, while the range still holds the text, and only once the delegate
    // has agreed.
    m_yankingManager.kill(DeleteAction::DeleteToMark,
                          m_contentManager->string().mid(range.location.offset, range.length()));
    {
        const QScopedValueRollback<bool> killing(m_killing, true);
        const QScopedValueRollback<bool> deleting(m_deleting, true);
        replaceCharacters(range, AttributedString(), true);
    }
    updateTypingAttributes();
}

void EdTextView::yank()
{
    if (!isEditable())
        return;
    QList<TextRange> ranges;
    for (const TextSelection &s : ed::insertionPointSelections(*m_layoutManager))
        ranges.append(s.textRanges());
    ranges = mergedRanges(ranges, false);
    m_yankingManager.setYanking(true);
    if (ranges.isEmpty())
        return;
    const QString text = m_yankingManager.currentKill();
    // Every insertion point receives the same kill, and each must be allowed before the first is
    // filled.
    for (const TextRange &r : std::as_const(ranges)) {
        if (!shouldChangeText(r, text))
            return;
    }
    // The ring holds bare strings, so the yanked text takes the typing attributes. It does not
    // join the undo step of the typing before it.
    replaceCharacters(ranges, AttributedString(text, mergedTypingAttributes()), false);
    updateTypingAttributes();
}

// ---- Case --------------------------------------------------------------------------------------

void EdTextView::changeCaseOfWord(const std::function<QString(const QString &)> &convert)
{
    if (!isEditable())
        return;
    // Carets are widened to words first. This selection remains even if the delegate refuses the
    // change below.
    selectWord();
    const QList<TextRange> ranges = ed::textSelectionsRanges(
        *m_layoutManager, ed::TextSelectionRangesOption::WithoutInsertionPoints);
    if (ranges.isEmpty())
        return;
    const Attributes typing = mergedTypingAttributes();
    QList<std::pair<TextRange, AttributedString>> replacements;
    for (const TextRange &r : ranges) {
        // The result may differ in length from the original, as when "ß" becomes "SS"; the code
        // after the edit allows for that.
        const QString converted =
            convert(m_contentManager->string().mid(r.location.offset, r.length()));
        replacements.append({r, AttributedString(converted, typing)});
    }
    // A case change is an edit like any other: the delegate may refuse it.
    for (const auto &[range, text] : std::as_const(replacements)) {
        if (!shouldChangeText(range, text.string()))
            return;
    }
    // Several words change as one undo step, separate from earlier typing.
    replaceEach(replacements, false);

    // The new selection: the word at the start of each changed range, where it is now.
    TextSelectionNavigation &navigation = m_layoutManager->textSelectionNavigation();
    QList<TextSelection> selections;
    // How far the edits so far have moved the text that follows; this counts on the ranges being
    // in text order. If 0..6 "straße" becomes "STRASSE", shift is 1 and a range that began at 10
    // is now found at 11.
    qsizetype shift = 0;
    for (const auto &[range, text] : std::as_const(replacements)) {
        const TextSelection caret(TextLocation(range.location.offset + shift),
                                  TextSelection::Affinity::Upstream);
        selections.append(navigation.textSelection(TextSelection::Granularity::Word, caret));
        shift += text.length() - range.length();
    }
    m_layoutManager->setTextSelections(selections);
}

void EdTextView::capitalizeWord()
{
    changeCaseOfWord([](const QString &text) {
        // Each word starts in title case; the rest is lower case.
        QString result = QLocale().toLower(text);
        // The finder keeps its own copy of the lower-cased text, so the replacements below do not
        // disturb its walk.
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, result);
        // Starts at 0 because the first word may begin there, and ends when the finder returns -1
        // or reaches the end of the text.
        for (qsizetype at = 0; at >= 0 && at < result.size(); at = words.toNextBoundary()) {
            // Boundaries also fall where words end. In "hello world" they are 0, 5, 6 and 11: 0
            // and 6 start a word, 5 is skipped and 11 ends the loop.
            if (!(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
                continue;
            // A letter outside the basic plane takes two UTF-16 units, which must be read and
            // replaced together. A high surrogate at the very end has no partner and is handled
            // alone.
            const bool pair = result.at(at).isHighSurrogate() && at + 1 < result.size();
            const char32_t c = pair ? QChar::surrogateToUcs4(result.at(at), result.at(at + 1))
                                    : char32_t(result.at(at).unicode());
            // Title case is not always upper case: the single character "ǆ" becomes "ǅ", not "Ǆ".
            const char32_t title = QChar::toTitleCase(c);
            result.replace(at, pair ? 2 : 1, QString::fromUcs4(&title, 1));
        }
        return result;
    });
}

void EdTextView::lowercaseWord()
{
    // The default locale's rules apply, so in Turkish "I" becomes a dotless "ı".
    changeCaseOfWord([](const QString &text) { return QLocale().toLower(text); });
}

void EdTextView::uppercaseWord()
{
    // QLocale maps whole strings, not single characters, so the text can grow here.
    changeCaseOfWord([](const QString &text) { return QLocale().toUpper(text); });
}

} // namespace editor
