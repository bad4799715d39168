/*
 * Declares the abstract interface through which callers can use an editing view without knowing
 * its concrete class. It holds no state: apart from the destructor, the constructor and three
 * static notification names, its members are pure virtual, so a view has to implement them before
 * it can be created. Settings come mostly as a getter and a setter, and a few members act on the
 * text itself.
 */
#pragma once

#include "text/editor/EdColor.h"
#include "text/editor/EdNotification.h"

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextContainer.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextLayoutManager.h"
#include "platform/textkit/TextRange.h"

#include <QColor>
#include <QFont>

#include <optional>

namespace editor {

// A forward declaration is enough because only pointers to the delegate appear below; code that
// calls the delegate needs its full header.
class EdTextViewDelegate;

/// The neutral description of an editing view: its text-system objects, layout switches, look,
/// editability and basic editing operations. Every member dispatches to the view's own, so a
/// subclass that overrides a member changes what callers through this interface see.
class EdTextViewProtocol
{
public:
    // Virtual so that deleting a view through this interface runs the concrete view's destructor.
    virtual ~EdTextViewProtocol() = default;

    // The three names are static: they can be read without a view, and a subclass cannot override
    // them for callers of this interface.
    static QString didChangeSelectionNotification()
    {
        return EdNotificationName::didChangeSelection();
    }
    static QString textWillChangeNotification() { return EdNotificationName::textWillChange(); }
    static QString textDidChangeNotification() { return EdNotificationName::textDidChange(); }

    // The const covers the view only: the objects handed out are not const, so text and layout can
    // be changed through a const view.
    virtual textkit::TextLayoutManager *textLayoutManager() const = 0;
    virtual textkit::TextContentStorage *textContentManager() const = 0;
    virtual textkit::TextContainer *textContainer() const = 0;
    virtual void setTextContainer(textkit::TextContainer *container) = 0;
    // Tracking and resizing are separate switches for each axis. No rule between them is set here,
    // so an implementation must settle what happens when both are on.
    virtual bool widthTracksTextView() const = 0;
    virtual void setWidthTracksTextView(bool on) = 0;
    virtual bool isHorizontallyResizable() const = 0;
    virtual void setIsHorizontallyResizable(bool on) = 0;
    virtual bool heightTracksTextView() const = 0;
    virtual void setHeightTracksTextView(bool on) = 0;
    virtual bool isVerticallyResizable() const = 0;
    virtual void setIsVerticallyResizable(bool on) = 0;
    virtual bool highlightSelectedLine() const = 0;
    virtual void setHighlightSelectedLine(bool on) = 0;
    virtual EdColor selectedLineHighlightColor() const = 0;
    virtual void setSelectedLineHighlightColor(const EdColor &color) = 0;
    virtual bool showsLineNumbers() const = 0;
    virtual void setShowsLineNumbers(bool shows) = 0;
    virtual bool showsInvisibleCharacters() const = 0;
    virtual void setShowsInvisibleCharacters(bool shows) = 0;
    // Returned by value: altering the copy has no effect on the view until it goes back through
    // the setter.
    virtual QFont font() const = 0;
    virtual void setFont(const QFont &font) = 0;
    virtual QColor textColor() const = 0;
    virtual void setTextColor(const QColor &color) = 0;
    virtual textkit::ParagraphStyle defaultParagraphStyle() const = 0;
    virtual void setDefaultParagraphStyle(const textkit::ParagraphStyle &style) = 0;
    /// The typing attributes merged with the defaults (typing values win).
    virtual textkit::Attributes typingAttributes() const = 0;
    // An absent text and an empty string are different values here, so implementations and callers
    // must handle both.
    virtual std::optional<QString> text() const = 0;
    virtual void setText(const std::optional<QString> &text) = 0;
    virtual std::optional<textkit::AttributedString> attributedText() const = 0;
    virtual void setAttributedText(const std::optional<textkit::AttributedString> &text) = 0;
    virtual bool isEditable() const = 0;
    virtual void setIsEditable(bool editable) = 0;
    virtual bool isSelectable() const = 0;
    virtual void setIsSelectable(bool selectable) = 0;
    virtual bool allowsUndo() const = 0;
    virtual void setAllowsUndo(bool allows) = 0;
    virtual EdTextViewDelegate *delegate() const = 0;
    virtual void setDelegate(EdTextViewDelegate *delegate) = 0;
    virtual QObject *gutterView() const = 0;
    virtual void toggleRuler() = 0;
    virtual textkit::CharRange selectedRange() const = 0;
    virtual void setSelectedRange(const textkit::CharRange &range) = 0;
    virtual void addAttributes(const textkit::Attributes &attributes,
                               const textkit::CharRange &range) = 0;
    virtual void setAttributes(const textkit::Attributes &attributes,
                               const textkit::CharRange &range) = 0;
    virtual void removeAttribute(const QString &key, const textkit::CharRange &range) = 0;
    // The string may be absent here, while replaceCharacters() needs an actual one.
    virtual bool shouldChangeText(const textkit::TextRange &range,
                                  const std::optional<QString> &string) = 0;
    virtual void replaceCharacters(const textkit::TextRange &range, const QString &string) = 0;
    // Takes a CharRange, unlike replaceCharacters() with its TextRange, so a range has to be
    // converted before it can serve both.
    virtual void insertText(const QString &string, const textkit::CharRange &replacementRange) = 0;

protected:
    EdTextViewProtocol() = default;
};

} // namespace editor
