// What assistive technologies see of the editing view, and what they may do with it.

#include "text/editor/EdTextViewAccessibility.h"

#include "text/editor/EdTextView.h"

#include "platform/foundation/Logging.h"
#include "text/common/LayoutLookups.h"
#include "text/common/SelectionText.h"
#include "text/common/TextConversions.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace editor {

using namespace textkit;

namespace {

// Qt's accessibility interfaces count in int, the document in qsizetype. Clamping pins a count of
// 3,000,000,000 to 2,147,483,647 where a bare cast would wrap to a negative offset.
int toInt(qsizetype value)
{
    return int(std::clamp<qsizetype>(value, std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max()));
}

/// The text from one offset to another, clamped to the document: an offset that is not in the
/// document stands for the document's start (as the start) or its end (as the end). None when
/// nothing is left.
std::optional<TextRange> clampedRange(const TextContentStorage &content, qsizetype start,
                                      qsizetype end)
{
    const TextRange document = content.documentRange();
    const std::optional<TextLocation> from = ed::location(content, start);
    const std::optional<TextLocation> to = ed::location(content, end);
    // A missing end point falls back to the document's own edge. In a document of 10 characters, 4
    // to 50 becomes 4 to 10.
    const TextRange clamped(from.value_or(document.location), to.value_or(document.endLocation));
    if (clamped.isEmpty())
        return std::nullopt;
    return clamped;
}

/// The range a query asks for, clamped to the document (see `clampedRange()`).
std::optional<TextRange> proposedRange(const TextContentStorage &content, const CharRange &range)
{
    // A location near NotFound must not overflow back into the document.
    const bool fits = range.length >= 0 && range.location <= CharRange::NotFound - range.length;
    // A range with a negative length, or one whose end would pass NotFound, gets NotFound as its
    // end, and clampedRange() turns that into the document's end. The length is tested before the
    // subtraction, so a negative length never enters it.
    return clampedRange(content, range.location, fits ? range.end() : CharRange::NotFound);
}

// True when the last paragraph's content stops short of its full range, the difference being the
// line break. In "abc\n" the content ends at 3 and the paragraph at 4. An empty document, with no
// paragraphs, gives false.
bool endsWithLineBreak(const TextContentStorage &content)
{
    const qsizetype count = content.paragraphCount();
    return count > 0 && content.paragraphContentRange(count - 1).endLocation !=
                            content.paragraphRange(count - 1).endLocation;
}

/// The line at the offset (0 <= offset <= length): its paragraph with the line break; after a
/// final line break, the empty line that follows it.
CharRange lineAt(const TextContentStorage &content, qsizetype offset)
{
    const qsizetype length = content.length();
    // These two cases stand on no character of a paragraph, so they are answered before the
    // paragraph lookup. In "ab\n" offset 3 gives {3, 0}, while offset 1 gives {0, 3}, break
    // included. In "ab" offset 2 is the end without a break and still belongs to {0, 2}.
    if (length == 0 || (offset == length && endsWithLineBreak(content)))
        return {offset, 0};
    return content.charRange(content.paragraphRange(content.paragraphIndex(offset)));
}

// Judges the finder's current position, so the finder must already stand on a boundary. In "a, b"
// the boundary at 2, between the comma and the space, is neither the start nor the end of a word
// and is refused; those at 1 and 3 are accepted, which makes ", " one unit. Characters and
// sentences accept each boundary they are asked about.
bool isBoundaryOfUnit(const QTextBoundaryFinder &finder)
{
    // A word boundary between two marks of punctuation or two spaces parts no words: a "word"
    // is a word, or the run of what stands between two words.
    return finder.type() != QTextBoundaryFinder::Word ||
           finder.boundaryReasons().testAnyFlags(QTextBoundaryFinder::StartOfItem |
                                                 QTextBoundaryFinder::EndOfItem);
}

/**
 * The unit of the boundary type that holds the offset, where lo <= offset < hi and no unit
 * crosses lo or hi (a paragraph: characters, words and sentences end at a line break).
 *
 * The boundaries are found in a window around the offset, widened while the unit reaches an
 * edge of the window that is not an edge of the span, so that a query in a line of several
 * megabytes reads a few hundred characters of it.
 */
CharRange unitAround(const QString &text, qsizetype lo, qsizetype hi, qsizetype offset,
                     QTextBoundaryFinder::BoundaryType type)
{
    // Characters are short, so their first window is small: up to 32 code units on either side of
    // the offset against 256 for words and sentences.
    qsizetype radius = type == QTextBoundaryFinder::Grapheme ? 32 : 256;
    for (;;) {
        qsizetype from = std::max(lo, offset - radius);
        // The extra 1 keeps the code unit at the offset itself inside the window, since the end is
        // exclusive.
        qsizetype to = std::min(hi, offset + radius + 1);
        // A window edge never splits a surrogate pair.
        if (from > lo && text.at(from).isLowSurrogate())
            --from;
        if (to < hi && text.at(to).isLowSurrogate())
            ++to;
        const qsizetype size = to - from;
        // The finder reads the text in place without copying it, so the string must outlive it.
        // Its positions count from the start of the window, which is why the offset is made
        // relative and the result has `from` added back.
        QTextBoundaryFinder finder(type, text.constData() + from, size);
        const qsizetype at = offset - from;

        finder.setPosition(at);
        qsizetype start = at;
        // An offset that is itself a true unit boundary starts its unit. Otherwise the search
        // walks back to the nearest accepted boundary. For offset 2 in "a, b" the boundary there
        // is refused, the one at 1 is taken, and the forward search then stops at 3, giving {1,
        // 2}.
        if (!finder.isAtBoundary() || !isBoundaryOfUnit(finder)) {
            // Stands when the walk back accepts nothing: the unit then reaches the window's start.
            // The loop ends on 0 as well as on the finder's -1.
            start = 0;
            for (qsizetype p = finder.toPreviousBoundary(); p > 0;
                 p = finder.toPreviousBoundary()) {
                if (isBoundaryOfUnit(finder)) {
                    start = p;
                    break;
                }
            }
        }
        // The backward search has moved the finder, so the forward one must start again from the
        // offset.
        finder.setPosition(at);
        qsizetype end = size;
        for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary()) {
            // The window's end closes the unit even if no word starts or ends there; whether it is
            // a real end is decided below.
            if (p >= size || isBoundaryOfUnit(finder)) {
                end = p;
                break;
            }
        }

        // A unit that touches a window edge inside the span may continue beyond it, so the result
        // is not trusted yet. At lo and hi the edge is a true limit, because no unit crosses them.
        const bool cutBefore = start == 0 && from > lo;
        const bool cutAfter = end == size && to < hi;
        if (!cutBefore && !cutAfter)
            return {from + start, end - start};
        // Growing by a factor of four (256, 1024, 4096 and so on) keeps the rounds few. The loop
        // must end, since the window finally covers the whole span and neither side can then count
        // as cut.
        radius *= 4;
    }
}

QString escapedAttributeValue(QString value)
{
    // The backslash has to be escaped first; done later, it would double the backslashes put in
    // front of colons and semicolons. A family named "A:B" comes out as "A\:B", so its colon is
    // not read as the separator of key and value.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char(':'), QLatin1String("\\:"));
    value.replace(QLatin1Char(';'), QLatin1String("\\;"));
    return value;
}

// The alpha is dropped: a half-transparent red is described as rgb(255,0,0).
QString cssColor(const QColor &color)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

/// Text attributes in the "key:value;" form Qt's bridges read.
QString describedAttributes(const Attributes &attributes, const QFont &defaultFont,
                            const QColor &defaultColor)
{
    const QVariant fontValue = attributes.value(Attr::Font);
    // The attribute counts when it holds an actual QFont; a missing value or one of another type
    // falls back to the view's font.
    const QFont font =
        fontValue.userType() == QMetaType::QFont ? fontValue.value<QFont>() : defaultFont;
    QStringList pairs;
    pairs << QLatin1String("font-family:") + escapedAttributeValue(font.family());
    // A QFont has its size in points or in pixels and reports -1 for the other, so the unit
    // written follows the way the font was set.
    if (font.pointSizeF() > 0)
        pairs << QStringLiteral("font-size:%1pt").arg(font.pointSizeF());
    else if (font.pixelSize() > 0)
        pairs << QStringLiteral("font-size:%1px").arg(font.pixelSize());
    pairs << QStringLiteral("font-weight:%1").arg(int(font.weight()));
    pairs << (font.italic() ? QStringLiteral("font-style:italic")
                            : QStringLiteral("font-style:normal"));
    // Any value but 0 means underlined. The value 9 is described as a double line, all others as a
    // single one, and the style is given as solid in both cases.
    if (const int underline = attributes.value(Attr::UnderlineStyle).toInt(); underline != 0) {
        pairs << QStringLiteral("text-underline-style:solid");
        pairs << (underline == 9 ? QStringLiteral("text-underline-type:double")
                                 : QStringLiteral("text-underline-type:single"));
    }
    if (attributes.value(Attr::StrikethroughStyle).toInt() != 0)
        pairs << QStringLiteral("text-line-through-type:single");
    const QVariant foreground = attributes.value(Attr::ForegroundColor);
    const QColor color =
        foreground.userType() == QMetaType::QColor ? foreground.value<QColor>() : defaultColor;
    // An attribute that holds an invalid QColor does not fall back to the default color; the key
    // is left out, as it is when the default itself is invalid.
    if (color.isValid())
        pairs << QLatin1String("color:") + cssColor(color);
    const QVariant background = attributes.value(Attr::BackgroundColor);
    if (background.userType() == QMetaType::QColor && background.value<QColor>().isValid())
        pairs << QLatin1String("background-color:") + cssColor(background.value<QColor>());
    // join() puts semicolons between the pairs only, so the last pair gets its own.
    return pairs.join(QLatin1Char(';')) + QLatin1Char(';');
}

/// A rectangle of the view's content (container coordinates) on the screen.
QRect screenRect(const EdTextView &view, const QRectF &inContent)
{
    const QRectF content = view.contentFrame();
    const QRectF visible = view.visibleRect();
    // Moves from the content's coordinates to the viewport's by adding the content's origin and
    // taking away the scroll position. With the content at (10, 10) and the visible rectangle at
    // (0, 200), a rectangle at (0, 250) lands at (10, 60). offsetAtPoint() does the reverse, so
    // the two must change together.
    const QRectF inViewport =
        inContent.translated(content.x() - visible.x(), content.y() - visible.y());
    // The aligned rectangle is the smallest one in whole pixels that holds the fractional one, so
    // no edge of the text is cut off by rounding.
    return QRectF(view.viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size())
        .toAlignedRect();
}

// Qt calls a factory with the object's class name and then with those of its base classes, so a
// subclass without a factory of its own still arrives here under the name of EdTextView. Returning
// null lets Qt go on asking; a returned interface belongs to Qt.
QAccessibleInterface *textViewAccessibleFactory(const QString &className, QObject *object)
{
    // Only for the class itself: a subclass that installs a factory of its own is asked first.
    if (!object || !object->isWidgetType() ||
        className != QLatin1String(EdTextView::staticMetaObject.className()))
        return nullptr;
    if (auto *view = qobject_cast<EdTextView *>(object))
        return new EdTextViewAccessible(view);
    return nullptr;
}

} // namespace

void installTextViewAccessibility()
{
    // A static local is initialized once, so calling this function repeatedly installs the factory
    // a single time.
    static const bool installed = [] {
        QAccessible::installFactory(&textViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// ---- The caret ---------------------------------------------------------------------------------

EdAccessibleCaret EdAccessibleCaret::of(const EdTextView &view)
{
    const TextLayoutManager *manager = view.textLayoutManager();
    if (!manager || !view.textContentManager())
        return {};
    const CharRange selected = view.selectedRange();
    // Without a selection the default caret is returned, before an end is computed from the
    // NotFound location.
    if (selected.location == CharRange::NotFound)
        return {};
    // Which end moves is the selection's: one that grew backward has its anchor at its end.
    const TextRange range = TextRange::fromOffsets(selected.location, selected.end());
    bool backward = false;
    // The direction is looked up in the selection that holds exactly the view's selected range. If
    // none matches, the selection counts as grown forward.
    for (const TextSelection &selection : manager->textSelections()) {
        if (selection.textRanges().contains(range)) {
            backward = selection.affinity() == TextSelection::Affinity::Upstream;
            break;
        }
    }
    // The first value is the moving end. With characters 2 to 6 selected it is 6, or 2 when the
    // selection grew backward. For an empty range both ends are the same offset.
    return {backward && !range.isEmpty() ? selected.location : selected.end(), selected.location,
            selected.end()};
}

// ---- The element -------------------------------------------------------------------------------

EdTextViewAccessible::EdTextViewAccessible(EdTextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

// The constructor accepts nothing but an EdTextView, which makes the static cast valid. widget()
// gives null once the view is destroyed, while an assistive technology may still hold this
// element, so callers must test the result before using it.
EdTextView *EdTextViewAccessible::textView() const
{
    return static_cast<EdTextView *>(widget());
}

void *EdTextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Each interface is a separate base with its own address inside the object. Qt casts the void
    // pointer straight back to the interface type, so the pointer must be converted to that base
    // before its type is lost.
    switch (type) {
    case QAccessible::TextInterface:
        return static_cast<QAccessibleTextInterface *>(this);
    case QAccessible::EditableTextInterface:
        return static_cast<QAccessibleEditableTextInterface *>(this);
    case QAccessible::ValueInterface:
        return static_cast<QAccessibleValueInterface *>(this);
    default:
        return QAccessibleWidget::interface_cast(type);
    }
}

QAccessible::Role EdTextViewAccessible::role() const
{
    return QAccessible::EditableText;
}

QAccessible::State EdTextViewAccessible::state() const
{
    // Starts from the widget's general state and overwrites what the view decides for itself.
    QAccessible::State state = QAccessibleWidget::state();
    const EdTextView *view = textView();
    if (!view)
        return state;
    state.focusable = view->isSelectable();
    state.focused = isFocused();
    state.editable = view->isEditable();
    state.readOnly = !view->isEditable();
    state.selectableText = view->isSelectable();
    state.multiLine = true;
    // The flag is only ever set here, so a disabled state reported by the base class survives for
    // a view that is editable or selectable.
    if (!isEnabled())
        state.disabled = true;
    return state;
}

QString EdTextViewAccessible::text(QAccessible::Text type) const
{
    const EdTextView *view = textView();
    if (!view)
        return {};
    switch (type) {
    case QAccessible::Name:
        // A name given to the widget wins; the translated default keeps an unnamed view from being
        // announced without one.
        return view->accessibleName().isEmpty()
                   ? QCoreApplication::translate("EdTextView", "Text Editor")
                   : view->accessibleName();
    case QAccessible::Value:
        return value().value_or(QString());
    default:
        return QAccessibleWidget::text(type);
    }
}

void EdTextViewAccessible::setText(QAccessible::Text type, const QString &text)
{
    // The value goes through setValue() and so obeys its check that the view is editable.
    if (type == QAccessible::Value)
        setValue(text);
    else
        QAccessibleWidget::setText(type, text);
}

void EdTextViewAccessible::doAction(const QString &actionName)
{
    if (actionName == setFocusAction())
        setFocused(true);
    else
        QAccessibleWidget::doAction(actionName);
}

// A view that can be neither edited nor selected offers nothing to act on, and state() reports it
// as disabled.
bool EdTextViewAccessible::isEnabled() const
{
    const EdTextView *view = textView();
    return view && (view->isEditable() || view->isSelectable());
}

bool EdTextViewAccessible::isFocused() const
{
    const EdTextView *view = textView();
    return view && view->isFirstResponder() && view->isSelectable();
}

void EdTextViewAccessible::setFocused(bool focused)
{
    EdTextView *view = textView();
    if (!view)
        return;
    if (focused) {
        // Only a view that takes the focus from the keyboard takes it from here.
        if (view->isSelectable())
            view->setFocus(Qt::OtherFocusReason);
    } else if (view->hasFocus()) {
        view->clearFocus();
    }
}

// ---- Content -----------------------------------------------------------------------------------

std::optional<QString> EdTextViewAccessible::value() const
{
    const EdTextView *view = textView();
    return view ? view->text() : std::nullopt;
}

void EdTextViewAccessible::setValue(const QVariant &value)
{
    EdTextView *view = textView();
    // The type must be QString itself: a number, for instance, is ignored and not converted to
    // text.
    if (!view || !view->isEditable() || value.userType() != QMetaType::QString)
        return;
    // One edit of the whole text, like any other edit: the delegate may refuse it, and undo
    // brings the old text back.
    view->replaceCharacters(view->textContentManager()->charRange(view->documentRange()),
                            value.toString());
}

QVariant EdTextViewAccessible::currentValue() const
{
    const std::optional<QString> text = value();
    // An invalid QVariant tells "no text to report" apart from an empty text.
    return text ? QVariant(*text) : QVariant();
}

void EdTextViewAccessible::setCurrentValue(const QVariant &value)
{
    setValue(value);
}

qsizetype EdTextViewAccessible::numberOfCharacters() const
{
    const EdTextView *view = textView();
    return view ? view->textContentManager()->length() : 0;
}

CharRange EdTextViewAccessible::sharedCharacterRange() const
{
    const EdTextView *view = textView();
    return view ? view->textContentManager()->charRange(view->documentRange()) : CharRange{};
}

CharRange EdTextViewAccessible::visibleCharacterRange() const
{
    const EdTextView *view = textView();
    if (!view)
        return {};
    const std::optional<TextRange> viewport =
        view->textLayoutManager()->textViewportLayoutController().viewportRange();
    // With no viewport range to report, an empty range at the start stands for "nothing visible".
    return viewport ? view->textContentManager()->charRange(*viewport) : CharRange{0, 0};
}

std::optional<AttributedString>
EdTextViewAccessible::attributedStringForRange(const CharRange &range) const
{
    const EdTextView *view = textView();
    if (!view)
        return std::nullopt;
    // Clamped rather than refused: in a document of 10 characters, {4, 100} gives the attributed
    // text from 4 to 10. An empty range gives none, not an empty string.
    const std::optional<TextRange> clamped = proposedRange(*view->textContentManager(), range);
    if (!clamped)
        return std::nullopt;
    return ed::attributedString(*view->textContentManager(), clamped);
}

std::optional<QString> EdTextViewAccessible::stringForRange(const CharRange &range) const
{
    const EdTextView *view = textView();
    if (!view)
        return std::nullopt;
    // The plain text alone: no attribute runs are copied for it.
    const TextContentStorage &content = *view->textContentManager();
    const std::optional<TextRange> clamped = proposedRange(content, range);
    if (!clamped)
        return std::nullopt;
    return content.string().mid(clamped->location.offset, clamped->length());
}

// ---- Selection ---------------------------------------------------------------------------------

std::optional<QString> EdTextViewAccessible::selectedText() const
{
    const EdTextView *view = textView();
    if (!view)
        return std::nullopt;
    const QString text = ed::textSelectionsString(*view->textLayoutManager());
    // A lone caret selects no text, so it is reported as none.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void EdTextViewAccessible::setSelectedText(const std::optional<QString> &text)
{
    EdTextView *view = textView();
    if (!view || !view->isEditable())
        return;
    // Without a text the selection is replaced by an empty string, which deletes it.
    view->replaceCharacters(view->selectedRange(), text.value_or(QString()));
}

CharRange EdTextViewAccessible::selectedTextRange() const
{
    const EdTextView *view = textView();
    return view ? view->selectedRange() : ed::notFoundRange();
}

void EdTextViewAccessible::setSelectedTextRange(const CharRange &range)
{
    EdTextView *view = textView();
    if (!view || !view->isSelectable())
        return;
    // A range that cannot be converted leaves the selection as it was, unlike the queries for
    // text, which clamp.
    if (const std::optional<TextRange> converted =
            ed::textRange(range, *view->textContentManager()))
        view->setSelectedTextRange(*converted, true);
}

void EdTextViewAccessible::setSelectedTextRanges(const std::optional<QList<CharRange>> &ranges)
{
    EdTextView *view = textView();
    if (!view || !ranges)
        return;
    // The ranges go to the view one by one in list order. An invalid one is logged and skipped,
    // and those after it are still applied.
    for (const CharRange &range : *ranges) {
        const std::optional<TextRange> converted =
            ed::textRange(range, *view->textContentManager());
        if (!converted) {
            // The bytes are kept in a variable because the log call reads them through a raw
            // pointer, which must stay valid until the call is done.
            const QByteArray described =
                QStringLiteral("{%1, %2}").arg(range.location).arg(range.length).toUtf8();
            qCCritical(lcEdTextView, "Invalid range %s %s", described.constData(),
                       "setSelectedRange(_:)");
            continue;
        }
        // A range that converts but ends beyond the document is passed over without a message, as
        // is any range while the view is not selectable.
        if (view->isSelectable() && converted->endLocation <= view->documentRange().endLocation)
            view->setSelectedTextRange(*converted, true);
    }
}

// ---- Lines and geometry ------------------------------------------------------------------------

qsizetype EdTextViewAccessible::lineForIndex(qsizetype index) const
{
    const EdTextView *view = textView();
    if (!view)
        return 0;
    const TextContentStorage &content = *view->textContentManager();
    const std::optional<TextLocation> location = ed::location(content, index);
    if (!location)
        return 0;
    // After a final line break the caret is on the empty line below it, a line of its own.
    if (location->offset == content.length() && endsWithLineBreak(content))
        return content.paragraphCount();
    const std::optional<ed::TextPosition> position = ed::position(content, *location);
    return position ? position->element : 0;
}

CharRange EdTextViewAccessible::rangeForLine(qsizetype line) const
{
    const EdTextView *view = textView();
    if (!view)
        return ed::notFoundRange();
    const TextContentStorage &content = *view->textContentManager();
    // The line number just past the last paragraph is valid only as the empty line after a final
    // line break. It has to be answered first, because no paragraph exists for it.
    if (line == content.paragraphCount() && endsWithLineBreak(content))
        return {content.length(), 0};
    // Serves purely as a test that the line exists, before its paragraph is looked up by index.
    if (!ed::location(content, line, std::nullopt))
        return ed::notFoundRange();
    return content.charRange(content.paragraphRange(line));
}

QRect EdTextViewAccessible::frameForRange(const CharRange &range) const
{
    // A view that is not shown has no place on the screen.
    EdTextView *view = textView();
    if (!view || !view->isVisible())
        return {};
    const std::optional<TextRange> converted = ed::textRange(range, *view->textContentManager());
    if (!converted)
        return {};
    const std::optional<QRectF> frame =
        ed::textSegmentFrame(*view->textLayoutManager(), *converted);
    if (!frame)
        return {};
    return screenRect(*view, *frame);
}

// ---- Qt's text interface -----------------------------------------------------------------------

void EdTextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    const EdTextView *view = textView();
    if (!view || selectionIndex < 0)
        return;
    // Carets are left out, as in selectionCount() and removeSelection(). The three must use the
    // same option, or an index from one would name a different range in another.
    const QList<TextRange> ranges = ed::textSelectionsRanges(
        *view->textLayoutManager(), ed::TextSelectionRangesOption::WithoutInsertionPoints);
    if (selectionIndex >= ranges.size())
        return;
    *startOffset = toInt(ranges.at(selectionIndex).location.offset);
    *endOffset = toInt(ranges.at(selectionIndex).endLocation.offset);
}

int EdTextViewAccessible::selectionCount() const
{
    const EdTextView *view = textView();
    if (!view)
        return 0;
    return toInt(ed::textSelectionsRanges(*view->textLayoutManager(),
                                          ed::TextSelectionRangesOption::WithoutInsertionPoints)
                     .size());
}

// Index 0 is accepted by setSelection() even when nothing is selected yet, so this also works from
// a bare caret.
void EdTextViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void EdTextViewAccessible::removeSelection(int selectionIndex)
{
    EdTextView *view = textView();
    if (!view || !view->isSelectable() || selectionIndex < 0)
        return;
    TextLayoutManager &manager = *view->textLayoutManager();
    const QList<TextRange> ranges =
        ed::textSelectionsRanges(manager, ed::TextSelectionRangesOption::WithoutInsertionPoints);
    if (selectionIndex >= ranges.size())
        return;
    const TextRange removed = ranges.at(selectionIndex);
    // A copy is edited and handed back whole to the manager, so nothing changes when no selection
    // holds the range.
    QList<TextSelection> selections = manager.textSelections();
    for (TextSelection &selection : selections) {
        QList<TextRange> own = selection.textRanges();
        const qsizetype at = own.indexOf(removed);
        if (at < 0)
            continue;
        const bool backward = selection.affinity() == TextSelection::Affinity::Upstream;
        // Removing a selection keeps its caret, at the end that was moving. The range 2 to 6
        // collapses to 6, or to 2 if it grew backward, in line with EdAccessibleCaret::of().
        own[at] = TextRange(backward ? removed.location : removed.endLocation);
        selection.setTextRanges(own);
        manager.setTextSelections(selections);
        // The selections were set on the manager, not through the view, so the view has to be told
        // to update.
        view->setNeedsLayout();
        return;
    }
}

void EdTextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // Index 0 is let through even with no selection, so that one can be made; a higher index must
    // belong to an existing range.
    if (selectionIndex < 0 || (selectionIndex > 0 && selectionIndex >= selectionCount()))
        return;
    // The offsets may come in either order: 6 and 2 select {2, 4}, the same as 2 and 6. The
    // direction is not kept.
    const qsizetype start = std::min(startOffset, endOffset);
    setSelectedTextRange(CharRange{start, std::max(startOffset, endOffset) - start});
}

int EdTextViewAccessible::cursorPosition() const
{
    const EdTextView *view = textView();
    return view ? toInt(EdAccessibleCaret::of(*view).cursor) : -1;
}

void EdTextViewAccessible::setCursorPosition(int position)
{
    setSelectedTextRange(CharRange{position, 0});
}

QString EdTextViewAccessible::text(int startOffset, int endOffset) const
{
    const EdTextView *view = textView();
    if (!view)
        return {};
    // -1 is the end, as Qt's bridges pass it.
    const TextContentStorage &content = *view->textContentManager();
    const std::optional<TextRange> range =
        clampedRange(content, startOffset, endOffset == -1 ? content.length() : endOffset);
    if (!range)
        return {};
    return content.string().mid(range->location.offset, range->length());
}

// Finds the unit that holds the offset, as the basis of the three text-at, before and after
// queries. An offset of -1 means the end of the text, and any other offset outside the document
// gives none.
std::optional<CharRange> EdTextViewAccessible::unitAt(qsizetype offset,
                                                      QAccessible::TextBoundaryType type) const
{
    const EdTextView *view = textView();
    if (!view)
        return std::nullopt;
    const TextContentStorage &content = *view->textContentManager();
    const qsizetype length = content.length();
    if (offset == -1)
        offset = length;
    if (offset < 0 || offset > length)
        return std::nullopt;
    QTextBoundaryFinder::BoundaryType finderType = QTextBoundaryFinder::Grapheme;
    switch (type) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        // Lines are settled before the test for the end of the text, because lineAt() has its own
        // answer there: the last line, or the empty one after a final break.
        return lineAt(content, offset);
    case QAccessible::NoBoundary:
        return CharRange{0, length};
    case QAccessible::CharBoundary:
        finderType = QTextBoundaryFinder::Grapheme;
        break;
    case QAccessible::WordBoundary:
        finderType = QTextBoundaryFinder::Word;
        break;
    case QAccessible::SentenceBoundary:
        finderType = QTextBoundaryFinder::Sentence;
        break;
    }
    // No character stands at the end, so the unit is empty. This also keeps the offset below the
    // upper limit that unitAround() requires.
    if (offset == length)
        return CharRange{offset, 0};
    // The paragraph sets the limits of the search. For a word at offset 4 in "ab cd\nef" it is {0,
    // 6}, and the unit found in it is {3, 2}, "cd".
    const CharRange paragraph =
        content.charRange(content.paragraphRange(content.paragraphIndex(offset)));
    return unitAround(content.string(), paragraph.location, paragraph.end(), offset, finderType);
}

QString EdTextViewAccessible::unitText(const std::optional<CharRange> &unit, int *startOffset,
                                       int *endOffset) const
{
    const EdTextView *view = textView();
    // No unit is reported as -1 for both offsets. An empty unit differs: it returns an empty
    // string too, but with its real position.
    if (!unit || !view) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = toInt(unit->location);
    *endOffset = toInt(unit->end());
    return view->textContentManager()->string().mid(unit->location, unit->length);
}

QString EdTextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    return unitText(unitAt(offset, boundaryType), startOffset, endOffset);
}

QString EdTextViewAccessible::textBeforeOffset(int offset,
                                               QAccessible::TextBoundaryType boundaryType,
                                               int *startOffset, int *endOffset) const
{
    const std::optional<CharRange> unit = unitAt(offset, boundaryType);
    // Nothing comes before a unit that starts the document, and without boundaries the whole text
    // is one unit with no neighbors.
    if (!unit || boundaryType == QAccessible::NoBoundary || unit->location == 0)
        return unitText(std::nullopt, startOffset, endOffset);
    // The unit before is the one that holds the character just in front of this one. For words in
    // "ab cd", offset 4 lies in {3, 2}, so the answer is the space at 2, not "ab"; offset 5, the
    // end, gives "cd".
    return unitText(unitAt(unit->location - 1, boundaryType), startOffset, endOffset);
}

QString EdTextViewAccessible::textAfterOffset(int offset,
                                              QAccessible::TextBoundaryType boundaryType,
                                              int *startOffset, int *endOffset) const
{
    const std::optional<CharRange> unit = unitAt(offset, boundaryType);
    const qsizetype length = numberOfCharacters();
    if (!unit || boundaryType == QAccessible::NoBoundary)
        return unitText(std::nullopt, startOffset, endOffset);
    // Units follow one another without gaps, so the next one starts where this one ends: after
    // "ab" in "ab cd" comes the space at 2.
    if (unit->end() < length)
        return unitText(unitAt(unit->end(), boundaryType), startOffset, endOffset);
    // The last line that ends with a line break has the empty line below it after it.
    const bool lines =
        boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary;
    // In "ab\n" the line {0, 3} is followed by {3, 0}. The test for an empty unit stops there, or
    // the empty line would be reported as coming after itself. A unit was found, so the view
    // exists.
    if (lines && !unit->isEmpty() && endsWithLineBreak(*textView()->textContentManager()))
        return unitText(CharRange{length, 0}, startOffset, endOffset);
    return unitText(std::nullopt, startOffset, endOffset);
}

int EdTextViewAccessible::characterCount() const
{
    return toInt(numberOfCharacters());
}

QRect EdTextViewAccessible::characterRect(int offset) const
{
    // At the end of the text, the caret's place.
    return frameForRange(CharRange{offset, offset < numberOfCharacters() ? 1 : 0});
}

int EdTextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    EdTextView *view = textView();
    if (!view)
        return -1;
    // A point the view does not show is on none of its text.
    const QPoint inViewport = view->viewport()->mapFromGlobal(point);
    if (!view->viewport()->rect().contains(inViewport))
        return -1;
    const QRectF content = view->contentFrame();
    const QRectF visible = view->visibleRect();
    // The reverse of screenRect(): the scroll position is added and the content's origin taken
    // away. With the content at (10, 10) and the visible rectangle at (0, 200), the viewport point
    // (10, 60) becomes (0, 250).
    const QPointF inContent = QPointF(inViewport) + visible.topLeft() - content.topLeft();
    const std::optional<TextLocation> location =
        ed::location(*view->textLayoutManager(), inContent, view->documentRange().location);
    return location ? toInt(location->offset) : -1;
}

void EdTextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    EdTextView *view = textView();
    if (!view || endIndex < startIndex)
        return;
    // Widening to qsizetype before the subtraction keeps two far-apart int offsets from
    // overflowing. The replacement of text below does the same.
    view->scrollRangeToVisible(CharRange{startIndex, qsizetype(endIndex) - startIndex});
}

QString EdTextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const EdTextView *view = textView();
    if (!view)
        return {};
    const TextContentStorage &content = *view->textContentManager();
    const qsizetype length = content.length();
    if (offset == -1)
        offset = toInt(length);
    if (offset < 0 || offset > length)
        return {};
    Attributes attributes;
    // Holds the answer for the end of the text, an empty run; for an offset on a character the
    // storage fills in the extent of the run around it.
    CharRange run{offset, 0};
    // No character stands at the end to carry attributes, so the view's typing attributes are
    // described there.
    if (offset < length)
        attributes = content.textStorage().attributes(offset, &run);
    else
        attributes = view->typingAttributes();
    *startOffset = toInt(run.location);
    *endOffset = toInt(run.end());
    return describedAttributes(attributes, view->font(), view->textColor());
}

// ---- Qt's editable-text interface --------------------------------------------------------------

void EdTextViewAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void EdTextViewAccessible::insertText(int offset, const QString &text)
{
    // An empty range replaces nothing, so the text is inserted at the offset.
    replaceText(offset, offset, text);
}

void EdTextViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    EdTextView *view = textView();
    // Unlike in text(), -1 does not stand for the end here: a negative start or an end before the
    // start changes nothing.
    if (!view || !view->isEditable() || startOffset < 0 || endOffset < startOffset)
        return;
    view->replaceCharacters(CharRange{startOffset, qsizetype(endOffset) - startOffset}, text);
}

} // namespace editor
