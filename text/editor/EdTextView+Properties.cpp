// Properties and configuration, the typing attributes, and the text as a whole.

#include "text/editor/EdTextView.h"

#include "text/common/LineMetrics.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace editor {

using namespace textkit;

// Keeps the view's switches, its default look and the attributes that new text takes. Defaults
// live in m_defaultTypingAttributes and the ones for the caret in m_typingAttributes;
// mergedTypingAttributes() lays the second over the first. Setting a font or text colour stores
// the default, rewrites the existing text and then has updateTypingAttributes() read the caret's
// surroundings again, so the default must be stored first. Editable implies selectable: turning
// editing on turns selection on, and turning selection off turns editing off. Replacing the whole
// text reads the caret first and puts it back afterwards.
void EdTextView::setIsEditable(bool editable)
{
    // Read before the property is set, so that the checking controller hears only of a real
    // change.
    const bool was = isEditable();
    m_isEditable.set(*this, editable);
    if (isEditable())
        setIsSelectable(true);
    // Only text the user can edit is checked.
    if (was != isEditable())
        textCheckingSettingsDidChange();
}

void EdTextView::setIsSelectable(bool selectable)
{
    m_isSelectable.set(*this, selectable);
    // Only a selectable view takes the focus.
    setFocusPolicy(isSelectable() ? Qt::StrongFocus : Qt::NoFocus);
    // This call back into setIsEditable() ends there, because that method calls setIsSelectable()
    // only when the view is editable.
    if (!isSelectable())
        setIsEditable(false);
}

bool EdTextView::shouldDrawInsertionPoint() const
{
    return isFirstResponder() && isEditable() && window() && window()->isActiveWindow() &&
           hasFocus();
}

void EdTextView::setInsertionPointColor(const EdColor &color)
{
    m_insertionPointColor.set(*this, color);
}

// The default font, not the font of the text at the caret. Without a font among the defaults this
// is a default-constructed QFont.
QFont EdTextView::font() const
{
    return m_defaultTypingAttributes.value(Attr::Font).value<QFont>();
}

// Reads the default as well; without a stored colour the result is an invalid QColor.
QColor EdTextView::textColor() const
{
    return m_defaultTypingAttributes.value(Attr::ForegroundColor).value<QColor>();
}

void EdTextView::setFont(const QFont &font)
{
    setWidgetFont(font);
    applyFont(font);
}

void EdTextView::setWidgetFont(const QFont &font)
{
    // QWidget::setFont() sends its font change event before it returns, so the flag is up while
    // that event is handled. The rollback restores the earlier value, not plain false, which keeps
    // nested calls right.
    const QScopedValueRollback<bool> guard(m_settingWidgetFont, true);
    QWidget::setFont(font);
}

// Gives the whole document one font, replacing whatever fonts its runs had. The default goes in
// first because updateTypingAttributes() falls back on it, and in an empty document reads nothing
// else.
void EdTextView::applyFont(const QFont &font)
{
    m_defaultTypingAttributes.insert(Attr::Font, font);
    m_layoutManager->setDefaultFont(font);
    if (!documentRange().isEmpty()) {
        addAttributes({{Attr::Font, font}}, documentRange(), true);
        viewport()->update();
    }
    updateTypingAttributes();
}

void EdTextView::setTextColor(const QColor &color)
{
    m_defaultTypingAttributes.insert(Attr::ForegroundColor, color);
    if (!documentRange().isEmpty()) {
        addAttributes({{Attr::ForegroundColor, color}}, documentRange(), true);
        viewport()->update();
    }
    updateTypingAttributes();
    updateGutterColors();
}

ParagraphStyle EdTextView::defaultParagraphStyle() const
{
    const QVariant v = m_defaultTypingAttributes.value(Attr::ParagraphStyle);
    // The exact type is checked, so a missing value or one of another type gives a plain
    // ParagraphStyle.
    return v.userType() == qMetaTypeId<ParagraphStyle>() ? v.value<ParagraphStyle>()
                                                         : ParagraphStyle();
}

// Replaces the whole set of defaults but leaves the attributes of existing text alone, unlike
// setFont() and setTextColor().
void EdTextView::setDefaultTypingAttributes(const Attributes &attributes)
{
    // font() reads the map that the next line replaces, so the old font has to be taken now.
    const QFont previous = font();
    m_defaultTypingAttributes = attributes;
    const QVariant value = attributes.value(Attr::Font);
    // A set without a font, or with the same one, leaves the widget and the layout manager as they
    // are.
    if (value.userType() == QMetaType::QFont && value.value<QFont>() != previous) {
        setWidgetFont(value.value<QFont>());
        m_layoutManager->setDefaultFont(value.value<QFont>());
    }
    updateGutterColors();
}

// Changes only the default; paragraphs already in the text keep their style.
void EdTextView::setDefaultParagraphStyle(const ParagraphStyle &style)
{
    m_defaultTypingAttributes.insert(Attr::ParagraphStyle, QVariant::fromValue(style));
}

// ---- Typing attributes -------------------------------------------------------------------------

Attributes EdTextView::mergedTypingAttributes() const
{
    // The typing attributes win and the defaults fill the gaps: typing {font 12} over defaults
    // {font 10, black} gives {font 12, black}.
    Attributes merged = m_typingAttributes;
    for (auto it = m_defaultTypingAttributes.constBegin();
         it != m_defaultTypingAttributes.constEnd(); ++it) {
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    }
    return merged;
}

Attributes EdTextView::typingAttributes() const
{
    return mergedTypingAttributes();
}

// Keys outside m_allowedTypingAttributes are dropped here; mergedTypingAttributes() then supplies
// the default for such a key, if there is one.
void EdTextView::setTypingAttributes(const Attributes &attributes)
{
    Attributes filtered;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        if (m_allowedTypingAttributes.contains(it.key()))
            filtered.insert(it.key(), it.value());
    }
    m_typingAttributes = filtered;
    viewport()->update();
}

Attributes EdTextView::typingAttributes(TextLocation location) const
{
    const TextStorage &storage = m_contentManager->textStorage();
    const qsizetype length = storage.length();
    if (length == 0)
        return m_defaultTypingAttributes;
    // The character before the location, or the first one at the document start; the index is
    // kept inside the text so that neither end is ever read past.
    const bool atStart = location.offset <= 0;
    // With 5 characters, offset 0 reads index 0, offset 3 reads index 2, and offset 9 is held at
    // index 4.
    const qsizetype index = std::clamp<qsizetype>(atStart ? 0 : location.offset - 1, 0, length - 1);
    Attributes result = storage.attributes(index);
    for (auto it = m_defaultTypingAttributes.constBegin();
         it != m_defaultTypingAttributes.constEnd(); ++it) {
        if (!result.contains(it.key()))
            result.insert(it.key(), it.value());
    }
    return result;
}

void EdTextView::updateTypingAttributes(std::optional<TextLocation> location)
{
    if (!location) {
        // Without a location the first caret in document order decides. When only non-empty ranges
        // are selected there is no caret, and the typing attributes stay as they are.
        const QList<TextRange> carets = insertionPointRanges();
        if (carets.isEmpty())
            return;
        location = carets.first().location;
    }
    setTypingAttributes(typingAttributes(*location));
}

qreal EdTextView::typingLineHeight() const
{
    const Attributes typing = mergedTypingAttributes();
    // The merged set already holds the defaults for missing keys, so the fallbacks below matter
    // only when a typing attribute holds a value of the wrong type.
    QVariant fontValue = typing.value(Attr::Font);
    if (fontValue.userType() != QMetaType::QFont)
        fontValue = m_defaultTypingAttributes.value(Attr::Font);
    QVariant styleValue = typing.value(Attr::ParagraphStyle);
    if (styleValue.userType() != qMetaTypeId<ParagraphStyle>())
        styleValue = m_defaultTypingAttributes.value(Attr::ParagraphStyle);
    const QFont f = fontValue.value<QFont>();
    const ParagraphStyle style = styleValue.userType() == qMetaTypeId<ParagraphStyle>()
                                     ? styleValue.value<ParagraphStyle>()
                                     : ParagraphStyle();
    // Measured in the family the font resolves to, as text lines are: the requested family may
    // be one the system does not have.
    return ed::defaultLineHeight(f) * style.effectiveLineHeightMultiple();
}

// ---- Content -----------------------------------------------------------------------------------

std::optional<QString> EdTextView::text() const
{
    // An empty document is reported as no text, so a caller never gets an empty string.
    const QString &s = m_contentManager->string();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

void EdTextView::setText(const std::optional<QString> &text)
{
    // Read before setString(), which replaces the text these locations belong to. A non-empty
    // selection is not remembered; the caret then goes to the document start.
    const QList<TextRange> carets = insertionPointRanges();
    const std::optional<TextLocation> remembered =
        carets.isEmpty() ? std::nullopt : std::optional<TextLocation>(carets.first().location);
    setString(text);
    setSelectedTextRange(TextRange(remembered.value_or(documentRange().location)), true);
}

std::optional<AttributedString> EdTextView::attributedText() const
{
    const AttributedString &s = m_contentManager->textStorage().attributedString();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

void EdTextView::setAttributedText(const std::optional<AttributedString> &text)
{
    const QList<TextRange> carets = insertionPointRanges();
    const std::optional<TextLocation> remembered =
        carets.isEmpty() ? std::nullopt : std::optional<TextLocation>(carets.first().location);
    // The explicit empty optional selects the plain-text overload of setString() for "no text".
    if (text)
        setString(*text);
    else
        setString(std::optional<QString>());
    setSelectedTextRange(TextRange(remembered.value_or(documentRange().location)), true);
}

// ---- Look --------------------------------------------------------------------------------------

void EdTextView::setHighlightSelectedLine(bool on)
{
    m_highlightSelectedLine.set(*this, on);
    // The gutter follows, whenever it was made.
    updateGutterColors();
}

void EdTextView::setSelectedLineHighlightColor(const EdColor &color)
{
    m_selectedLineHighlightColor.set(*this, color);
    // The gutter follows, whenever it was made.
    updateGutterColors();
}

void EdTextView::setShowsLineNumbers(bool shows)
{
    m_showsLineNumbers.set(*this, shows);
    updateGutter(shows);
}

void EdTextView::setShowsInvisibleCharacters(bool shows)
{
    const auto &controller = m_layoutManager->textViewportLayoutController();
    // Invalidates the range in the viewport, or the whole document while the controller reports no
    // such range.
    m_layoutManager->invalidateLayout(controller.viewportRange().value_or(documentRange()));
    m_showsInvisibleCharacters.set(*this, shows);
}

void EdTextView::setBackgroundColor(const std::optional<EdColor> &color)
{
    m_backgroundColor.set(*this, color);
    // The gutter follows, whenever it was made.
    updateGutterColors();
}

void EdTextView::changeDocumentBackgroundColor(const QVariant &sender)
{
    // The type must be exactly QColor: a string such as "red", which QVariant could convert, is
    // ignored.
    if (!m_allowsDocumentBackgroundColorChange || sender.userType() != QMetaType::QColor)
        return;
    setBackgroundColor(EdColor(sender.value<QColor>()));
}

} // namespace editor
