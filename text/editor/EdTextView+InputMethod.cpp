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
    replaceCharacters(range, string, false);
    if (suspend)
        undo->enableUndoRegistration();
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
    qsizetype replacedLength = 0;
    if (replacementRange.location != CharRange::NotFound) {
        // The earlier composition goes first: the replacement range counts in the text as the
        // input method sees it, without the composition.
        unmarkText();
        start = replacementRange.location;
        replacedLength = replacementRange.length;
    } else if (m_markedText) {
        start = m_markedText->markedRange.location;
        const std::optional<TextRange> old = m_contentManager->textRange(m_markedText->markedRange);
        m_markedText.reset();
        if (old)
            replaceWithoutUndo(*old, AttributedString());
    } else {
        start = textInputSelectedRange().location;
    }
    // A composition needs a place in the document; without one nothing is shown.
    const std::optional<TextRange> target =
        start == CharRange::NotFound
            ? std::nullopt
            : m_contentManager->textRange(CharRange{start, replacedLength});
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
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    if (commits) {
        // A commit is typing: it joins the open typing group as a key press would.
        const QScopedValueRollback<bool> processing(m_processingKeyEvent, true);
        unmarkText();
        CharRange replacement{CharRange::NotFound, 0};
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            const CharRange caret = textInputSelectedRange();
            if (caret.location != CharRange::NotFound)
                replacement =
                    CharRange{std::max<qsizetype>(0, caret.location + event->replacementStart()),
                              event->replacementLength()};
        }
        insertText(event->commitString(), replacement);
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

    // An input method may also move the selection within the surrounding text.
    if (preedit.isEmpty() && !commits) {
        for (const QInputMethodEvent::Attribute &a : event->attributes()) {
            if (a.type != QInputMethodEvent::Selection)
                continue;
            const CharRange caret = textInputSelectedRange();
            const qsizetype base = caret.location == CharRange::NotFound
                                       ? 0
                                       : std::max<qsizetype>(0, caret.location - kSurroundingReach);
            const qsizetype from = base + std::min(a.start, a.start + a.length);
            setSelectedRange(CharRange{from, std::abs(a.length)});
        }
    }
    event->accept();
    updateInputMethod();
}

QVariant EdTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const CharRange selected = textInputSelectedRange();
    const qsizetype length = m_contentManager->length();
    const qsizetype caret = selected.location == CharRange::NotFound
                                ? 0
                                : std::clamp<qsizetype>(selected.end(), 0, length);
    const qsizetype anchor = selected.location == CharRange::NotFound
                                 ? caret
                                 : std::clamp<qsizetype>(selected.location, 0, length);

    // The surrounding text: the caret's paragraph within reach of the caret, without the
    // composition (the input method knows its own preedit).
    const auto surrounding = [&]() {
        const qsizetype paragraph = m_contentManager->paragraphIndex(caret);
        const TextRange content =
            paragraph >= 0 ? m_contentManager->paragraphContentRange(paragraph) : TextRange();
        const qsizetype from = std::max(content.location.offset, caret - kSurroundingReach);
        const qsizetype to =
            std::max(from, std::min(content.endLocation.offset, caret + kSurroundingReach));
        QString text = m_contentManager->string().mid(from, to - from);
        qsizetype caretIn = caret - from;
        qsizetype anchorIn = std::clamp<qsizetype>(anchor - from, 0, text.size());
        if (m_markedText) {
            const CharRange marked = m_markedText->markedRange;
            const qsizetype mFrom = std::clamp<qsizetype>(marked.location - from, 0, text.size());
            const qsizetype mTo = std::clamp<qsizetype>(marked.end() - from, mFrom, text.size());
            text.remove(mFrom, mTo - mFrom);
            const auto shift = [&](qsizetype p) {
                return p <= mFrom ? p : p <= mTo ? mFrom : p - (mTo - mFrom);
            };
            caretIn = shift(caretIn);
            anchorIn = shift(anchorIn);
        }
        return std::tuple<QString, qsizetype, qsizetype>(text, caretIn, anchorIn);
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
        const TextLocation at(m_markedText ? m_markedText->markedRange.location : caret);
        const std::optional<QRectF> rect = m_layoutManager->caretRect(at);
        if (!rect)
            return QRectF();
        const QRectF visible = visibleRect();
        const QPointF port = viewport()->pos();
        return rect->translated(gutterWidth() - visible.x() + port.x(), -visible.y() + port.y())
            .adjusted(0, 0, 1, 0);
    }
    case Qt::ImAnchorRectangle: {
        const std::optional<QRectF> rect = m_layoutManager->caretRect(TextLocation(anchor));
        if (!rect)
            return QRectF();
        const QRectF visible = visibleRect();
        const QPointF port = viewport()->pos();
        return rect->translated(gutterWidth() - visible.x() + port.x(), -visible.y() + port.y());
    }
    case Qt::ImSurroundingText:
        return std::get<0>(surrounding());
    case Qt::ImCursorPosition:
        return int(std::get<1>(surrounding()));
    case Qt::ImAnchorPosition:
        return int(std::get<2>(surrounding()));
    case Qt::ImTextBeforeCursor: {
        const auto [text, at, a] = surrounding();
        Q_UNUSED(a)
        return text.left(at);
    }
    case Qt::ImTextAfterCursor: {
        const auto [text, at, a] = surrounding();
        Q_UNUSED(a)
        return text.mid(at);
    }
    case Qt::ImAbsolutePosition:
        return qlonglong(caret);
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
