// Input methods: marked text (the composition, shown as real document text that leaves no undo
// step), Qt's input-method events and the queries an input method makes.

#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "text/common/LayoutLookups.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QScopedValueRollback>
#include <QTextCharFormat>

#include <algorithm>

namespace editor {

using namespace textkit;

namespace {

/// How far around the caret the surrounding text reaches. An input method needs a sentence or
/// so of context; a whole multi-megabyte line on every keystroke would be a copy for nothing.
constexpr qsizetype kSurroundingReach = 512;

const QString kReplacementRangeAttributeName =
    QStringLiteral("NSTextInputReplacementRangeAttributeName");

} // namespace

// ---- Marked text -------------------------------------------------------------------------------

void EdTextView::replaceWithoutUndo(const TextRange &range, const AttributedString &string)
{
    platform::UndoManager *undo = undoManager();
    const bool suspend = undo && undo->isUndoRegistrationEnabled();
    if (suspend)
        undo->disableUndoRegistration();
    {
        const QScopedValueRollback<bool> composing(m_editingMarkedText, true);
        replaceCharacters(range, string, false);
    }
    if (suspend)
        undo->enableUndoRegistration();
}

void EdTextView::abandonComposition()
{
    if (!m_markedText)
        return;
    m_markedText.reset();
    // The input method would go on composing, and commit, against text that is gone.
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
}

void EdTextView::compositionFollowChange(const EdTextChange &change)
{
    if (!m_markedText || m_editingMarkedText)
        return;
    const CharRange marked = m_markedText->markedRange;
    const qsizetype from = change.replacedRange.location.offset;
    const qsizetype to = change.replacedRange.endLocation.offset;
    if (from >= marked.end())
        return; // after the composition
    if (to <= marked.location) {
        // Before it: the composition, and the input method's selection in it, move along.
        const qsizetype delta = change.insertedRange.length() - change.replacedRange.length();
        m_markedText->markedRange.location += delta;
        m_markedText->selectedRange.location += delta;
        return;
    }
    // The edit took characters of the composition: what the input method composes is gone.
    abandonComposition();
}

void EdTextView::setMarkedText(const QString &string, const CharRange &selectedRange,
                               const CharRange &replacementRange)
{
    setMarkedText(AttributedString(string), selectedRange, replacementRange);
}

void EdTextView::setMarkedText(const AttributedString &string, const CharRange &selectedRange,
                               const CharRange &replacementRange)
{
    if (string.isEmpty()) {
        // An empty composition is none.
        unmarkText();
        return;
    }
    // What the composition is drawn with: the typing attributes, the marked-text attributes
    // over them; the input method's own underline colour goes, its clause segments stay.
    Attributes markedAttributes = mergedTypingAttributes();
    for (auto it = m_markedTextAttributes.constBegin(); it != m_markedTextAttributes.constEnd();
         ++it)
        markedAttributes.insert(it.key(), it.value());
    AttributedString shown = string;
    shown.removeAttribute(shown.range(), Attr::UnderlineColor);
    shown.addAttributes(shown.range(), markedAttributes);

    qsizetype start = CharRange::NotFound;
    if (replacementRange.location != CharRange::NotFound) {
        // The earlier composition goes first: the replacement range counts in the text as the
        // input method sees it, without the composition.
        unmarkText();
        const std::optional<TextRange> replaced = m_contentManager->textRange(replacementRange);
        if (!replaced)
            return; // nowhere in the document: nothing is composed
        start = replacementRange.location;
        // The document's own characters that the composition takes the place of go as an undo
        // step of their own, so that cancelling the composition does not lose them.
        if (!replaced->isEmpty())
            replaceCharacters(*replaced, AttributedString(), false);
    } else if (m_markedText) {
        start = m_markedText->markedRange.location;
        const std::optional<TextRange> old = m_contentManager->textRange(m_markedText->markedRange);
        m_markedText.reset();
        if (old)
            replaceWithoutUndo(*old, AttributedString());
    } else {
        const CharRange selected = textInputSelectedRange();
        start = selected.location;
        if (start != CharRange::NotFound && selected.length > 0) {
            // Composing over a selection replaces it, as typing does. The selected characters
            // go as an undo step of their own: cancelling the composition leaves them gone, as
            // in Qt's editors, and Undo brings them back.
            const std::optional<TextRange> range = m_contentManager->textRange(selected);
            if (!range || !shouldChangeText(*range, QString())) {
                m_markedText.reset();
                return;
            }
            replaceCharacters(*range, AttributedString(), false);
            // The input method learns that the selection is gone.
            updateInputMethod();
        }
    }
    // A composition needs a place in the document; without one nothing is shown.
    const std::optional<TextRange> target = start == CharRange::NotFound
                                                ? std::nullopt
                                                : m_contentManager->textRange(CharRange{start, 0});
    if (!target) {
        m_markedText.reset();
        return;
    }
    m_markedText.emplace(shown, CharRange{start, shown.length()},
                         CharRange{start + selectedRange.location, selectedRange.length});
    replaceWithoutUndo(*target, shown);
}

void EdTextView::unmarkText()
{
    if (!m_markedText)
        return;
    const std::optional<TextRange> range = m_contentManager->textRange(m_markedText->markedRange);
    m_markedText.reset();
    if (range && !range->isEmpty())
        replaceWithoutUndo(*range, AttributedString());
}

CharRange EdTextView::markedRange() const
{
    return m_markedText ? m_markedText->markedRange : CharRange{CharRange::NotFound, 0};
}

CharRange EdTextView::textInputSelectedRange() const
{
    const QList<TextSelection> selections = m_layoutManager->textSelections();
    if (selections.isEmpty() || selections.last().textRanges().isEmpty())
        return {CharRange::NotFound, 0};
    return m_contentManager->charRange(selections.last().textRanges().last());
}

QStringList EdTextView::validAttributesForMarkedText()
{
    return {Attr::UnderlineStyle, Attr::UnderlineColor, Attr::MarkedClauseSegment,
            kReplacementRangeAttributeName};
}

std::optional<AttributedString>
EdTextView::attributedSubstringForProposedRange(const CharRange &range,
                                                CharRange *actualRange) const
{
    const qsizetype length = m_contentManager->length();
    // A range that starts past the end holds nothing; one that runs past it is cut there.
    if (range.location == CharRange::NotFound || range.location < 0 || range.location > length ||
        range.length <= 0)
        return std::nullopt;
    const qsizetype end = std::min(length, range.location + range.length);
    if (end <= range.location)
        return std::nullopt;
    const CharRange clamped{range.location, end - range.location};
    if (actualRange)
        *actualRange = clamped;
    return m_contentManager->textStorage().attributedSubstring(clamped);
}

AttributedString EdTextView::attributedString() const
{
    return m_contentManager->textStorage().attributedString();
}

QRectF EdTextView::firstRectForCharacterRange(const CharRange &range)
{
    const std::optional<TextRange> converted = m_contentManager->textRange(range);
    if (!converted)
        return QRectF();
    std::optional<QRectF> first;
    m_layoutManager->enumerateTextSegments(
        *converted, TextSegmentType::Standard, TextSegmentOption::RangeNotRequired,
        [&](std::optional<TextRange>, QRectF frame, qreal, TextContainer *) {
            first = frame;
            return false;
        });
    if (!first)
        return QRectF();
    const QPointF origin = viewport()->mapToGlobal(QPointF(0, 0));
    const QRectF visible = visibleRect();
    return first->translated(gutterWidth() - visible.x() + origin.x(), -visible.y() + origin.y());
}

qsizetype EdTextView::characterIndexForPoint(QPointF globalPoint)
{
    const QPointF inViewport = viewport()->mapFromGlobal(globalPoint);
    const std::optional<TextLocation> at =
        ed::location(*m_layoutManager, containerPoint(inViewport), documentRange().location);
    return at ? at->offset : CharRange::NotFound;
}

// ---- Qt's input-method events ------------------------------------------------------------------

void EdTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!isEditable()) {
        event->ignore();
        return;
    }
    // A selection counts in the text the input method was last given, which starts where it
    // started before the commit: the commit lies after that start, so the start stays put.
    const qsizetype surroundingStart = surroundingText().start;
    // In the order Qt's own editors take an event: the commit, the selection, the composition.
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    if (commits) {
        // A commit is typing: it joins the open typing group as a key press would.
        const QScopedValueRollback<bool> processing(m_processingKeyEvent, true);
        unmarkText();
        if (event->replacementLength() > 0 || event->replacementStart() != 0)
            commitReplacing(event->commitString(), event->replacementStart(),
                            event->replacementLength());
        else
            insertText(event->commitString(), CharRange{CharRange::NotFound, 0});
    }

    for (const QInputMethodEvent::Attribute &a : event->attributes()) {
        if (a.type != QInputMethodEvent::Selection)
            continue;
        // Counted in the text as the input method sees it, which holds no composition.
        unmarkText();
        selectForInputMethod(surroundingStart, a.start, a.length);
    }

    // The preedit string is the new composition; with its own formats (clauses, the part being
    // converted) carried over as attributes.
    const QString preedit = event->preeditString();
    if (preedit.isEmpty()) {
        unmarkText();
    } else {
        AttributedString composed(preedit);
        CharRange inside{preedit.size(), 0};
        for (const QInputMethodEvent::Attribute &a : event->attributes()) {
            if (a.type == QInputMethodEvent::Cursor) {
                inside = CharRange{std::clamp<qsizetype>(a.start, 0, preedit.size()), 0};
            } else if (a.type == QInputMethodEvent::TextFormat) {
                const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
                const qsizetype from = std::clamp<qsizetype>(a.start, 0, preedit.size());
                const qsizetype to =
                    std::clamp<qsizetype>(a.start + a.length, from, preedit.size());
                Attributes run;
                if (format.underlineStyle() != QTextCharFormat::NoUnderline)
                    run.insert(Attr::MarkedClauseSegment, int(from));
                if (format.hasProperty(QTextFormat::BackgroundBrush))
                    run.insert(Attr::BackgroundColor, format.background().color());
                if (format.hasProperty(QTextFormat::ForegroundBrush))
                    run.insert(Attr::ForegroundColor, format.foreground().color());
                if (!run.isEmpty() && to > from)
                    composed.addAttributes(CharRange{from, to - from}, run);
            }
        }
        setMarkedText(composed, inside, CharRange{CharRange::NotFound, 0});
    }
    event->accept();
    updateInputMethod();
}

void EdTextView::commitReplacing(const QString &commit, qsizetype from, qsizetype length)
{
    const AttributedString text(commit, mergedTypingAttributes());
    const CharRange selected = textInputSelectedRange();
    const qsizetype documentLength = m_contentManager->length();
    // The replaced range counts from the caret that the removed selection leaves, in the text
    // without the selection; back in the text as it stands, it lies after the selection when
    // it starts after the caret.
    const qsizetype caret = selected.location;
    const qsizetype start = caret + from;
    const qsizetype end = start + length;
    const qsizetype startNow = start <= caret ? start : start + selected.length;
    const qsizetype endNow = end < caret ? end : end + selected.length;
    if (selected.location == CharRange::NotFound || length < 0 || startNow < 0 ||
        endNow > documentLength) {
        // Nothing to count from, or a range outside the text: the commit is not lost, it goes
        // where typing goes, and nothing is replaced.
        insertText(text, CharRange{CharRange::NotFound, 0});
        return;
    }
    const TextRange selection = TextRange::fromOffsets(selected.location, selected.end());
    const TextRange replaced = TextRange::fromOffsets(startNow, endNow);
    QList<std::pair<TextRange, AttributedString>> edits;
    if (replaced.location <= selection.endLocation && selection.location <= replaced.endLocation) {
        edits.append({replaced.unionWith(selection), text});
    } else {
        if (!selection.isEmpty())
            edits.append({selection, AttributedString()});
        edits.append({replaced, text});
    }
    for (const auto &[range, string] : std::as_const(edits)) {
        if (!shouldChangeText(range, string.string()))
            return;
    }
    replaceEach(edits, true);
    updateTypingAttributes();
}

void EdTextView::selectForInputMethod(qsizetype from, qsizetype start, qsizetype length)
{
    if (!isSelectable())
        return;
    const qsizetype anchor = from + start;
    const qsizetype cursor = anchor + length;
    const std::optional<TextRange> range =
        m_contentManager->textRange(CharRange{std::min(anchor, cursor), std::abs(length)});
    if (anchor < 0 || cursor < 0 || !range)
        return; // outside the text: the selection stays
    m_layoutManager->setTextSelections(
        {TextSelection(*range, cursor < anchor ? TextSelection::Affinity::Upstream
                                               : TextSelection::Affinity::Downstream)});
    updateTypingAttributes(range->location);
    setNeedsLayout();
}

EdTextView::SurroundingText EdTextView::surroundingText() const
{
    const CharRange selected = textInputSelectedRange();
    const qsizetype length = m_contentManager->length();
    SurroundingText out;
    if (selected.location == CharRange::NotFound)
        return out;
    // The caret is the selection's moving end: its start when it was made backwards.
    const QList<TextSelection> selections = m_layoutManager->textSelections();
    const bool backwards = selections.last().affinity() == TextSelection::Affinity::Upstream;
    const qsizetype head =
        std::clamp<qsizetype>(backwards ? selected.location : selected.end(), 0, length);
    const qsizetype tail =
        std::clamp<qsizetype>(backwards ? selected.end() : selected.location, 0, length);

    const qsizetype paragraph = m_contentManager->paragraphIndex(head);
    const TextRange content =
        paragraph >= 0 ? m_contentManager->paragraphContentRange(paragraph) : TextRange();
    const qsizetype from = std::max(content.location.offset, head - kSurroundingReach);
    const qsizetype to =
        std::max(from, std::min(content.endLocation.offset, head + kSurroundingReach));
    out.text = m_contentManager->string().mid(from, to - from);
    out.start = from;
    out.caretOffset = head;
    out.anchorOffset = tail;
    out.cursor = head - from;
    out.anchor = std::clamp<qsizetype>(tail - from, 0, out.text.size());
    if (m_markedText) {
        // The input method knows its own composition: the text it sees has none.
        const CharRange marked = m_markedText->markedRange;
        const qsizetype mFrom = std::clamp<qsizetype>(marked.location - from, 0, out.text.size());
        const qsizetype mTo = std::clamp<qsizetype>(marked.end() - from, mFrom, out.text.size());
        out.text.remove(mFrom, mTo - mFrom);
        const auto shift = [&](qsizetype p) {
            return p <= mFrom ? p : p <= mTo ? mFrom : p - (mTo - mFrom);
        };
        out.cursor = shift(out.cursor);
        out.anchor = shift(out.anchor);
    }
    return out;
}

QVariant EdTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const CharRange selected = textInputSelectedRange();
    const SurroundingText surrounding = surroundingText();
    const auto caretRectangle = [&](qsizetype at) -> QVariant {
        const std::optional<QRectF> rect = m_layoutManager->caretRect(TextLocation(at));
        if (!rect)
            return QRectF();
        const QRectF visible = visibleRect();
        const QPointF port = viewport()->pos();
        return rect->translated(gutterWidth() - visible.x() + port.x(), -visible.y() + port.y());
    };

    switch (query) {
    case Qt::ImEnabled:
        return isEditable();
    case Qt::ImReadOnly:
        return !isEditable();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine | Qt::ImhNoAutoUppercase);
    case Qt::ImFont:
        return font();
    case Qt::ImCursorRectangle: {
        const QRectF rect = caretRectangle(m_markedText ? m_markedText->markedRange.location
                                                        : surrounding.caretOffset)
                                .toRectF();
        return rect.isNull() ? rect : rect.adjusted(0, 0, 1, 0);
    }
    case Qt::ImAnchorRectangle:
        return caretRectangle(surrounding.anchorOffset);
    case Qt::ImSurroundingText:
        return surrounding.text;
    case Qt::ImCursorPosition:
        return int(surrounding.cursor);
    case Qt::ImAnchorPosition:
        return int(surrounding.anchor);
    case Qt::ImTextBeforeCursor:
        return surrounding.text.left(surrounding.cursor);
    case Qt::ImTextAfterCursor:
        return surrounding.text.mid(surrounding.cursor);
    case Qt::ImAbsolutePosition:
        return qlonglong(surrounding.caretOffset);
    case Qt::ImCurrentSelection:
        return selected.location == CharRange::NotFound
                   ? QString()
                   : m_contentManager->string().mid(selected.location, selected.length);
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void EdTextView::updateInputMethod()
{
    if (hasFocus() && isEditable())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

} // namespace editor
