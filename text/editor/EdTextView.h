#pragma once

#include "text/editor/EdColor.h"
#include "text/editor/EdGutterView.h"
#include "text/editor/EdInvalidating.h"
#include "text/editor/EdKeyBindings.h"
#include "text/editor/EdNotification.h"
#include "text/editor/EdPlugin.h"
#include "text/editor/EdSpeechSynthesizer.h"
#include "text/editor/EdTextAttachment.h"
#include "text/editor/EdTextChange.h"
#include "text/editor/EdTextViewDelegate.h"
#include "text/editor/EdTextViewProtocol.h"
#include "text/editor/YankingManager.h"

#include "platform/spelling/TextCheckingClient.h"
#include "text/common/EdMarkedText.h"

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextLayoutManager.h"
#include "platform/textkit/TextSelectionNavigation.h"
#include "platform/textkit/TextViewportLayoutController.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QAccessibleEvent;
class QAction;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QTimer;

namespace ed {
class CoalescingUndoManager;
}
namespace platform {
class UndoManager;
}
namespace spelling {
class TextCheckingController;
}
namespace platform::ui {
class Clipboard;
}

namespace editor {

/// The attribute whose value (a QCursor) is the mouse cursor shown over its run.
inline const QString CursorAttributeName = QStringLiteral("NSCursor");

class EdContentView;
class EdContentViewportView;
class EdSelectionView;
class EdLayer;
class EdInsertionPointIndicator;
class EdTextContainer;
class EdTextLayoutFragmentView;
class EdTextFinder;
class EdTextFinderClient;
class EdTextFinderBarContainer;
class EdFindBar;
class EdCompletionWindowController;
class EdCompletionWindowDelegate;
class EdFontManager;
class EdTextViewAccessibilityEvents;

/**
 * The code editor's editing view.
 *
 * A scroll area whose document lives in virtual coordinates: `frameSize()` is the size of the
 * whole laid-out document (it may be far beyond what a widget can be), and only the fragments
 * that the viewport shows are laid out exactly and drawn. Text, selection, line highlight and
 * carets are paint layers stacked in `contentView()`: the selection layer at the back, then the
 * text, then the carets.
 *
 * Every edit made for the user goes through the replacement core, `replaceCharacters()`, which
 * notifies, edits in one transaction and registers undo.
 *
 * The definitions are split by concern, one file each beside this header:
 * - `EdTextView.cpp`: construction, the text stack and its wiring, invalidation;
 * - `EdTextView+Properties.cpp`: properties, typing attributes, the text as a whole;
 * - `EdTextView+Editing.cpp`: the replacement core, undo, attribute-only edits;
 * - `EdTextView+TextInput.cpp`: keys (the key map is `EdKeyBindings`), what text input
 *   inserts, the insertion commands, and the dispatch of command selectors;
 * - `EdTextView+InputMethod.cpp`: marked text, input-method events and queries;
 * - `EdTextView+Mouse.cpp`: clicks, drag selection with autoscroll, links, the context menu;
 * - `EdTextView+Movement.cpp`: selection, movement and scrolling commands;
 * - `EdTextView+DeletionCommands.cpp`: deletion, kill, yank and case commands;
 * - `EdTextView+Commands.cpp`: pasteboard commands, menu validation, undo, speech, fonts and
 *   colour;
 * - `EdTextView+Pasteboard.cpp`: the pasteboard primitives: what is written and read, in which
 *   formats;
 * - `EdTextView+DragAndDrop.cpp`: dragging selected text, and drops;
 * - `EdTextView+Layout.cpp`: the viewport pass, sizing, scrolling and geometry;
 * - `EdTextView+Selection.cpp`: the selection and what each change of it announces;
 * - `EdTextView+Highlights.cpp`: selection and current-line highlights, carets;
 * - `EdTextView+Attachments.cpp`: attachment views, hit-testing, the mouse cursor;
 * - `EdTextView+Events.cpp`: focus, palette, paint and the other Qt hooks; plugins;
 * - `EdTextView+TextChecking.cpp`: spelling marks, the checking client, the spelling commands
 *   and switches.
 *
 * Beside them, `EdTextViewAccessibility.h` holds what assistive technologies see of the view,
 * and `EdTextViewAccessibilityEvents.h` what they are told of its changes.
 */
class EdTextView : public QAbstractScrollArea,
                   public EdTextViewProtocol,
                   public EdInvalidationTarget,
                   public textkit::TextLayoutManagerDelegate,
                   public textkit::TextViewportLayoutControllerDelegate,
                   public spelling::TextCheckingClient
{
    Q_OBJECT

public:
    explicit EdTextView(QWidget *parent = nullptr);
    ~EdTextView() override;

    /// A new view of class T, set up as the host expects: both scroll bars shown as needed, no
    /// frame of its own, with the given geometry.
    template<typename T = EdTextView>
    static T *scrollableTextView(const QRect &frame = QRect(), QWidget *parent = nullptr)
    {
        auto *view = new T(parent);
        view->setUpAsScrollableTextView(frame);
        return view;
    }

    /// The editor's default context menu: Cut, Copy, Paste, Paste and Match Style, a separator,
    /// Select All. The caller owns it.
    static QMenu *defaultMenu(QWidget *parent = nullptr);

    // Constants.
    bool isRichText() const { return true; }
    bool isFieldEditor() const { return false; }
    bool importsGraphics() const { return false; }

    // Editability and focus.
    bool isEditable() const override { return m_isEditable.get(); }
    void setIsEditable(bool editable) override;
    bool isSelectable() const override { return m_isSelectable.get(); }
    void setIsSelectable(bool selectable) override;
    bool isFirstResponder() const { return m_isFirstResponder.get(); }
    /// First responder, editable, and in the active window with the focus.
    virtual bool shouldDrawInsertionPoint() const;

    EdColor insertionPointColor() const { return m_insertionPointColor.get(); }
    void setInsertionPointColor(const EdColor &color);

    // Typing attributes.
    /// The font of the default typing attributes. It is also the widget's font
    /// (`QWidget::font()`): setting either sets both, so style sheets, input methods and
    /// accessibility, which see a QWidget, see the view's font.
    QFont font() const override;
    void setFont(const QFont &font) override;
    QColor textColor() const override;
    void setTextColor(const QColor &color) override;
    textkit::ParagraphStyle defaultParagraphStyle() const override;
    void setDefaultParagraphStyle(const textkit::ParagraphStyle &style) override;
    textkit::Attributes defaultTypingAttributes() const { return m_defaultTypingAttributes; }
    /// Also makes their font the view's font (see `font()`).
    void setDefaultTypingAttributes(const textkit::Attributes &attributes);
    /// The typing attributes completed by the defaults (typing values win).
    textkit::Attributes typingAttributes() const override;
    void setTypingAttributes(const textkit::Attributes &attributes);
    QStringList allowedTypingAttributes() const { return m_allowedTypingAttributes; }
    void setAllowedTypingAttributes(const QStringList &keys) { m_allowedTypingAttributes = keys; }
    virtual textkit::Attributes typingAttributes(textkit::TextLocation location) const;
    virtual void
    updateTypingAttributes(std::optional<textkit::TextLocation> location = std::nullopt);
    /// The line height of the typing font: used for empty lines and the caret at the end.
    qreal typingLineHeight() const;

    // Content.
    std::optional<QString> text() const override;
    void setText(const std::optional<QString> &text) override;
    std::optional<textkit::AttributedString> attributedText() const override;
    void setAttributedText(const std::optional<textkit::AttributedString> &text) override;
    textkit::CharRange selectedRange() const override;
    void setSelectedRange(const textkit::CharRange &range) override;

    // Highlights and look.
    bool highlightSelectedLine() const override { return m_highlightSelectedLine.get(); }
    void setHighlightSelectedLine(bool on) override;
    EdColor selectedLineHighlightColor() const override
    {
        return m_selectedLineHighlightColor.get();
    }
    void setSelectedLineHighlightColor(const EdColor &color) override;
    bool showsLineNumbers() const override { return m_showsLineNumbers.get(); }
    void setShowsLineNumbers(bool shows) override;
    /// The line-number gutter while line numbers are shown, else nullptr.
    EdGutterView *gutterView() const override { return m_gutterView; }
    /// Shows or hides the line numbers.
    void toggleRuler() override { setShowsLineNumbers(!showsLineNumbers()); }
    bool showsInvisibleCharacters() const override { return m_showsInvisibleCharacters.get(); }
    void setShowsInvisibleCharacters(bool shows) override;
    std::optional<EdColor> backgroundColor() const { return m_backgroundColor.get(); }
    void setBackgroundColor(const std::optional<EdColor> &color);
    bool allowsDocumentBackgroundColorChange() const
    {
        return m_allowsDocumentBackgroundColorChange;
    }
    void setAllowsDocumentBackgroundColorChange(bool allows)
    {
        m_allowsDocumentBackgroundColorChange = allows;
    }
    void changeDocumentBackgroundColor(const QVariant &sender);
    QString contentType() const { return m_contentType; }
    void setContentType(const QString &type) { m_contentType = type; }
    bool allowsUndo() const override { return m_allowsUndo; }
    void setAllowsUndo(bool allows) override { m_allowsUndo = allows; }
    /// The attributes marked (composing) text is drawn with.
    textkit::Attributes markedTextAttributes() const { return m_markedTextAttributes; }
    void setMarkedTextAttributes(const textkit::Attributes &attributes)
    {
        m_markedTextAttributes = attributes;
    }
    bool usesFontPanel() const { return m_usesFontPanel; }
    void setUsesFontPanel(bool uses) { m_usesFontPanel = uses; }

    // Text checking and completion switches. Their setters are where switching a checker on or
    // off takes effect. The four automatic ones take the spell checker's system-wide setting
    // when first read with nothing stored (`spelling::SpellChecker`), and keep it.
    bool isContinuousSpellCheckingEnabled() const { return m_isContinuousSpellCheckingEnabled; }
    void setIsContinuousSpellCheckingEnabled(bool enabled);
    bool isGrammarCheckingEnabled() const { return m_isGrammarCheckingEnabled; }
    void setIsGrammarCheckingEnabled(bool enabled);
    bool isAutomaticTextCompletionEnabled() const;
    void setIsAutomaticTextCompletionEnabled(bool enabled);
    bool isAutomaticSpellingCorrectionEnabled() const;
    void setIsAutomaticSpellingCorrectionEnabled(bool enabled);
    bool isAutomaticTextReplacementEnabled() const;
    void setIsAutomaticTextReplacementEnabled(bool enabled);
    bool isAutomaticQuoteSubstitutionEnabled() const;
    void setIsAutomaticQuoteSubstitutionEnabled(bool enabled);
    bool shouldDimissCompletionOnSelectionChange() const
    {
        return m_shouldDimissCompletionOnSelectionChange;
    }
    void setShouldDimissCompletionOnSelectionChange(bool dismiss)
    {
        m_shouldDimissCompletionOnSelectionChange = dismiss;
    }

    // Delegate.
    EdTextViewDelegate *delegate() const override { return m_delegateProxy.source(); }
    void setDelegate(EdTextViewDelegate *delegate) override { m_delegateProxy.setSource(delegate); }
    const EdTextViewDelegateProxy &delegateProxy() const { return m_delegateProxy; }

    // Text stack.
    textkit::TextLayoutManager *textLayoutManager() const override { return m_layoutManager; }
    void setTextLayoutManager(textkit::TextLayoutManager *manager);
    textkit::TextContentStorage *textContentManager() const override { return m_contentManager; }
    void setTextContentManager(textkit::TextContentStorage *manager);
    textkit::TextContentStorage *textContentStorage() const { return m_contentManager; }
    textkit::TextContainer *textContainer() const override;
    textkit::TextRange documentRange() const;
    void setTextContainer(textkit::TextContainer *container) override;

    // Sizing flags: all read and write the text container.
    bool widthTracksTextView() const override;
    void setWidthTracksTextView(bool on) override;
    bool isHorizontallyResizable() const override { return widthTracksTextView(); }
    void setIsHorizontallyResizable(bool on) override { setWidthTracksTextView(on); }
    bool heightTracksTextView() const override;
    void setHeightTracksTextView(bool on) override;
    bool isVerticallyResizable() const override { return heightTracksTextView(); }
    void setIsVerticallyResizable(bool on) override { setHeightTracksTextView(on); }
    /// The size of a fresh text container.
    QSizeF defaultTextContainerSize() const;

    // Geometry of the virtual document.
    /// The size of the whole document view.
    QSizeF frameSize() const { return m_frameSize; }
    void setFrameSize(QSizeF size);
    /// The part of the document view that the viewport shows, in view coordinates.
    QRectF visibleRect() const;
    QRectF contentFrame() const;
    /// The size the content asks for: the used bounds of the layout, widened by the gutter.
    QSizeF intrinsicContentSize() const;
    /// The scroll area that shows this view: itself.
    EdTextView *scrollView() { return this; }

    // Editing.
    bool shouldChangeText(const textkit::TextRange &range,
                          const std::optional<QString> &string) override;
    /// The replacement core: notifies, replaces in one transaction, registers undo. It neither
    /// asks for consent nor looks at `isEditable`.
    virtual void replaceCharacters(const textkit::TextRange &range,
                                   const textkit::AttributedString &string,
                                   bool allowsTypingCoalescing);
    /// Replaces every range (last first) with the same string, as one undo step.
    virtual void replaceCharacters(const QList<textkit::TextRange> &ranges,
                                   const textkit::AttributedString &string,
                                   bool allowsTypingCoalescing);
    /// Plain text in the current typing attributes, no coalescing.
    void replaceCharacters(const textkit::TextRange &range, const QString &string) override;
    /// Converts, asks for consent and replaces with the typing attributes at the range start.
    virtual void replaceCharacters(const textkit::CharRange &range, const QString &string);
    /// Converts, asks for consent and replaces.
    virtual void replaceCharacters(const textkit::CharRange &range,
                                   const textkit::AttributedString &string);
    virtual void textWillChange();
    virtual void didChangeText();

    /// Adds a component to be told of every change of the characters (see
    /// `didChangeCharacters()`). Adding one twice has no effect; an observer added while a change
    /// is being announced hears the next change first.
    void addTextChangeObserver(EdTextChangeObserver *observer);
    /// Stops telling the observer; it is not told of a change being announced if it has not
    /// been told yet.
    void removeTextChangeObserver(EdTextChangeObserver *observer);
    void textDidChange() { didChangeText(); }
    virtual void breakUndoCoalescing();
    /// Replaces the whole document without undo; none empties it.
    virtual void setString(const std::optional<QString> &string);
    virtual void setString(const textkit::AttributedString &string);
    /// The undo manager in force: none when undo is off, else the delegate's, else our own.
    platform::UndoManager *undoManager() const;
    ed::CoalescingUndoManager *ownUndoManager() const { return m_undoManager; }

    /// True while a key event is being handled; typing coalesces into one undo step only then.
    bool processingKeyEvent() const { return m_processingKeyEvent; }
    void setProcessingKeyEvent(bool processing) { m_processingKeyEvent = processing; }

    /// Inserts at the given range, or at every selection when the range is not found; asks for
    /// consent and allows typing coalescing.
    void insertText(const QString &string, const textkit::CharRange &replacementRange) override;

    // Attribute-only edits: no consent, no notification, no undo.
    void addAttributes(const textkit::Attributes &attributes,
                       const textkit::CharRange &range) override
    {
        addAttributes(attributes, range, true);
    }
    void addAttributes(const textkit::Attributes &attributes, const textkit::CharRange &range,
                       bool updateLayout);
    void addAttributes(const textkit::Attributes &attributes, const textkit::TextRange &range,
                       bool updateLayout);
    void setAttributes(const textkit::Attributes &attributes,
                       const textkit::CharRange &range) override;
    void setAttributes(const textkit::Attributes &attributes, const textkit::TextRange &range,
                       bool updateLayout);
    void removeAttribute(const QString &key, const textkit::CharRange &range) override;
    void removeAttribute(const QString &key, const textkit::TextRange &range, bool updateLayout);
    void addRenderingAttribute(const QString &key, const QVariant &value,
                               const textkit::CharRange &range);
    void removeRenderingAttribute(const QString &key, const textkit::CharRange &range);

    // Selection.
    /// Selects one range; ignored when it does not fit the document.
    void setSelectedTextRange(const textkit::TextRange &range, bool updateLayout = true);
    QList<textkit::TextRange> insertionPointRanges() const;

    // Layout.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    /// Runs a pending layout now.
    void layoutIfNeeded();
    virtual void layout();
    virtual void sizeToFit();
    void scrollRangeToVisible(const textkit::CharRange &range);
    void scrollRangeToVisible(const textkit::TextRange &range);
    /// Whether the next layout pass scrolls the last selection range into view; every change of
    /// the text sets it, and the pass clears it.
    bool needsScrollToSelection() const { return m_needsScrollToSelection; }
    void setNeedsScrollToSelection(bool needs) { m_needsScrollToSelection = needs; }

    // Highlights and carets.
    virtual void updateSelectionHighlights();
    virtual void updateSelectedLineHighlight();
    void updateInsertionPoints();
    void removeInsertionPointViews();

    // Plugins.
    void addPlugin(std::shared_ptr<EdPlugin> plugin);
    void setUpPlugins();
    std::shared_ptr<EdPluginEvents> setUpPlugin(const std::shared_ptr<EdPlugin> &plugin);
    const std::vector<Plugin> &plugins() const { return m_plugins; }

    /// The kill ring; the deletion commands kill into it and `yank` reads it.
    YankingManager &yankingManager() { return m_yankingManager; }
    const YankingManager &yankingManager() const { return m_yankingManager; }

    /// Where the view's announcements to assistive technology go; by default
    /// `QAccessible::updateAccessibility`. Tests put a recorder in its place; nullptr restores the
    /// default. Returns the previous announcer.
    using AccessibilityAnnouncer = void (*)(QAccessibleEvent *event);
    static AccessibilityAnnouncer setAccessibilityAnnouncer(AccessibilityAnnouncer announcer);

    // Attachments.
    /// The attachment of the character at @p location, or nullptr.
    textkit::TextAttachmentPtr textAttachment(textkit::TextLocation location) const;
    /// The run of the attachment at @p location; none when there is no attachment there.
    std::optional<textkit::TextRange> textAttachmentRange(textkit::TextLocation location) const;
    /// A click on an attachment's view: selects the attachment (when the view is selectable),
    /// then asks the delegate whether to allow the interaction and, if so, tells it of the click.
    void attachmentViewDidReceiveInteraction(const textkit::TextAttachmentPtr &attachment,
                                             textkit::TextLocation location);
    /// The widgets of the shown fragments' attachments, in fragment order.
    QList<QWidget *> attachmentViews() const;
    /// Who gets a press at @p point (view coordinates): a widget inside an attachment view gets
    /// it; anything else on the text's surfaces gives the text view itself; other children (the
    /// scroll bars) are returned as they are; nullptr outside the view.
    QWidget *hitTest(QPointF point) const;

    // ---- Attachment operations (EdTextView+Attachments.cpp) ----------------------------------
    using TextAttachmentRun = std::pair<textkit::TextAttachmentPtr, textkit::TextRange>;
    /// Selects the run of the attachment at @p location; false when there is none there.
    bool selectTextAttachment(textkit::TextLocation location);
    /// Selects the first run, in document order, of @p attachment; false when the text holds
    /// none.
    bool selectTextAttachment(const textkit::TextAttachmentPtr &attachment);
    /// Every attachment run of @p range (none: the whole document), in document order.
    QList<TextAttachmentRun>
    textAttachments(const std::optional<textkit::TextRange> &range = std::nullopt) const;
    /// The widget showing the attachment at @p location; nullptr when there is no attachment
    /// there or its paragraph is not shown.
    QWidget *textAttachmentView(textkit::TextLocation location) const;
    /// Places every shown attachment widget again with the next paint.
    void invalidateAttachmentViews();
    /// Replaces @p range with the attachment (one character) as one undo step.
    void replaceCharacters(const textkit::TextRange &range,
                           const textkit::TextAttachmentPtr &attachment);
    /// Inserts the attachment at @p location as one undo step.
    void insertTextAttachment(const textkit::TextAttachmentPtr &attachment,
                              textkit::TextLocation location);
    /// Removes the text of @p range as one undo step.
    void removeText(const textkit::TextRange &range);
    // ---- End of the attachment operations ----------------------------------------------------

    // The paint layers.
    EdContentView *contentView() const { return m_contentView; }
    EdContentViewportView *contentViewportView() const { return m_contentViewportView; }
    EdSelectionView *selectionView() const { return m_selectionView; }

    void invalidate(EdInvalidation kind) override;

    // ---- Text checking and spelling (EdTextView+TextChecking.cpp) -----------------------------
    //
    // The view is the client of its text checking controller, which checks spelling once typing
    // pauses and keeps the marks as rendering attributes of the layout manager: drawn, never
    // part of the text, never copied or undone. Only keys of the controller's
    // `validAnnotations()` count as annotations.

    /// The view's checking controller, made with the view and living as long as it.
    spelling::TextCheckingController *textCheckingController() const
    {
        return m_textCheckingController;
    }

    // The checking client.
    /// The text of the adjusted range (widened to the end of the paragraph it ends in) with the
    /// live annotations, clipped to it; @p actualRange receives the adjusted range.
    std::optional<textkit::AttributedString>
    annotatedSubstring(textkit::CharRange proposedRange, textkit::CharRange *actualRange) override;
    void setAnnotations(const textkit::Attributes &annotations, textkit::CharRange range) override;
    void addAnnotations(const textkit::Attributes &annotations, textkit::CharRange range) override;
    void removeAnnotation(const QString &key, textkit::CharRange range) override;
    /// A correction: the plain string replaces the range after consent, as an edit of the
    /// user's; nothing in a view that is not editable.
    void replaceCharactersWithAnnotatedString(textkit::CharRange range,
                                              const textkit::AttributedString &string) override;
    void selectAndShowRange(textkit::CharRange range) override;
    /// The view itself; the adjusted range (else the given one) goes to @p actualRange, and
    /// @p firstRect is left as it is.
    QWidget *viewForRange(textkit::CharRange range, QRectF *firstRect,
                          textkit::CharRange *actualRange) override;
    QString textCheckingString() const override;
    QList<textkit::CharRange> visibleCharacterRanges() override;

    // Text input traits: yes when the switch is on, else no; setting yes turns it on, default
    // and no turn it off.
    spelling::TextInputTraitType spellCheckingType() const override;
    void setSpellCheckingType(spelling::TextInputTraitType type);
    spelling::TextInputTraitType grammarCheckingType() const override;
    void setGrammarCheckingType(spelling::TextInputTraitType type);
    spelling::TextInputTraitType autocorrectionType() const override;
    void setAutocorrectionType(spelling::TextInputTraitType type);
    spelling::TextInputTraitType textCompletionType() const override;
    void setTextCompletionType(spelling::TextInputTraitType type);
    spelling::TextInputTraitType textReplacementType() const override;
    void setTextReplacementType(spelling::TextInputTraitType type);
    spelling::TextInputTraitType smartQuotesType() const override;
    void setSmartQuotesType(spelling::TextInputTraitType type);

    // Checking requests, forwarded to the controller.
    int spellCheckerDocumentTag();
    void checkTextIn(const textkit::CharRange &range, spelling::TextCheckingTypes types,
                     const QVariantMap &options = {});
    void considerTextCheckingFor(const textkit::CharRange &range);
    /// After an edit: drops the marks of the runs that touch the edited range at once, and has
    /// the controller check the changed text at the next pause. @p editedRange is the new text;
    /// the replacement core calls it through the change hook.
    virtual void textCheckingDidChangeText(const textkit::CharRange &editedRange,
                                           qsizetype changeInLength = 0);

    // Spelling commands (the sender is passed on).
    void checkTextInDocument(const QVariant &sender = {});
    void checkTextInSelection(const QVariant &sender = {});
    void checkSpelling(const QVariant &sender = {});
    void showGuessPanel(const QVariant &sender = {});
    void orderFrontSubstitutionsPanel(const QVariant &sender = {});
    void changeSpelling(const QVariant &sender);
    void ignoreSpelling(const QVariant &sender);

    // Toggles: each stores the opposite of the switch and brings the spelling panel up to date.
    void toggleContinuousSpellChecking(const QVariant &sender = {});
    void toggleGrammarChecking(const QVariant &sender = {});
    void toggleAutomaticSpellingCorrection(const QVariant &sender = {});
    void toggleAutomaticTextCompletion(const QVariant &sender = {});
    void toggleAutomaticQuoteSubstitution(const QVariant &sender = {});

    // ---- End of text checking and spelling ----------------------------------------------------
    // ---- Line-number gutter (EdTextView+Gutter.cpp) ------------------------------------------
    /// Shows or hides the gutter, then lays it out.
    void updateGutter(bool visible);
    /// Sizes the gutter and rebuilds its number cells for what the viewport shows.
    void layoutGutter();
    /// Whether the paragraph @p paragraph (its whole range, terminator included) holds a caret
    /// or meets a selected range. @p extraLine asks about the empty line after a final line
    /// break instead.
    bool isParagraphSelected(const textkit::TextRange &paragraph, bool extraLine) const;
    /// The gutter's width: the content stands this far right of the view's left edge.
    qreal gutterWidth() const;
    // ---- End of the line-number gutter -------------------------------------------------------

    // ---- Find and replace (EdTextView+Find.cpp) ----------------------------------------------
    /// The finder: the search, its bar and the find actions' work. Made on first use.
    EdTextFinder *textFinder();
    EdTextFinderClient &textFinderClient();
    EdTextFinderBarContainer &textFinderBarContainer();
    /// Performs the find action whose tag is the sender's data (an `EdTextFinderAction`), when
    /// the finder accepts it; any other sender does nothing.
    void performFindPanelAction(QObject *sender) { performTextFinderAction(sender); }
    void performTextFinderAction(QObject *sender);
    /// The view's find actions, each carrying its tag as data: Find (Ctrl+F), Find Next,
    /// Find Previous, Replace, Use Selection for Find. They act while the view or its find bar
    /// has the focus.
    QList<QAction *> findActions() const { return m_findActions; }
    /// The find bar, shown above the text.
    EdFindBar *findBarView() const;
    void setFindBarView(EdFindBar *bar);
    bool isFindBarVisible() const;
    void setFindBarVisible(bool visible);
    void findBarViewDidChangeHeight();
    // ---- End of find and replace -------------------------------------------------------------

    // ---- Completion (EdTextView+Completion.cpp) ----------------------------------------------
    /// The completion popup's controller, made on first use with the client's list (or the
    /// editor's own). It is dropped by `cancelComplete()`; the next request makes a new one.
    EdCompletionWindowController *completionWindowController();
    /// Whether the completion popup shows.
    bool isCompletionActive();
    /// Closes the popup and forgets any request still waiting.
    void cancelComplete();
    /// Escape: closes the popup when it shows, asks for completion otherwise.
    void cancelOperation();
    /// Where the popup's top left goes for a caret with frame @p caret (container
    /// coordinates), in the viewport's coordinates: 14 points left of the caret, below its line.
    QPointF completionPopupOrigin(const QRectF &caret) const;
    // ---- End of completion -------------------------------------------------------------------

    // ==== Keyboard, input methods, mouse and the editing commands ============================
    // Definitions: +TextInput.cpp (keys, insertion commands, command dispatch), +InputMethod.cpp,
    // +Mouse.cpp (clicks, drags, links, context menu), +Movement.cpp (selection, movement and
    // scrolling commands), +DeletionCommands.cpp (deletion, kill, yank, case), +Commands.cpp
    // (pasteboard commands, validation, undo, speech, fonts, colour).

    /// The key map in force; the standard Linux map by default.
    const EdKeyBindings &keyBindings() const { return m_keyBindings; }
    void setKeyBindings(const EdKeyBindings &bindings) { m_keyBindings = bindings; }
    /// Whether the emacs keys are laid over the standard map.
    bool usesEmacsKeyBindings() const { return m_keyBindings == EdKeyBindings::emacs(); }
    void setUsesEmacsKeyBindings(bool uses);

    /// Sends the command named by @p selector (such as "moveLeft:") to the view; false when the
    /// view has no such command. A command that validation disables does nothing.
    bool doCommandBySelector(const QString &selector);
    /// Every command selector the view answers.
    static QStringList commandSelectors();
    /// True for the commands that change the text (disabled in a view that is not editable).
    static bool isEditingCommand(const QString &selector);

    /// Inserts at every selection (the replacement range not found) or at the given range,
    /// after removing any marked text; asks for consent and allows typing coalescing. An
    /// attributed string keeps its own attributes; a plain one takes the typing attributes.
    void insertText(const textkit::AttributedString &string,
                    const textkit::CharRange &replacementRange);

    // Insertion commands.
    virtual void insertText(const QString &string);
    virtual void insertNewline();
    virtual void insertLineBreak();
    virtual void insertParagraphSeparator();
    virtual void insertTab();
    /// Inserts nothing: Shift+Tab in the editor neither types a character nor moves the focus.
    virtual void insertBacktab();
    virtual void insertNewlineIgnoringFieldEditor();
    virtual void insertTabIgnoringFieldEditor();
    /// Completion, sent by Ctrl+Space and Alt+/: asks the client for items at the first caret,
    /// at once, and when it has no answer yet, later, in a request that a newer one or
    /// `cancelComplete()` supersedes.
    virtual void complete();

    // Marked text (the input method's composition) and the input system's queries.
    void setMarkedText(const textkit::AttributedString &string,
                       const textkit::CharRange &selectedRange,
                       const textkit::CharRange &replacementRange);
    void setMarkedText(const QString &string, const textkit::CharRange &selectedRange,
                       const textkit::CharRange &replacementRange);
    void unmarkText();
    bool hasMarkedText() const { return m_markedText.has_value(); }
    /// The composition's range; not found when there is none.
    textkit::CharRange markedRange() const;
    const std::optional<ed::EdMarkedText> &markedText() const { return m_markedText; }
    /// The input system's selected range: the last range of the last selection.
    textkit::CharRange textInputSelectedRange() const;
    static QStringList validAttributesForMarkedText();
    /// Qt's input-method queries: the caret rectangle, the surrounding text (the caret's
    /// paragraph near the caret, without the composition), the anchor, the font and the hints.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    /// The text of the range, clamped to the document's end; none for an empty range or one
    /// that starts past the end.
    std::optional<textkit::AttributedString>
    attributedSubstringForProposedRange(const textkit::CharRange &range,
                                        textkit::CharRange *actualRange = nullptr) const;
    textkit::AttributedString attributedString() const;
    /// The first line segment of the range, in global (screen) coordinates; empty when the
    /// range does not convert.
    QRectF firstRectForCharacterRange(const textkit::CharRange &range);
    /// The character under the global point, or `CharRange::NotFound`.
    qsizetype characterIndexForPoint(QPointF globalPoint);

    // Selection commands.
    virtual void selectAll();
    virtual void selectLine();
    virtual void selectWord();
    virtual void selectParagraph();

    // Movement commands: every selection moves; carets that meet become one.
    virtual void moveLeft();
    virtual void moveLeftAndModifySelection();
    virtual void moveRight();
    virtual void moveRightAndModifySelection();
    virtual void moveUp();
    virtual void moveUpAndModifySelection();
    virtual void moveDown();
    virtual void moveDownAndModifySelection();
    virtual void moveForward();
    virtual void moveForwardAndModifySelection();
    virtual void moveBackward();
    virtual void moveBackwardAndModifySelection();
    virtual void moveWordLeft();
    virtual void moveWordLeftAndModifySelection();
    virtual void moveWordRight();
    virtual void moveWordRightAndModifySelection();
    virtual void moveWordForward();
    virtual void moveWordForwardAndModifySelection();
    virtual void moveWordBackward();
    virtual void moveWordBackwardAndModifySelection();
    virtual void moveToBeginningOfLine();
    virtual void moveToBeginningOfLineAndModifySelection();
    virtual void moveToLeftEndOfLine();
    virtual void moveToLeftEndOfLineAndModifySelection();
    virtual void moveToEndOfLine();
    virtual void moveToEndOfLineAndModifySelection();
    virtual void moveToRightEndOfLine();
    virtual void moveToRightEndOfLineAndModifySelection();
    virtual void moveParagraphForwardAndModifySelection();
    virtual void moveParagraphBackwardAndModifySelection();
    virtual void moveToBeginningOfParagraph();
    virtual void moveToBeginningOfParagraphAndModifySelection();
    virtual void moveToEndOfParagraph();
    virtual void moveToEndOfParagraphAndModifySelection();
    virtual void moveToBeginningOfDocument();
    virtual void moveToBeginningOfDocumentAndModifySelection();
    virtual void moveToEndOfDocument();
    virtual void moveToEndOfDocumentAndModifySelection();

    // Scrolling commands: they leave the selection where it is.
    virtual void pageDown();
    virtual void pageUp();
    virtual void pageDownAndModifySelection();
    virtual void pageUpAndModifySelection();
    virtual void scrollPageDown();
    virtual void scrollPageUp();
    virtual void scrollToBeginningOfDocument();
    virtual void scrollToEndOfDocument();
    virtual void centerSelectionInVisibleArea();
    /// Scrolls so that the point (view coordinates) is at the top left of what shows.
    virtual void scrollPoint(QPointF point);
    /// Scrolls the range's frame into view; false when it has no frame.
    bool scrollToVisible(const textkit::TextRange &range,
                         textkit::TextSegmentType type = textkit::TextSegmentType::Standard);

    // Pasteboard commands, built on the primitives below.
    virtual void copy();
    virtual void cut();
    virtual void paste();
    virtual void pasteAsPlainText();
    virtual void pasteAsRichText();

    // ==== The pasteboard and drag and drop ===================================================
    // Definitions: +Pasteboard.cpp, +DragAndDrop.cpp.

    /// The MIME types of the editor's pasteboard families: plain text and RTF.
    static QString plainTextPasteboardType() { return QStringLiteral("text/plain"); }
    static QString richTextPasteboardType() { return QStringLiteral("text/rtf"); }
    /// The types written: plain text, then RTF.
    static QStringList writablePasteboardTypes();
    /// The types read: those written, and the names other programs give RTF
    /// ("application/rtf", "text/richtext").
    static QStringList readablePasteboardTypes();
    static bool isPlainTextPasteboardType(const QString &type);
    static bool isRichTextPasteboardType(const QString &type);

    /// Writes the selected text (carets left out, pieces joined by line feeds, attachments that
    /// hold text files as their text) in the types given, in order; true when at least one type
    /// was written. With no type or no selected text it fails and leaves the pasteboard as it
    /// was; otherwise the pasteboard is cleared first, even when no type can be written.
    virtual bool writeSelectionToPasteboard(platform::ui::Clipboard &pasteboard,
                                            const QStringList &types);
    bool writeSelectionToPasteboard(QMimeData &pasteboard, const QStringList &types);
    /// Replaces every selection range (carets included) with the pasteboard's text of the type's
    /// family, as one undo step: plain text in the typing attributes, RTF with its own. False,
    /// changing nothing, when the view is not editable, the pasteboard holds no such text, there
    /// is no selection to replace, or the delegate or a plugin refuses the change.
    virtual bool readSelectionFromPasteboard(platform::ui::Clipboard &pasteboard,
                                             const QString &type);
    bool readSelectionFromPasteboard(const QMimeData &pasteboard, const QString &type);
    /// Whether the pasteboard offers text of the type's family.
    virtual bool pasteboardCanRead(platform::ui::Clipboard &pasteboard, const QString &type) const;
    static bool pasteboardCanRead(const QMimeData *pasteboard, const QString &type);
    /// Whether the view can send its selected text as @p sendType and take text back as
    /// @p returnType (an absent type asks nothing of that direction): the view when it can do
    /// both, else what the nearest enclosing editor view answers, else nullptr.
    QObject *validRequestor(const std::optional<QString> &sendType,
                            const std::optional<QString> &returnType);

    /// The ranges of the drag of selected text under way (every range of every selection when
    /// it began); none when this view is not dragging. A drop on the view while they are set
    /// moves them.
    const std::optional<QList<textkit::TextRange>> &originalDragSelections() const
    {
        return m_originalDragSelections;
    }
    /// Drags the selected text from the press at @p viewportPosition, as a copy out of the
    /// program and a move within this view, and returns when the drag is over; false when no
    /// text is selected.
    bool dragSelectedText(QPointF viewportPosition);
    /// Forgets the dragged ranges.
    void cleanUpAfterDragOperation() { m_originalDragSelections.reset(); }

    // Deletion commands. Each deletes at every selection as one undo step; the kill commands
    // put what they delete in the kill ring, where consecutive kills of one kind accumulate.
    /// Deletes the selected text (no kill ring). Named `delete:` as a selector.
    virtual void del();
    virtual void deleteForward();
    virtual void deleteBackward();
    virtual void deleteBackwardByDecomposingPreviousCharacter();
    virtual void deleteWordForward();
    virtual void deleteWordBackward();
    virtual void deleteToBeginningOfLine();
    virtual void deleteToEndOfLine();
    virtual void deleteToBeginningOfParagraph();
    virtual void deleteToEndOfParagraph();
    /// Sets the mark at the last caret (or selection start), for `deleteToMark()`.
    virtual void setMark();
    /// Kills the text between the mark and the last selection.
    virtual void deleteToMark();
    /// Where the mark is; none before `setMark()`. Edits move it like a caret.
    std::optional<textkit::TextLocation> mark() const { return m_mark; }
    virtual void yank();

    // Case commands: the word around the last selection, with the delegate's consent.
    virtual void capitalizeWord();
    virtual void lowercaseWord();
    virtual void uppercaseWord();

    // Undo.
    virtual void undo();
    virtual void redo();

    // Speech.
    virtual void startSpeaking();
    virtual void stopSpeaking();
    /// The synthesizer, made on first use (the desktop's engine, which may be missing).
    EdSpeechSynthesizer &speechSynthesizer();
    void setSpeechSynthesizer(std::unique_ptr<EdSpeechSynthesizer> synthesizer);

    // Fonts and colour.
    /// Converts the fonts of the selected text, run by run, and the typing font at carets.
    /// Nothing unless editable, using the font panel, and sent by a font manager.
    virtual void changeFont(EdFontManager *sender);
    /// The parts of the font panel offered: face, size and collection.
    int validModesForFontPanel() const { return 7; }
    /// Underlines the selected text, or removes underlining when the first range starts in it.
    virtual void underline();
    /// Colours the selected text, or the text about to be typed when a selection is a caret.
    virtual void changeColor(const QColor &color);
    /// Shows the font panel for this view.
    void orderFrontFontPanel();
    /// Shows the colour panel for this view.
    void orderFrontColorPanel();

    // Menus.
    /// Whether the item's command is enabled now; also titles Undo and Redo and checks the
    /// spelling toggles. An item's command is its selector (see `setCommandSelector()`).
    virtual bool validateUserInterfaceItem(QAction *item);
    bool validateMenuItem(QAction *item) { return validateUserInterfaceItem(item); }
    /// The same for a selector alone.
    bool validateCommand(const QString &selector);
    static QString commandSelector(const QAction *item);
    static void setCommandSelector(QAction *item, const QString &selector);
    /// The view's own menu, copied into every context menu; by default `defaultMenu()`.
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }
    /// The context menu for the event: the spelling section, the view's own items, the
    /// editing submenus, then what the delegate and the plugins add, ending with a separator.
    /// The caller owns it; nullptr shows none.
    virtual QMenu *menuForEvent(QContextMenuEvent *event);
    /// The spelling section of the context menu for the character at @p location: the checking
    /// controller's guesses, "Ignore Spelling" and "Learn Spelling" for a misspelled word there,
    /// or why spelling is not checked. The caller owns it; none when there is nothing to offer.
    virtual QMenu *textCheckingMenu(textkit::TextLocation location);

    /// The selections at the start of the mouse drag under way, or none.
    const std::optional<QList<textkit::TextSelection>> &mouseDraggingSelectionAnchors() const
    {
        return m_mouseDraggingSelectionAnchors;
    }

Q_SIGNALS:
    void textWillChangeNotification(const editor::EdNotification &notification);
    void textDidChangeNotification(const editor::EdNotification &notification);
    void didChangeSelectionNotification(const editor::EdNotification &notification);
    void textDidBeginEditingNotification(const editor::EdNotification &notification);
    void textDidEndEditingNotification(const editor::EdNotification &notification);
    /// Emitted by `didChangeCharacters()` after the change observers, once per change.
    void charactersDidChange(const editor::EdTextChange &change);

protected:
    // textkit delegates.
    textkit::TextLayoutFragmentPtr
    textLayoutFragment(textkit::TextLayoutManager &manager, textkit::TextLocation location,
                       const std::shared_ptr<textkit::TextParagraph> &element) override;
    QRectF viewportBounds(textkit::TextViewportLayoutController &controller) override;
    void willLayout(textkit::TextViewportLayoutController &controller) override;
    void configureRenderingSurface(textkit::TextViewportLayoutController &controller,
                                   const textkit::TextLayoutFragmentPtr &fragment) override;
    void didLayout(textkit::TextViewportLayoutController &controller) override;

    // Qt hooks.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool viewportEvent(QEvent *event) override;

    virtual void selectionDidChange();

    // ---- Keyboard, input methods and mouse: the Qt hooks --------------------------------------
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    /// A left press with its click count (1 caret, 2 word, 3 paragraph).
    virtual void mouseDown(QMouseEvent *event, int clickCount);
    virtual void mouseDragged(QMouseEvent *event);
    /// A right press: with no selected text, the caret goes to the click and selects the word.
    virtual void rightMouseDown(QMouseEvent *event);

    /**
     * The one point every change of the characters passes, whoever made it: typing, deletion,
     * paste, undo and redo, the find bar, input methods, setting the whole text. The replacement
     * core calls it once per replaced range, after the delegate, the plugins and the did-change
     * notification have been told and before the undo step is registered; the text is already
     * the new text and the selections have followed the edit.
     *
     * The default tells the change observers, in the order they were added, then emits
     * `charactersDidChange()`. An override calls the base. Attribute-only edits do not pass here.
     * A listener may edit the view: that edit comes back here as a change of its own.
     */
    virtual void didChangeCharacters(const EdTextChange &change);
    void setUpTextLayoutManager(textkit::TextLayoutManager *manager);

private:
    friend class EdTextChangeObserver;
    void setUpAsScrollableTextView(const QRect &frame);
    void anchorToBottom(textkit::TextViewportLayoutController &controller,
                        const textkit::TextRange &tail);
    /// Clears the flags of a viewport pass, on every way out of `didLayout()`.
    void endViewportPass();
    /// Scrolls the least that shows the range (a caret as drawn), with some room beside it.
    void showRange(const textkit::TextRange &range);
    void updateScrollBars();
    void updateCursor();
    void layoutManagerChanged();
    void
    editAttributes(const textkit::TextRange &range, bool updateLayout,
                   const std::function<void(textkit::TextStorage &, textkit::CharRange)> &edit);
    void followPaletteTextColor();
    /// The whole-text font write: default typing attributes, the text, the layout manager.
    void applyFont(const QFont &font);
    /// Gives the widget the font without taking the widget's font back in.
    void setWidgetFont(const QFont &font);
    /// Sets a sizing flag of the container; a change resets the container size and asks for layout.
    void setContainerFlag(bool (textkit::TextContainer::*get)() const,
                          void (textkit::TextContainer::*set)(bool), bool on);
    void updateCursorAt(QPointF viewportPosition);
    /// The cursor over the text at @p viewportPosition: a run's own cursor, the pointing hand
    /// over a link, else the I-beam.
    QCursor cursorAt(QPointF viewportPosition) const;
    void layoutAttachmentViews();
    void prepareContentInVisibleRect();
    std::optional<QRectF> lineHighlightRectForCaret(textkit::TextLocation location);
    std::optional<QRectF> caretRectForLocation(textkit::TextLocation location);
    bool documentEndsWithLineBreak() const;
    textkit::Attributes mergedTypingAttributes() const;
    void registerUndo(const textkit::TextRange &newRange, const textkit::AttributedString &oldText,
                      const textkit::TextRange &oldRange);
    /// Joins an edit to the open typing or deletion step, or closes that step so that the edit
    /// is one of its own. @p edits are the replaced ranges, in the text before the edit, each
    /// with the length of its new text.
    void coalesceOrBreakUndo(QList<std::pair<textkit::TextRange, qsizetype>> edits,
                             bool allowsTypingCoalescing);
    void removeOwnUndoActions();
    EdInsertionPointIndicator *makeInsertionPointIndicator(const QRectF &frame);
    static EdColor defaultInsertionPointColor();

    static AccessibilityAnnouncer s_accessibilityAnnouncer;
    std::vector<Plugin> m_plugins;
    bool m_settingUpPlugins = false;
    EdInvalidating<bool> m_isEditable{
        true, {EdInvalidation::InsertionPoint, EdInvalidation::CursorRects}};
    EdInvalidating<bool> m_isSelectable{
        true, {EdInvalidation::InsertionPoint, EdInvalidation::CursorRects}};
    EdInvalidating<bool> m_isFirstResponder{
        false, {EdInvalidation::InsertionPoint, EdInvalidation::CursorRects}};
    EdInvalidating<EdColor> m_insertionPointColor{
        defaultInsertionPointColor(), {EdInvalidation::Display, EdInvalidation::InsertionPoint}};
    textkit::Attributes m_defaultTypingAttributes;
    textkit::Attributes m_typingAttributes;
    QStringList m_allowedTypingAttributes;
    EdInvalidating<bool> m_highlightSelectedLine{false, {EdInvalidation::LayoutViewport}};
    EdInvalidating<bool> m_showsLineNumbers{false, {EdInvalidation::Layout}};
    EdInvalidating<EdColor> m_selectedLineHighlightColor{
        EdColor::selectedTextBackgroundColor().withAlphaComponent(0.25), {EdInvalidation::Display}};
    EdInvalidating<std::optional<EdColor>> m_backgroundColor{std::nullopt,
                                                             {EdInvalidation::Display}};
    bool m_allowsUndo = true;
    bool m_allowsDocumentBackgroundColorChange = true;
    QString m_contentType;
    textkit::Attributes m_markedTextAttributes{{textkit::Attr::UnderlineStyle, 1}};
    bool m_usesFontPanel = true;
    bool m_isContinuousSpellCheckingEnabled = false;
    bool m_isGrammarCheckingEnabled = false;
    // Text checking (EdTextView+TextChecking.cpp). The automatic switches are stored on first
    // read or write.
    mutable std::optional<bool> m_isAutomaticTextCompletionEnabled;
    mutable std::optional<bool> m_isAutomaticSpellingCorrectionEnabled;
    mutable std::optional<bool> m_isAutomaticTextReplacementEnabled;
    mutable std::optional<bool> m_isAutomaticQuoteSubstitutionEnabled;
    spelling::TextCheckingController *m_textCheckingController = nullptr;
    /// Tells text checking of every change of the characters.
    struct TextCheckingHook final : EdTextChangeObserver
    {
        void textViewDidChangeCharacters(EdTextView &view, const EdTextChange &change) override;
    };
    TextCheckingHook m_textCheckingHook;
    /// Makes the checking controller and hooks it to the changes of the text.
    void setUpTextChecking();
    /// Where the continuous checking switch or editability changed.
    void textCheckingSettingsDidChange();
    /// After a layout pass or a scroll: what shows is checked at the next pause.
    void textCheckingVisibleTextMayHaveChanged();
    bool m_shouldDimissCompletionOnSelectionChange = true;
    QList<EdTextChangeObserver *> m_textChangeObservers;
    ed::CoalescingUndoManager *m_undoManager = nullptr;
    YankingManager m_yankingManager{YankingManager::storedRingSize()};
    bool m_processingKeyEvent = false;
    EdTextViewDelegateProxy m_delegateProxy;
    QPointer<textkit::TextLayoutManager> m_layoutManager;
    QPointer<textkit::TextContentStorage> m_contentManager;
    EdContentView *m_contentView = nullptr;
    EdContentViewportView *m_contentViewportView = nullptr;
    EdSelectionView *m_selectionView = nullptr;
    struct CachedFragmentView
    {
        std::weak_ptr<textkit::TextLayoutFragment> fragment;
        QPointer<EdTextLayoutFragmentView> view;
    };
    std::unordered_map<const textkit::TextLayoutFragment *, CachedFragmentView> m_fragmentViewMap;
    QList<EdLayer *> m_detachedFragmentViews;
    /// Attachment views of fragments that went in the last pass, for the new fragments to take.
    QList<EdTextAttachmentViewProvider> m_orphanAttachmentViews;
    EdInvalidating<bool> m_showsInvisibleCharacters{
        false, {EdInvalidation::Display, EdInvalidation::LayoutViewport}};
    QColor m_paletteTextColor;
    bool m_settingWidgetFont = false;
    /*
     * The layout flags, and the rule that ties them: a pass never asks for itself, it owes at
     * most one more, and every pass ends with the view's size matching what it laid out.
     *
     * - `m_needsLayout`: a layout pass (`layout()`: the viewport pass, then the scroll to the
     *   selection or to the range kept in view) is owed. `setNeedsLayout()` sets it and, unless
     *   `m_layoutPosted` says a call is already queued, queues one `layoutIfNeeded()`; so any
     *   number of requests before the event loop turns make one pass. `layoutIfNeeded()`
     *   clears it before running the pass; painting runs it first, and again (a few rounds at
     *   most) while laying out what shows exactly makes it owed anew.
     * - `m_inLayout`: `layout()` is running; `layoutIfNeeded()` does nothing meanwhile, so a
     *   request made during the pass is served by the queued call, after it.
     * - `m_inViewportPass`: from `willLayout()` to `endViewportPass()`, which every way out of
     *   `didLayout()` goes through. What the pass itself causes is not a reason for another
     *   pass: a change reported by the layout manager (estimates turning exact, the container
     *   taking the view's width) only sets `m_layoutChangedDuringPass`, and `didLayout()` takes
     *   it in by sizing the view again; a scroll made by the pass (anchoring, `m_wasAtBottom`)
     *   asks for the one next pass, which lays out what shows after the scroll.
     * - `m_wasAtBottom`: read in `willLayout()` (the reader was at the end of a scrolled
     *   document), used by `didLayout()`.
     * - `m_needsScrollToSelection`: set by every change of the text, consumed by `layout()`
     *   after the viewport pass, set or not.
     * - `m_rangeKeptInView`: the range last scrolled into view. It stays in view while the view
     *   settles: a pass that changed the view's size (`m_frameSizeBeforePass` against the size
     *   at its end) asks for the next one, whose `layout()` shows the range again. A scroll that
     *   is neither the pass's nor the view's own (`m_scrollingItself`), a change of the
     *   selection or of the text drop it.
     */
    bool m_needsLayout = false;
    bool m_layoutPosted = false;
    bool m_inLayout = false;
    bool m_inViewportPass = false;
    bool m_layoutChangedDuringPass = false;
    bool m_wasAtBottom = false;
    bool m_needsScrollToSelection = false;
    QSizeF m_frameSizeBeforePass;
    std::optional<textkit::TextRange> m_rangeKeptInView;
    bool m_scrollingItself = false;
    QSizeF m_frameSize;
    QList<QMetaObject::Connection> m_layoutManagerConnections;

    // ---- Line-number gutter (EdTextView+Gutter.cpp) ------------------------------------------
    void layoutGutterLineNumbers();
    /// Gives the gutter the width the document's largest line number needs; true when it
    /// changed.
    bool updateGutterWidth();
    /// Takes the view's colours into the gutter.
    void updateGutterColors();
    QPointer<EdGutterView> m_gutterView;
    // ---- End of the line-number gutter -------------------------------------------------------

    // ---- Find and replace (EdTextView+Find.cpp) ----------------------------------------------
    void setUpFindActions();
    /// Rebuilds the highlights of the matches that show.
    void updateFindHighlights();
    EdTextFinder *m_textFinder = nullptr;
    QPointer<EdFindBar> m_findBarView;
    EdLayer *m_findHighlightView = nullptr;
    QList<QAction *> m_findActions;
    // ---- End of find and replace -------------------------------------------------------------

    // ---- Completion (EdTextView+Completion.cpp) ----------------------------------------------
    bool performSyncCompletion();
    void startAsyncCompletion();
    /// Shows @p items under the caret with frame @p caret.
    void showCompletion(const EdCompletionItems &items, const QRectF &caret);
    /// The caret the popup belongs to: the first one, and its frame.
    std::optional<std::pair<textkit::TextLocation, QRectF>> completionCaret();
    QPointer<EdCompletionWindowController> m_completionWindowController;
    /// Forwards the popup's reports to the view (the view itself stays free of the interface).
    std::shared_ptr<EdCompletionWindowDelegate> m_completionDelegate;
    /// Counts requests: an answer for an older one than the last is dropped.
    quint64 m_completionRequest = 0;
    // ---- End of completion -------------------------------------------------------------------

    // ---- Accessibility (EdTextViewAccessibilityEvents.cpp) -------------------------------------
    // The events that tell assistive technology of each change of the text, the caret and the
    // selection; made by the constructor, which also installs the view's accessible interface.
    friend class EdTextViewAccessibilityEvents;
    std::unique_ptr<EdTextViewAccessibilityEvents> m_accessibilityEvents;

    // ---- Keyboard, input methods, mouse and the editing commands ------------------------------
    using Command = void (EdTextView::*)();
    static const QHash<QString, Command> &commandTable();
    /// Moves every selection; drops those the navigation has no answer for, merges those that
    /// meet, and asks for the scroll to the selection.
    void moveSelections(textkit::TextSelectionNavigation::Direction direction,
                        textkit::TextSelectionNavigation::Destination destination, bool extending,
                        bool confined);
    void selectEnclosingTextSelection(textkit::TextSelection::Granularity granularity);
    /// Deletes what the navigation finds for every selection (merged, one undo step), asking
    /// consent first; returns the deleted text, none when nothing was deleted. The kill ring
    /// records @p kill before the edit, and the edit does not reset it.
    std::optional<QString> deleteText(textkit::TextSelectionNavigation::Direction direction,
                                      textkit::TextSelectionNavigation::Destination destination,
                                      bool allowsDecomposition,
                                      std::optional<YankingManager::DeleteAction> kill);
    /// Replaces each range with its own text (last first) as one undo step.
    void
    replaceEach(const QList<std::pair<textkit::TextRange, textkit::AttributedString>> &replacements,
                bool allowsTypingCoalescing);
    void changeCaseOfWord(const std::function<QString(const QString &)> &convert);
    /// The replacement core with undo registration suspended (marked text leaves no step).
    void replaceWithoutUndo(const textkit::TextRange &range,
                            const textkit::AttributedString &string);
    /// Forgets the composition without touching the text (which a change has replaced), and
    /// tells the input method to drop its own.
    void abandonComposition();
    /// Moves the composition with an edit made elsewhere; an edit that reaches into it ends it.
    void compositionFollowChange(const EdTextChange &change);
    /// What the input method sees of the text: the caret's paragraph within reach of the caret,
    /// without the composition. Every offset the view answers and takes counts from `start`,
    /// as Qt's editors count from the start of the caret's block.
    struct SurroundingText
    {
        QString text;
        /// Where the text starts in the document.
        qsizetype start = 0;
        /// The caret (the selection's moving end) and the anchor, in the text.
        qsizetype cursor = 0;
        qsizetype anchor = 0;
        /// The same two in the document.
        qsizetype caretOffset = 0;
        qsizetype anchorOffset = 0;
    };
    SurroundingText surroundingText() const;
    /// An input method's commit that replaces text: as Qt's editors take it, the selection
    /// goes, and the replaced range counts from the caret it leaves.
    void commitReplacing(const QString &commit, qsizetype from, qsizetype length);
    /// An input method's selection, counted from `from`, the start of the surrounding text the
    /// input method was given; a negative length puts the caret before the anchor.
    void selectForInputMethod(qsizetype from, qsizetype start, qsizetype length);
    /// Runs the selection refresh after a mouse selection change.
    void refreshAfterMouseSelection();
    /// Hit-tests a point (container coordinates) and, when it yields selections, selects them.
    void hitTestSelections(QPointF point, textkit::TextLocation containerLocation,
                           const QList<textkit::TextSelection> &anchors,
                           textkit::TextSelectionNavigation::Modifiers modifiers, bool selecting);
    /// A viewport position in container coordinates.
    QPointF containerPoint(QPointF viewportPosition) const;
    /// Opens or hands to the delegate a link or attachment under the point; true when the click
    /// was one of those.
    bool clickedOnLinkOrAttachment(QPointF point);
    /// The character under the point (container coordinates), if any.
    std::optional<qsizetype> characterIndexAt(QPointF point) const;
    void autoscrollTick();
    void stopAutoscroll();
    /// Tells the input method what changed (the caret, the surrounding text); only with focus.
    void updateInputMethod();
    /// Fills the context menu's actions: validation, and the command each one sends.
    void connectMenuCommands(QMenu *menu);
    void addEditingSubmenus(QMenu *menu);
    /// The "Spelling" submenu of the context menu (EdTextView+TextChecking.cpp).
    void addSpellingSubmenu(QMenu *menu);

    EdKeyBindings m_keyBindings = EdKeyBindings::standard();
    std::optional<ed::EdMarkedText> m_markedText;
    /// While the composition's own characters are replaced: the change is the composition's.
    bool m_editingMarkedText = false;
    std::optional<textkit::TextLocation> m_mark;
    /// While a kill command's own edit runs: that edit leaves the kill ring's last action.
    bool m_killing = false;
    /// While the deletion commands edit: their steps join deletions, not typing.
    bool m_deleting = false;
    /// While an edit of several ranges replaces them one by one: it has decided its undo step.
    bool m_coalescingDecided = false;
    std::optional<QList<textkit::TextSelection>> m_mouseDraggingSelectionAnchors;
    QPointF m_lastDragPosition;
    Qt::KeyboardModifiers m_lastDragModifiers;
    QTimer *m_autoscrollTimer = nullptr;
    // Click counting: a press within the double-click interval and distance of the last one
    // counts on.
    int m_clickCount = 0;
    quint64 m_lastClickTime = 0;
    QPointF m_lastClickPosition;
    std::unique_ptr<EdSpeechSynthesizer> m_speechSynthesizer;
    QPointer<QMenu> m_menu;

    // ---- The pasteboard and drag and drop -----------------------------------------------------
    /// The selected text as it goes to a pasteboard; none when no text is selected.
    std::optional<textkit::AttributedString> pasteboardText() const;
    /// Clears @p pasteboard and writes @p text in each type; true when one was written.
    static bool writeToPasteboard(QMimeData &pasteboard, const textkit::AttributedString &text,
                                  const QStringList &types);
    /// Whether the container point lies on a character of the selected text.
    bool selectedTextContains(QPointF point) const;
    /// The picture of the dragged range that shows, with the press point in it; none when none
    /// of it shows.
    std::optional<std::pair<QImage, QPoint>> dragImage(const textkit::TextRange &range,
                                                       QPointF pressPoint) const;
    /// Whether the drag is this view's own drag of selected text.
    bool isOwnDrag(const QDropEvent *event) const;
    /// Whether the view takes the drag at all, and with which action.
    bool acceptsDrag(const QDropEvent *event) const;
    Qt::DropAction dropAction(const QDropEvent *event) const;
    /// Puts the caret under the pointer (a viewport position), when the view is selectable.
    void followDragPointer(QPointF viewportPosition);
    /// Moves the dragged ranges to the caret; false, changing nothing, when it cannot.
    bool moveDraggedText(const QList<textkit::TextRange> &ranges);
    /// Puts back the selections from before the drag came over the view.
    void restoreSelectionsBeforeDrag();
    /// Mouse hooks: a press on selected text waits to see whether it becomes a drag.
    bool pressMayStartDrag(QMouseEvent *event);
    bool mouseMovedWhilePressMayStartDrag(QMouseEvent *event);
    bool releasedPressThatMayStartDrag(QMouseEvent *event);

    std::optional<QList<textkit::TextRange>> m_originalDragSelections;
    /// The data of this view's drag while it runs; compared, never read.
    const QMimeData *m_ownDragData = nullptr;
    std::optional<QList<textkit::TextSelection>> m_selectionsBeforeDrag;
    std::optional<QPointF> m_dragPressPosition;
    bool m_replayingPress = false;
};

} // namespace editor
