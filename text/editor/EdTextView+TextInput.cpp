// Keys and text input: the key map, what typing inserts, the insertion commands, and the
// dispatch of command selectors.

#include "text/editor/EdTextView.h"

#include "text/editor/EdRangeMerging.h"

#include <QKeyEvent>
#include <QScopedValueRollback>

namespace editor {

using namespace textkit;

// ---- Commands by selector ----------------------------------------------------------------------

const QHash<QString, EdTextView::Command> &EdTextView::commandTable()
{
    // Maps selector names to member functions, built once and shared by all views.
    // doCommandBySelector() looks commands up here, and a name has to match exactly, including its
    // trailing colon. "delete:" leads to del because delete is a C++ keyword. A new command that
    // alters the text must be added to isEditingCommand() as well; otherwise a read-only view
    // takes its key for one that merely selects or copies.
    static const QHash<QString, Command> table = {
        // Insertion.
        {QStringLiteral("insertNewline:"), &EdTextView::insertNewline},
        {QStringLiteral("insertLineBreak:"), &EdTextView::insertLineBreak},
        {QStringLiteral("insertParagraphSeparator:"), &EdTextView::insertParagraphSeparator},
        {QStringLiteral("insertTab:"), &EdTextView::insertTab},
        {QStringLiteral("insertBacktab:"), &EdTextView::insertBacktab},
        {QStringLiteral("insertNewlineIgnoringFieldEditor:"),
         &EdTextView::insertNewlineIgnoringFieldEditor},
        {QStringLiteral("insertTabIgnoringFieldEditor:"),
         &EdTextView::insertTabIgnoringFieldEditor},
        {QStringLiteral("complete:"), &EdTextView::complete},
        {QStringLiteral("cancelOperation:"), &EdTextView::cancelOperation},
        // Selection and movement.
        {QStringLiteral("selectAll:"), &EdTextView::selectAll},
        {QStringLiteral("selectLine:"), &EdTextView::selectLine},
        {QStringLiteral("selectWord:"), &EdTextView::selectWord},
        {QStringLiteral("selectParagraph:"), &EdTextView::selectParagraph},
        {QStringLiteral("moveLeft:"), &EdTextView::moveLeft},
        {QStringLiteral("moveLeftAndModifySelection:"), &EdTextView::moveLeftAndModifySelection},
        {QStringLiteral("moveRight:"), &EdTextView::moveRight},
        {QStringLiteral("moveRightAndModifySelection:"), &EdTextView::moveRightAndModifySelection},
        {QStringLiteral("moveUp:"), &EdTextView::moveUp},
        {QStringLiteral("moveUpAndModifySelection:"), &EdTextView::moveUpAndModifySelection},
        {QStringLiteral("moveDown:"), &EdTextView::moveDown},
        {QStringLiteral("moveDownAndModifySelection:"), &EdTextView::moveDownAndModifySelection},
        {QStringLiteral("moveForward:"), &EdTextView::moveForward},
        {QStringLiteral("moveForwardAndModifySelection:"),
         &EdTextView::moveForwardAndModifySelection},
        {QStringLiteral("moveBackward:"), &EdTextView::moveBackward},
        {QStringLiteral("moveBackwardAndModifySelection:"),
         &EdTextView::moveBackwardAndModifySelection},
        {QStringLiteral("moveWordLeft:"), &EdTextView::moveWordLeft},
        {QStringLiteral("moveWordLeftAndModifySelection:"),
         &EdTextView::moveWordLeftAndModifySelection},
        {QStringLiteral("moveWordRight:"), &EdTextView::moveWordRight},
        {QStringLiteral("moveWordRightAndModifySelection:"),
         &EdTextView::moveWordRightAndModifySelection},
        {QStringLiteral("moveWordForward:"), &EdTextView::moveWordForward},
        {QStringLiteral("moveWordForwardAndModifySelection:"),
         &EdTextView::moveWordForwardAndModifySelection},
        {QStringLiteral("moveWordBackward:"), &EdTextView::moveWordBackward},
        {QStringLiteral("moveWordBackwardAndModifySelection:"),
         &EdTextView::moveWordBackwardAndModifySelection},
        {QStringLiteral("moveToBeginningOfLine:"), &EdTextView::moveToBeginningOfLine},
        {QStringLiteral("moveToBeginningOfLineAndModifySelection:"),
         &EdTextView::moveToBeginningOfLineAndModifySelection},
        {QStringLiteral("moveToLeftEndOfLine:"), &EdTextView::moveToLeftEndOfLine},
        {QStringLiteral("moveToLeftEndOfLineAndModifySelection:"),
         &EdTextView::moveToLeftEndOfLineAndModifySelection},
        {QStringLiteral("moveToEndOfLine:"), &EdTextView::moveToEndOfLine},
        {QStringLiteral("moveToEndOfLineAndModifySelection:"),
         &EdTextView::moveToEndOfLineAndModifySelection},
        {QStringLiteral("moveToRightEndOfLine:"), &EdTextView::moveToRightEndOfLine},
        {QStringLiteral("moveToRightEndOfLineAndModifySelection:"),
         &EdTextView::moveToRightEndOfLineAndModifySelection},
        {QStringLiteral("moveParagraphForwardAndModifySelection:"),
         &EdTextView::moveParagraphForwardAndModifySelection},
        {QStringLiteral("moveParagraphBackwardAndModifySelection:"),
         &EdTextView::moveParagraphBackwardAndModifySelection},
        {QStringLiteral("moveToBeginningOfParagraph:"), &EdTextView::moveToBeginningOfParagraph},
        {QStringLiteral("moveToBeginningOfParagraphAndModifySelection:"),
         &EdTextView::moveToBeginningOfParagraphAndModifySelection},
        {QStringLiteral("moveToEndOfParagraph:"), &EdTextView::moveToEndOfParagraph},
        {QStringLiteral("moveToEndOfParagraphAndModifySelection:"),
         &EdTextView::moveToEndOfParagraphAndModifySelection},
        {QStringLiteral("moveToBeginningOfDocument:"), &EdTextView::moveToBeginningOfDocument},
        {QStringLiteral("moveToBeginningOfDocumentAndModifySelection:"),
         &EdTextView::moveToBeginningOfDocumentAndModifySelection},
        {QStringLiteral("moveToEndOfDocument:"), &EdTextView::moveToEndOfDocument},
        {QStringLiteral("moveToEndOfDocumentAndModifySelection:"),
         &EdTextView::moveToEndOfDocumentAndModifySelection},
        // Scrolling.
        {QStringLiteral("pageDown:"), &EdTextView::pageDown},
        {QStringLiteral("pageUp:"), &EdTextView::pageUp},
        {QStringLiteral("pageDownAndModifySelection:"), &EdTextView::pageDownAndModifySelection},
        {QStringLiteral("pageUpAndModifySelection:"), &EdTextView::pageUpAndModifySelection},
        {QStringLiteral("scrollPageDown:"), &EdTextView::scrollPageDown},
        {QStringLiteral("scrollPageUp:"), &EdTextView::scrollPageUp},
        {QStringLiteral("scrollToBeginningOfDocument:"), &EdTextView::scrollToBeginningOfDocument},
        {QStringLiteral("scrollToEndOfDocument:"), &EdTextView::scrollToEndOfDocument},
        {QStringLiteral("centerSelectionInVisibleArea:"),
         &EdTextView::centerSelectionInVisibleArea},
        // The pasteboard.
        {QStringLiteral("copy:"), &EdTextView::copy},
        {QStringLiteral("cut:"), &EdTextView::cut},
        {QStringLiteral("paste:"), &EdTextView::paste},
        {QStringLiteral("pasteAsPlainText:"), &EdTextView::pasteAsPlainText},
        {QStringLiteral("pasteAsRichText:"), &EdTextView::pasteAsRichText},
        // Deletion, the kill ring and case.
        {QStringLiteral("delete:"), &EdTextView::del},
        {QStringLiteral("deleteForward:"), &EdTextView::deleteForward},
        {QStringLiteral("deleteBackward:"), &EdTextView::deleteBackward},
        {QStringLiteral("deleteBackwardByDecomposingPreviousCharacter:"),
         &EdTextView::deleteBackwardByDecomposingPreviousCharacter},
        {QStringLiteral("deleteWordForward:"), &EdTextView::deleteWordForward},
        {QStringLiteral("deleteWordBackward:"), &EdTextView::deleteWordBackward},
        {QStringLiteral("deleteToBeginningOfLine:"), &EdTextView::deleteToBeginningOfLine},
        {QStringLiteral("deleteToEndOfLine:"), &EdTextView::deleteToEndOfLine},
        {QStringLiteral("deleteToBeginningOfParagraph:"),
         &EdTextView::deleteToBeginningOfParagraph},
        {QStringLiteral("deleteToEndOfParagraph:"), &EdTextView::deleteToEndOfParagraph},
        {QStringLiteral("setMark:"), &EdTextView::setMark},
        {QStringLiteral("deleteToMark:"), &EdTextView::deleteToMark},
        {QStringLiteral("yank:"), &EdTextView::yank},
        {QStringLiteral("capitalizeWord:"), &EdTextView::capitalizeWord},
        {QStringLiteral("lowercaseWord:"), &EdTextView::lowercaseWord},
        {QStringLiteral("uppercaseWord:"), &EdTextView::uppercaseWord},
        // Undo, speech, fonts and colour.
        {QStringLiteral("undo:"), &EdTextView::undo},
        {QStringLiteral("redo:"), &EdTextView::redo},
        {QStringLiteral("startSpeaking:"), &EdTextView::startSpeaking},
        {QStringLiteral("stopSpeaking:"), &EdTextView::stopSpeaking},
        {QStringLiteral("underline:"), &EdTextView::underline},
        {QStringLiteral("orderFrontFontPanel:"), &EdTextView::orderFrontFontPanel},
        {QStringLiteral("orderFrontColorPanel:"), &EdTextView::orderFrontColorPanel},
    };
    return table;
}

QStringList EdTextView::commandSelectors()
{
    // QHash gives its keys in no fixed order, so they are sorted to make the list the same on each
    // run.
    QStringList selectors = commandTable().keys();
    selectors.sort();
    return selectors;
}

// Decides which bound keys a selectable but read-only view leaves alone. event() and
// keyPressEvent() both ask it, so they agree on which keys such a view handles. A selector that is
// not listed counts as not editing, so an omission here lets the key through.
bool EdTextView::isEditingCommand(const QString &selector)
{
    // Besides commands that change characters, this holds those that make sense only in an
    // editable view, such as "complete:", "cancelOperation:" and the font and colour panels.
    // "copy:", "setMark:" and the speech commands are left out on purpose of the test: they do not
    // alter the text.
    static const QSet<QString> editing = {
        QStringLiteral("insertNewline:"),
        QStringLiteral("insertLineBreak:"),
        QStringLiteral("insertParagraphSeparator:"),
        QStringLiteral("insertTab:"),
        QStringLiteral("insertBacktab:"),
        QStringLiteral("insertNewlineIgnoringFieldEditor:"),
        QStringLiteral("insertTabIgnoringFieldEditor:"),
        QStringLiteral("complete:"),
        QStringLiteral("cancelOperation:"),
        QStringLiteral("cut:"),
        QStringLiteral("paste:"),
        QStringLiteral("pasteAsPlainText:"),
        QStringLiteral("pasteAsRichText:"),
        QStringLiteral("delete:"),
        QStringLiteral("deleteForward:"),
        QStringLiteral("deleteBackward:"),
        QStringLiteral("deleteBackwardByDecomposingPreviousCharacter:"),
        QStringLiteral("deleteWordForward:"),
        QStringLiteral("deleteWordBackward:"),
        QStringLiteral("deleteToBeginningOfLine:"),
        QStringLiteral("deleteToEndOfLine:"),
        QStringLiteral("deleteToBeginningOfParagraph:"),
        QStringLiteral("deleteToEndOfParagraph:"),
        QStringLiteral("deleteToMark:"),
        QStringLiteral("yank:"),
        QStringLiteral("capitalizeWord:"),
        QStringLiteral("lowercaseWord:"),
        QStringLiteral("uppercaseWord:"),
        QStringLiteral("undo:"),
        QStringLiteral("redo:"),
        QStringLiteral("underline:"),
        QStringLiteral("orderFrontFontPanel:"),
        QStringLiteral("orderFrontColorPanel:"),
    };
    return editing.contains(selector);
}

// Returns whether the selector is known, not whether it ran: a known command that
// validateCommand() refuses does nothing and still gives true. Only a name outside the table gives
// false.
bool EdTextView::doCommandBySelector(const QString &selector)
{
    const auto it = commandTable().constFind(selector);
    if (it == commandTable().constEnd())
        return false;
    if (validateCommand(selector))
        (this->*it.value())();
    return true;
}

// Swaps the whole key map at once; event() and keyPressEvent() use the new one from the next key
// on.
void EdTextView::setUsesEmacsKeyBindings(bool uses)
{
    m_keyBindings = uses ? EdKeyBindings::emacs() : EdKeyBindings::standard();
}

// ---- Keys --------------------------------------------------------------------------------------

bool EdTextView::event(QEvent *event)
{
    // Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes Qt deliver the key
    // as an ordinary KeyPress, which then reaches keyPressEvent().
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The editor's own keys are the editor's while it has the focus: a window shortcut on
        // the same key does not take them.
        auto *key = static_cast<QKeyEvent *>(event);
        const QString selector = m_keyBindings.selector(*key);
        // An editable view claims each bound key and each key that types text. A read-only one
        // claims bound keys only if it is selectable and the command does not edit: "copy:" is
        // claimed there, while "paste:" stays free for a window shortcut.
        const bool ours = !selector.isEmpty()
                              ? isEditable() || (isSelectable() && !isEditingCommand(selector))
                              : isEditable() && EdKeyBindings::insertsText(*key);
        if (ours) {
            event->accept();
            return true;
        }
        // A key that is not claimed goes on to the base class, and shortcuts keep their chance at
        // it.
        break;
    }
    case QEvent::KeyPress: {
        // Tab and Shift+Tab edit an editable view instead of moving the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // QWidget::event() uses Tab to move the focus before a key handler sees it, so the handler
        // is called directly from here. With Ctrl or Alt held the key takes the usual route, and a
        // read-only view still lets Tab move on.
        if (tab && isEditable() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::event(event);
}

// Runs the command bound to a key, or types the key's text if no command is bound. The binding is
// asked first, so a key that has both a command and a text does not also insert a character.
void EdTextView::keyPressEvent(QKeyEvent *event)
{
    const QString selector = m_keyBindings.selector(*event);
    if (!isEditable()) {
        // A view that cannot be edited keeps the keys that select and copy; every other key
        // goes on to whoever is next (the scroll area scrolls with the arrows and pages).
        if (!selector.isEmpty() && isSelectable() && !isEditingCommand(selector)) {
            // The result is not needed: the key counts as handled even if the command is refused
            // at the moment.
            doCommandBySelector(selector);
            event->accept();
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Stays raised for everything the key sets off, including the commands called below, and is
    // put back on leaving the method by any path.
    const QScopedValueRollback<bool> processing(m_processingKeyEvent, true);
    // The pointer hides while typing, until the mouse moves.
    if (viewport()->cursor().shape() != Qt::BlankCursor && viewport()->underMouse())
        viewport()->setCursor(Qt::BlankCursor);
    if (!selector.isEmpty()) {
        // The event is accepted whatever the command did, so a refused command's key does not
        // wander on to a parent widget.
        doCommandBySelector(selector);
        event->accept();
    } else if (EdKeyBindings::insertsText(*event)) {
        insertText(event->text());
        event->accept();
    } else {
        // Ignoring the event lets Qt offer the key to the parent widget.
        event->ignore();
    }
}

// ---- Insertion ---------------------------------------------------------------------------------

void EdTextView::insertText(const QString &string, const CharRange &replacementRange)
{
    // A plain string takes the typing attributes as they are once the composition is gone.
    unmarkText();
    // The attributes are read after unmarkText(), which may change what is around the caret. The
    // other overload calls unmarkText() again for callers that come to it directly.
    insertText(AttributedString(string, mergedTypingAttributes()), replacementRange);
}

// Both other overloads end up here. It works out the target ranges, asks about all of them and
// then replaces them in a single call, so text typed at several carets goes in together.
void EdTextView::insertText(const AttributedString &string, const CharRange &replacementRange)
{
    unmarkText();
    QList<TextRange> targets;
    if (replacementRange.location == CharRange::NotFound) {
        // Only the exact not-found range means "at the selections".
        if (replacementRange.length == 0) {
            // Takes the ranges of all selections, both carets and selected stretches; the
            // stretches are replaced by the text.
            for (const TextSelection &selection : m_layoutManager->textSelections())
                targets.append(selection.textRanges());
        }
    } else if (const std::optional<TextRange> r = m_contentManager->textRange(replacementRange)) {
        // A given range is the only target and the selections play no part. If it does not
        // convert, the target list stays empty and nothing is inserted, as with NotFound and a
        // length other than 0.
        targets.append(*r);
    }
    // Selections that overlap take the text once.
    targets = mergedRanges(targets, false);
    if (!targets.isEmpty()) {
        // All ranges are asked about before any is replaced. One refusal cancels the whole
        // insertion, so the text is never changed at some carets and not at others.
        for (const TextRange &r : std::as_const(targets)) {
            if (!shouldChangeText(r, string.string()))
                return;
        }
        replaceCharacters(targets, string, true);
    }
    // The insertion may have moved the caret, so the typing attributes are read again from the
    // text now before it. This is skipped after a refusal, which leaves nothing to update.
    updateTypingAttributes();
}

// The way in for typed keys and the insertion commands, and the place where they are stopped in a
// read-only view. The range {NotFound, 0} sends the text to the current selections.
void EdTextView::insertText(const QString &string)
{
    if (!isEditable())
        return;
    insertText(string, CharRange{CharRange::NotFound, 0});
}

void EdTextView::insertNewline()
{
    // Each new line is an undo step of its own, apart from the typing around it.
    breakUndoCoalescing();
    // The break before this line closes the typing so far and the one after it keeps later typing
    // out. Typing "ab", Return, "cd" therefore leaves the new line as a step between the two.
    insertText(QStringLiteral("\n"));
    breakUndoCoalescing();
}

void EdTextView::insertLineBreak()
{
    // Inserts the Unicode line separator instead of "\n", and without the undo breaks that
    // insertNewline() adds.
    insertText(QString(QChar(0x2028)));
}

void EdTextView::insertParagraphSeparator()
{
    // The Unicode paragraph separator, inserted like ordinary typed text.
    insertText(QString(QChar(0x2029)));
}

void EdTextView::insertTab()
{
    // Inserts a real tab character; it is not expanded to spaces here.
    insertText(QStringLiteral("\t"));
}

void EdTextView::insertBacktab()
{
    // Shift+Tab types no character (the back-tab control code would be an invisible character
    // in the text) and keeps the focus in the editor.
}

void EdTextView::insertNewlineIgnoringFieldEditor()
{
    // The same as a plain new line, undo breaks included: this view makes no difference between
    // the two commands.
    insertNewline();
}

void EdTextView::insertTabIgnoringFieldEditor()
{
    insertTab();
}

} // namespace editor
