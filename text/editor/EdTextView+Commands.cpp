// The pasteboard commands, menu validation, undo and redo, speech, fonts, underline and colour.

#include "text/editor/EdTextView.h"

#include "text/editor/EdFontManager.h"
#include "text/editor/EdRangeMerging.h"

#include "platform/foundation/UndoManager.h"
#include "platform/ui/Clipboard.h"
#include "text/common/LayoutLookups.h"
#include "text/common/SelectionText.h"

#include <QAction>

namespace editor {

using namespace textkit;

namespace {

// Carries out the menu commands on the current selection and decides which of them are enabled. A
// QAction carries its command name in a dynamic property under this key; validateUserInterfaceItem
// reads it, asks validateCommand, and refreshes the undo titles and check marks. Pasteboard
// commands go through the view's pasteboard reading and writing, while font, underline and colour
// commands change attributes over the selected ranges, or the typing attributes at a caret. Undo
// and redo first end any composition, and the speech synthesizer is made on first need.
const char *const kSelectorProperty = "edCommandSelector";

/// The non-empty ranges of every selection, in selection order.
QList<TextRange> selectedTextRanges(const TextLayoutManager &manager)
{
    QList<TextRange> ranges;
    for (const TextSelection &s : manager.textSelections()) {
        for (const TextRange &r : s.textRanges()) {
            // Carets are dropped, so callers read an empty list as nothing being selected.
            if (!r.isEmpty())
                ranges.append(r);
        }
    }
    return ranges;
}

} // namespace

// ---- The pasteboard commands ----------------------------------------------------------------

void EdTextView::copy()
{
    writeSelectionToPasteboard(platform::ui::Clipboard::current(),
                               {richTextPasteboardType(), plainTextPasteboardType()});
}

void EdTextView::cut()
{
    if (!isEditable())
        return;
    // The copy has to come first, since del() takes away the text it reads.
    copy();
    del();
}

void EdTextView::paste()
{
    if (!isEditable())
        return;
    // Rich text first; damaged RTF gives way to the plain text offered beside it.
    platform::ui::Clipboard &pasteboard = platform::ui::Clipboard::current();
    // Being offered rich text is not enough: when reading it fails, control falls through to the
    // plain text below.
    if (pasteboardCanRead(pasteboard, richTextPasteboardType()) &&
        readSelectionFromPasteboard(pasteboard, richTextPasteboardType()))
        return;
    if (pasteboardCanRead(pasteboard, plainTextPasteboardType()))
        readSelectionFromPasteboard(pasteboard, plainTextPasteboardType());
}

void EdTextView::pasteAsPlainText()
{
    // Reads the plain type alone, with no attempt at the rich one, so formatting on the pasteboard
    // is not brought in.
    if (isEditable())
        readSelectionFromPasteboard(platform::ui::Clipboard::current(), plainTextPasteboardType());
}

void EdTextView::pasteAsRichText()
{
    // Unlike paste(), this does not fall back to plain text when the rich text cannot be read.
    if (isEditable())
        readSelectionFromPasteboard(platform::ui::Clipboard::current(), richTextPasteboardType());
}

// ---- Validation --------------------------------------------------------------------------------

QString EdTextView::commandSelector(const QAction *item)
{
    // An action that was given no selector also yields an empty string, which validateCommand()
    // treats as enabled.
    return item ? item->property(kSelectorProperty).toString() : QString();
}

void EdTextView::setCommandSelector(QAction *item, const QString &selector)
{
    if (item)
        item->setProperty(kSelectorProperty, selector);
}

// The test for editing commands comes before the specific ones, so the branches below need not
// repeat it for them. A selector that no branch knows is enabled.
bool EdTextView::validateCommand(const QString &selector)
{
    if (selector.isEmpty())
        return true;
    // A view that cannot be edited cannot be changed by any command.
    if (isEditingCommand(selector) && !isEditable())
        return false;
    const bool documentEmpty = documentRange().isEmpty();
    static const QSet<QString> needSelectedText = {QStringLiteral("copy:"), QStringLiteral("cut:"),
                                                   QStringLiteral("delete:")};
    // A caret alone does not enable these: at least one selection must hold some text.
    if (needSelectedText.contains(selector))
        return !documentEmpty && !selectedTextRanges(*m_layoutManager).isEmpty();
    if (selector == QLatin1String("selectAll:"))
        return !documentEmpty;
    static const QSet<QString> pastes = {QStringLiteral("paste:"),
                                         QStringLiteral("pasteAsPlainText:"),
                                         QStringLiteral("pasteAsRichText:")};
    if (pastes.contains(selector)) {
        platform::ui::Clipboard &pasteboard = platform::ui::Clipboard::current();
        return pasteboardCanRead(pasteboard, plainTextPasteboardType()) ||
               pasteboardCanRead(pasteboard, richTextPasteboardType());
    }
    if (selector == QLatin1String("undo:")) {
        platform::UndoManager *undo = undoManager();
        // Undo may be allowed while no manager exists, so the pointer is tested before it is
        // asked.
        return allowsUndo() && undo && undo->canUndo();
    }
    if (selector == QLatin1String("redo:")) {
        platform::UndoManager *undo = undoManager();
        return allowsUndo() && undo && undo->canRedo();
    }
    // Looks at the member and not at speechSynthesizer(), which would create a synthesizer just to
    // report that nothing is being spoken.
    if (selector == QLatin1String("stopSpeaking:"))
        return m_speechSynthesizer && m_speechSynthesizer->isSpeaking();
    // Availability can only be asked of a real synthesizer, so this may create one; for an empty
    // document the first test spares that.
    if (selector == QLatin1String("startSpeaking:"))
        return !documentEmpty && speechSynthesizer().isAvailable();
    if (selector == QLatin1String("orderFrontFontPanel:"))
        return usesFontPanel();
    static const QSet<QString> checkingToggles = {
        QStringLiteral("toggleContinuousSpellChecking:"), QStringLiteral("toggleGrammarChecking:"),
        QStringLiteral("toggleAutomaticTextCompletion:"),
        QStringLiteral("toggleAutomaticSpellingCorrection:")};
    if (checkingToggles.contains(selector))
        return isEditable();
    return true;
}

// Returns the enabled state and leaves applying it to the caller. A null item is tolerated: its
// selector is empty, so no branch below touches the item and the result is true.
bool EdTextView::validateUserInterfaceItem(QAction *item)
{
    const QString selector = commandSelector(item);
    const bool enabled = validateCommand(selector);
    // The titles are refreshed even when the command is disabled, so the menu does not keep naming
    // an earlier action.
    if (platform::UndoManager *undo = undoManager()) {
        if (selector == QLatin1String("undo:"))
            item->setText(undo->undoMenuItemTitle());
        else if (selector == QLatin1String("redo:"))
            item->setText(undo->redoMenuItemTitle());
    }
    const auto check = [item](bool on) {
        // A check mark shows only on a checkable action, so one that was created plain is made
        // checkable here.
        item->setCheckable(true);
        item->setChecked(on);
    };
    if (selector == QLatin1String("toggleContinuousSpellChecking:"))
        check(isContinuousSpellCheckingEnabled());
    else if (selector == QLatin1String("toggleGrammarChecking:"))
        check(isGrammarCheckingEnabled());
    else if (selector == QLatin1String("toggleAutomaticTextCompletion:"))
        check(isAutomaticTextCompletionEnabled());
    else if (selector == QLatin1String("toggleAutomaticSpellingCorrection:"))
        check(isAutomaticSpellingCorrectionEnabled());
    return enabled;
}

// ---- Undo --------------------------------------------------------------------------------------

void EdTextView::undo()
{
    if (!allowsUndo())
        return;
    // A composition under way is no part of the text to undo.
    unmarkText();
    if (platform::UndoManager *manager = undoManager())
        manager->undo();
}

void EdTextView::redo()
{
    if (!allowsUndo())
        return;
    // As in undo(), the composition is ended before the text changes under it, and this happens
    // even if there is no manager.
    unmarkText();
    if (platform::UndoManager *manager = undoManager())
        manager->redo();
}

// ---- Speech ------------------------------------------------------------------------------------

EdSpeechSynthesizer &EdTextView::speechSynthesizer()
{
    // Created on first use and kept. The factory's result is dereferenced at once, so it must not
    // be null.
    if (!m_speechSynthesizer)
        m_speechSynthesizer = EdSpeechSynthesizer::makeSystemSynthesizer();
    return *m_speechSynthesizer;
}

void EdTextView::setSpeechSynthesizer(std::unique_ptr<EdSpeechSynthesizer> synthesizer)
{
    // Takes ownership and destroys the previous synthesizer. Passing null makes the next use
    // create the system one again.
    m_speechSynthesizer = std::move(synthesizer);
}

void EdTextView::startSpeaking()
{
    // Comes before the text is gathered, so earlier speech ends even if there turns out to be
    // nothing to say.
    stopSpeaking();
    // The selected text, pieces one per line; with nothing selected, the whole text.
    const QString text = selectedTextRanges(*m_layoutManager).isEmpty()
                             ? m_contentManager->string()
                             : ed::textSelectionsString(*m_layoutManager);
    if (text.isEmpty())
        return;
    speechSynthesizer().speak(text);
}

void EdTextView::stopSpeaking()
{
    // Leaves a synthesizer that was never made unmade, so stopping costs nothing in a view that
    // has not spoken.
    if (m_speechSynthesizer && m_speechSynthesizer->isSpeaking())
        m_speechSynthesizer->stopSpeaking();
}

// ---- Fonts, underline and colour ---------------------------------------------------------------

void EdTextView::changeFont(EdFontManager *sender)
{
    if (!isEditable() || !usesFontPanel() || !sender)
        return;
    // The typing font, when a selection is a caret.
    const Attributes typing = mergedTypingAttributes();
    const QVariant typingFont = typing.value(Attr::Font);
    // This part and the loop below are not alternatives: with a caret in one place and a word
    // selected in another, both the typing font and the word's font are converted.
    if (typingFont.userType() == QMetaType::QFont &&
        !ed::insertionPointLocations(*m_layoutManager).isEmpty()) {
        Attributes changed = typing;
        changed.insert(Attr::Font, sender->convertFont(typingFont.value<QFont>()));
        setTypingAttributes(changed);
    }
    // The selected text, run by run: each run's font is converted from its own.
    TextStorage &storage = m_contentManager->textStorage();
    for (const TextRange &range : selectedTextRanges(*m_layoutManager)) {
        // Runs are gathered first and changed afterwards, because adding attributes during the
        // enumeration would alter the runs being walked. New fonts move no characters, so the
        // gathered ranges still fit.
        QList<std::pair<CharRange, QFont>> runs;
        bool stop = false;
        storage.enumerateAttribute(Attr::Font, m_contentManager->charRange(range), false,
                                   [&](const QVariant &value, CharRange run) {
                                       if (!value.isValid())
                                           return true; // a run without a font keeps none
                                       if (value.userType() != QMetaType::QFont) {
                                           // A font value of another type ends the command, but
                                           // the runs before it are still converted. With runs A,
                                           // B and C where B holds such a value, A changes while C
                                           // and the later ranges keep their fonts.
                                           stop = true;
                                           return false;
                                       }
                                       runs.append({run, value.value<QFont>()});
                                       return true;
                                   });
        for (const auto &[run, font] : std::as_const(runs))
            addAttributes({{Attr::Font, sender->convertFont(font)}}, run, true);
        if (stop)
            return;
    }
}

void EdTextView::underline()
{
    if (!isEditable())
        return;
    const QList<TextRange> ranges = selectedTextRanges(*m_layoutManager);
    if (ranges.isEmpty())
        return;
    // The first range decides for all: underlined there, the underline goes everywhere.
    const QVariant first = m_contentManager->textStorage().attribute(
        Attr::UnderlineStyle, ranges.first().location.offset);
    // A missing style and a style of 0 both count as not underlined. If the first range is plain
    // and the second underlined, both end up with style 1; the other way round, both lose it.
    const bool underlined = first.isValid() && first.toInt() != 0;
    for (const TextRange &r : ranges) {
        if (underlined) {
            removeAttribute(Attr::UnderlineStyle, r, true);
            // The colour goes with the style, so that it does not reappear when the text is
            // underlined again.
            removeAttribute(Attr::UnderlineColor, r, true);
        } else {
            addAttributes({{Attr::UnderlineStyle, 1}}, r, true);
        }
    }
}

void EdTextView::changeColor(const QColor &color)
{
    // An invalid colour is ignored rather than used to clear the present one.
    if (!isEditable() || !color.isValid())
        return;
    // Unlike changeFont(), this is one or the other: when a caret and selected text exist
    // together, the typing colour changes and the selected text keeps its own.
    if (!ed::insertionPointLocations(*m_layoutManager).isEmpty()) {
        // A caret: the colour is for what is typed next.
        Attributes changed = mergedTypingAttributes();
        changed.insert(Attr::ForegroundColor, color);
        setTypingAttributes(changed);
        return;
    }
    for (const TextRange &r : selectedTextRanges(*m_layoutManager))
        addAttributes({{Attr::ForegroundColor, color}}, r, true);
}

void EdTextView::orderFrontFontPanel()
{
    // Without a font in the typing attributes, value<QFont>() gives a default-constructed QFont,
    // so the panel still gets one to start from.
    EdFontManager::shared().orderFrontFontPanel(
        this, mergedTypingAttributes().value(Attr::Font).value<QFont>());
}

void EdTextView::orderFrontColorPanel()
{
    EdFontManager::shared().orderFrontColorPanel(
        this, mergedTypingAttributes().value(Attr::ForegroundColor).value<QColor>());
}

} // namespace editor
