#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"

#include <QAccessibleWidget>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace editor {

class EdTextView;

/// Where the caret and the selection of a text view stand, as assistive technology is told:
/// UTF-16 offsets of the whole document.
struct EdAccessibleCaret
{
    /// The end of the selected range that moves: its end when the selection grew forward, its
    /// start when it grew backward; -1 without any selection.
    qsizetype cursor = -1;
    /// The view's selected range ({-1, -1} without any selection).
    qsizetype selectionStart = -1;
    qsizetype selectionEnd = -1;

    static EdAccessibleCaret of(const EdTextView &view);
    bool hasSelection() const noexcept { return selectionStart != selectionEnd; }
    bool operator==(const EdAccessibleCaret &) const = default;
};

/**
 * What assistive technologies (Orca over AT-SPI) see of an `EdTextView`: an editable text area
 * named "Text Editor", with Qt's text, editable-text and value interfaces.
 *
 * Every position is a UTF-16 offset of the whole document, as Qt counts. A "line" is a paragraph
 * of the text storage (it ends at a line break), not a wrapped line on screen; after a final
 * line break the caret stands on an empty line of its own, as the line numbers show it.
 *
 * Queries read only what they are asked for: a part of the text is copied alone, units of text
 * are found in a window around the offset, lines come from the storage's paragraph index, and
 * geometry lays out only the lines it measures. So they stay fast on a line of several megabytes
 * and on a hundred thousand lines.
 *
 * Edits go through the view's consent check and its undo, one undo step each, and only a view
 * that is editable takes them; only a selectable view takes a selection.
 */
class EdTextViewAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface,
                             public QAccessibleValueInterface
{
public:
    explicit EdTextViewAccessible(EdTextView *view);

    EdTextView *textView() const;

    // The element.
    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    /// The name is the widget's accessible name, "Text Editor" when it has none; the value is
    /// the whole text.
    QString text(QAccessible::Text type) const override;
    /// Setting the value replaces the whole text (see `setValue()`).
    void setText(QAccessible::Text type, const QString &text) override;
    void doAction(const QString &actionName) override;

    // Text.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    /// Selects the range alone: assistive technology makes one selection, never several.
    void addSelection(int startOffset, int endOffset) override;
    /// Leaves a caret where that selection's moving end was; the other selections stay.
    void removeSelection(int selectionIndex) override;
    /// Selects the range alone (see `addSelection()`).
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    /// The text between the offsets; an offset outside the document stands for its start or its
    /// end (-1 for the end); empty when nothing is left.
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    /// UTF-16 units, the unit of every offset.
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    /// Font, colours, underline and strike-through of the run at the offset, as
    /// "key:value;" pairs.
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // Editable text.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

    // Value: the text itself.
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override { return {}; }
    QVariant minimumValue() const override { return {}; }
    QVariant minimumStepSize() const override { return {}; }

    // The view's answers in document ranges, on which the interfaces above stand.
    /// Editable, or else selectable.
    bool isEnabled() const;
    /// The view has the focus and is selectable.
    bool isFocused() const;
    /// Gives the focus to a selectable view, or takes it from the view when it has it.
    void setFocused(bool focused);
    /// The whole text; none when the view is empty.
    std::optional<QString> value() const;
    /// A text replaces the whole text of an editable view, as one undoable edit the delegate
    /// agrees to; any other value is ignored.
    void setValue(const QVariant &value);
    /// The number of UTF-16 units.
    qsizetype numberOfCharacters() const;
    textkit::CharRange sharedCharacterRange() const;
    /// The range the viewport's layout covers; {0, 0} before any layout.
    textkit::CharRange visibleCharacterRange() const;
    /// The text of the range clamped to the document; none when that is empty.
    std::optional<QString> stringForRange(const textkit::CharRange &range) const;
    std::optional<textkit::AttributedString>
    attributedStringForRange(const textkit::CharRange &range) const;
    /// The selected ranges' text, joined with line feeds; none without selected text.
    std::optional<QString> selectedText() const;
    /// Replaces the selected range of an editable view (none inserts nothing).
    void setSelectedText(const std::optional<QString> &text);
    textkit::CharRange selectedTextRange() const;
    /// Selects the range alone; a range outside the document changes nothing.
    void setSelectedTextRange(const textkit::CharRange &range);
    /// Selects each range in turn, so the last that fits stays selected; each range that does
    /// not convert is logged. None does nothing.
    void setSelectedTextRanges(const std::optional<QList<textkit::CharRange>> &ranges);
    /// The index of the line holding the offset; 0 outside the document.
    qsizetype lineForIndex(qsizetype index) const;
    /// The line's range, its line break included; NotFound for a line that is not there.
    textkit::CharRange rangeForLine(qsizetype line) const;
    /// The screen rectangle of the range's text; empty when the range has none or the view is
    /// not shown.
    QRect frameForRange(const textkit::CharRange &range) const;

private:
    /// The unit of text of the boundary type at the offset, as [start, end); none outside.
    std::optional<textkit::CharRange> unitAt(qsizetype offset,
                                             QAccessible::TextBoundaryType type) const;
    QString unitText(const std::optional<textkit::CharRange> &unit, int *startOffset,
                     int *endOffset) const;
};

/// Makes every `EdTextView` answer assistive technology through `EdTextViewAccessible`; once per
/// process, before the first view is asked for.
void installTextViewAccessibility();

} // namespace editor
