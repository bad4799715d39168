// The replacement core every edit goes through, undo, and the attribute-only edits.

#include "text/editor/EdTextView.h"

#include "text/common/CoalescingUndoManager.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace editor {

using namespace textkit;

// Carries text edits from request to undo step: replaceCharacters on a single TextRange does the
// work, and the list, plain string and whole-text forms all end there. It announces the change,
// swaps the contents in an editing transaction, announces the result, tells observers which
// characters moved, then registers the inverse edit. The CharRange forms ask for permission first;
// the TextRange forms do not. Coalescing is decided before an undo group opens, by the core or by
// the list form for all its ranges. Attribute edits skip this path and register no undo here.
bool EdTextView::shouldChangeText(const TextRange &range, const std::optional<QString> &string)
{
    return m_delegateProxy.shouldChangeText(this, range, string);
}

void EdTextView::textWillChange()
{
    const EdNotification n{EdNotificationName::textWillChange(), this, {}};
    Q_EMIT textWillChangeNotification(n);
    m_delegateProxy.textViewWillChangeText(n);
}

void EdTextView::didChangeText()
{
    const EdNotification n{EdNotificationName::textDidChange(), this, {}};
    Q_EMIT textDidChangeNotification(n);
    m_delegateProxy.textViewDidChangeText(n);
    // A kill's own edit leaves the ring as the kill left it, so that kills in a row accumulate.
    if (!m_killing)
        m_yankingManager.resetAfterTextChange();
    // Any range held in view is dropped because its offsets belong to the text before the edit;
    // the flag set next asks for a scroll to the selection instead.
    m_rangeKeptInView.reset();
    m_needsScrollToSelection = true;
    setNeedsLayout();
    viewport()->update();
}

// The link is kept on both sides: the view lists the observer, and the observer keeps a guarded
// pointer to the view so its destructor can unlink itself. Null or already listed observers are
// ignored, so each is called at most once per change.
void EdTextView::addTextChangeObserver(EdTextChangeObserver *observer)
{
    if (!observer || m_textChangeObservers.contains(observer))
        return;
    m_textChangeObservers.append(observer);
    observer->m_observedViews.append(QPointer<QObject>(this));
}

void EdTextView::removeTextChangeObserver(EdTextChangeObserver *observer)
{
    if (!observer || !m_textChangeObservers.removeOne(observer))
        return;
    observer->m_observedViews.removeOne(QPointer<QObject>(this));
}

void EdTextView::didChangeCharacters(const EdTextChange &change)
{
    // The emacs mark moves with the text like a caret.
    if (m_mark) {
        // The contents are already replaced here, so the upper bound is the new length; the clamp
        // keeps the mark inside the document when text before it was removed.
        m_mark = TextLocation(std::clamp<qsizetype>(
            shiftedOffset(m_mark->offset, change.replacedRange.location.offset,
                          change.replacedRange.length(), change.insertedRange.length()),
            0, m_contentManager->length()));
    }
    compositionFollowChange(change);
    // A listener may add or remove observers, or edit again: walk a copy, and skip whoever was
    // removed meanwhile.
    const QList<EdTextChangeObserver *> observers = m_textChangeObservers;
    for (EdTextChangeObserver *observer : observers) {
        if (m_textChangeObservers.contains(observer))
            observer->textViewDidChangeCharacters(*this, change);
    }
    Q_EMIT charactersDidChange(change);
}

EdTextChangeObserver::~EdTextChangeObserver()
{
    // A view destroyed before its observer leaves a null pointer here and is skipped; the others
    // drop this observer so that no later edit calls it.
    for (const QPointer<QObject> &view : std::as_const(m_observedViews)) {
        if (auto *textView = static_cast<EdTextView *>(view.data()))
            textView->m_textChangeObservers.removeOne(this);
    }
}

// Null means that undo is off, and callers must check for it. Otherwise the delegate's manager
// wins over the view's own, and since the delegate is asked on each call, the answer can differ
// between two calls within one edit.
platform::UndoManager *EdTextView::undoManager() const
{
    if (!m_allowsUndo)
        return nullptr;
    if (platform::UndoManager *fromDelegate =
            m_delegateProxy.undoManager(const_cast<EdTextView *>(this)))
        return fromDelegate;
    return m_undoManager;
}

void EdTextView::breakUndoCoalescing()
{
    // The cast gives null both when undo is off and when the delegate supplies a manager of
    // another kind; neither has typing runs to break.
    if (auto *coalescing = qobject_cast<ed::CoalescingUndoManager *>(undoManager()))
        coalescing->breakCoalescing();
}

void EdTextView::replaceCharacters(const TextRange &range, const AttributedString &string,
                                   bool allowsTypingCoalescing)
{
    // Converting to a character range and back must give the same range. The check comes before
    // any notice is sent, so a rejected range leaves no unmatched "will change".
    const std::optional<TextRange> fitted =
        m_contentManager->textRange(m_contentManager->charRange(range));
    if (!fitted || *fitted != range)
        return; // a range outside the document changes nothing
    // The replaced text is kept only for the undo step, so a whole-text set without undo does
    // not copy the old document.
    platform::UndoManager *undo = undoManager();
    const bool registersUndo = undo && undo->isUndoRegistrationEnabled();
    const AttributedString replaced = registersUndo
                                          ? m_contentManager->textStorage().attributedSubstring(
                                                m_contentManager->charRange(range))
                                          : AttributedString();
    // The plain text costs nothing when the whole text goes: it shares the old string.
    const QString replacedText =
        m_contentManager->string().mid(range.location.offset, range.length());

    textWillChange();
    m_delegateProxy.willChangeText(this, range, string.string());
    m_contentManager->performEditingTransaction([&] {
        m_contentManager->replaceContents(
            range, QList<TextElementPtr>{std::make_shared<TextParagraph>(string)});
    });
    m_delegateProxy.didChangeText(this, range, string.string());
    didChangeText();

    // The new text starts where the old did and runs for its own length: putting 5 characters over
    // 4 to 6 gives 4 to 9. Undo later replaces exactly this range.
    const TextRange newRange(range.location, TextLocation(range.location.offset + string.length()));
    didChangeCharacters(EdTextChange{range, newRange, replacedText});

    // A listener may have switched undo off or suspended it meanwhile: ask again.
    undo = undoManager();
    // The earlier answer counts too: if undo was off before the edit, the old text was never
    // copied, and a step registered now would put back an empty string.
    if (!registersUndo || !undo || !undo->isUndoRegistrationEnabled())
        return;
    // When the list form is running, it has already decided for all ranges together; deciding
    // again for each range would split its single step.
    if (!m_coalescingDecided)
        coalesceOrBreakUndo({{range, string.length()}}, allowsTypingCoalescing);
    undo->beginUndoGrouping();
    registerUndo(newRange, replaced, range);
    undo->endUndoGrouping();
}

// The caller must have checked that an undo manager exists. The replay goes through
// replaceCharacters, so it sends the same notices and can register its own inverse. The selection
// is set last, because the old range fits the text only once the old contents are back.
void EdTextView::registerUndo(const TextRange &newRange, const AttributedString &oldText,
                              const TextRange &oldRange)
{
    platform::UndoManager *undo = undoManager();
    undo->registerUndo(this, [newRange, oldText, oldRange](EdTextView *view) {
        view->replaceCharacters(newRange, oldText, false);
        view->setSelectedTextRange(oldRange, true);
    });
}

void EdTextView::coalesceOrBreakUndo(QList<std::pair<TextRange, qsizetype>> edits,
                                     bool allowsTypingCoalescing)
{
    auto *coalescing = qobject_cast<ed::CoalescingUndoManager *>(undoManager());
    // Replayed edits must neither join a typing run nor break one.
    if (!coalescing || !coalescing->isUndoRegistrationEnabled() || coalescing->isUndoing() ||
        coalescing->isRedoing())
        return;
    // Only an edit that allows it and arrives during a key event may extend a run; anything else
    // closes the run, so the next typing starts a new step.
    if (!allowsTypingCoalescing || !m_processingKeyEvent) {
        coalescing->breakCoalescing();
        return;
    }
    // Where each new text lies once every range has been replaced.
    std::sort(edits.begin(), edits.end(),
              [](const auto &a, const auto &b) { return a.first.location < b.first.location; });
    QList<TextRange> replaced;
    QList<TextRange> inserted;
    qsizetype shift = 0;
    for (const auto &[range, length] : std::as_const(edits)) {
        replaced.append(range);
        const qsizetype at = range.location.offset + shift;
        inserted.append(TextRange::fromOffsets(at, at + length));
        // Each replacement moves the ones after it by its change in length. With 2 to 5 and 8 to
        // 10 each replaced by one character, the first lands at 2 to 3, the shift becomes -2, and
        // the second lands at 6 to 7.
        shift += length - range.length();
    }
    coalescing->coalesce(m_deleting ? ed::CoalescingUndoManager::EditKind::Deletion
                                    : ed::CoalescingUndoManager::EditKind::Typing,
                         replaced, inserted);
}

void EdTextView::replaceCharacters(const QList<TextRange> &ranges, const AttributedString &string,
                                   bool allowsTypingCoalescing)
{
    if (ranges.isEmpty())
        return;
    QList<TextRange> sorted = ranges;
    // Working from the end of the text backwards keeps the remaining offsets valid: inserting at 7
    // and then at 3 needs no adjustment, while the other order would move 7 to 8.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TextRange &a, const TextRange &b) {
        return b.location < a.location;
    });
    if (sorted.size() == 1) {
        replaceCharacters(sorted.first(), string, allowsTypingCoalescing);
        return;
    }
    // Several ranges make one undo step, which joins the typing (or deleting) at the same
    // carets before it or starts one of its own; every replacement is wrapped in one group
    // (nested groups fold into it). Undo runs the steps in reverse, so each one finds the text
    // as its replacement left it.
    platform::UndoManager *undo = undoManager();
    const bool grouping = undo && undo->isUndoRegistrationEnabled();
    if (grouping) {
        QList<std::pair<TextRange, qsizetype>> edits;
        for (const TextRange &range : std::as_const(sorted))
            edits.append({range, string.length()});
        coalesceOrBreakUndo(edits, allowsTypingCoalescing);
        undo->beginUndoGrouping();
    }
    {
        // The flag makes each inner call skip its own coalescing decision, so the false passed
        // below does not break the run. The rollback restores the previous value when the block
        // ends.
        const QScopedValueRollback<bool> decided(m_coalescingDecided, true);
        for (const TextRange &range : std::as_const(sorted))
            replaceCharacters(range, string, false);
    }
    if (grouping)
        undo->endUndoGrouping();
}

void EdTextView::replaceCharacters(const TextRange &range, const QString &string)
{
    replaceCharacters(range, AttributedString(string, mergedTypingAttributes()), false);
}

// The range is converted first, so one that cannot be mapped is dropped without asking the
// delegate. The new text takes the typing attributes at the start of the range, unlike the
// TextRange form, which uses the merged ones.
void EdTextView::replaceCharacters(const CharRange &range, const QString &string)
{
    const std::optional<TextRange> converted = m_contentManager->textRange(range);
    if (!converted || !shouldChangeText(*converted, string))
        return;
    replaceCharacters(*converted, AttributedString(string, typingAttributes(converted->location)),
                      false);
}

void EdTextView::replaceCharacters(const CharRange &range, const AttributedString &string)
{
    const std::optional<TextRange> converted = m_contentManager->textRange(range);
    if (!converted || !shouldChangeText(*converted, string.string()))
        return;
    replaceCharacters(*converted, AttributedString(string), false);
}

void EdTextView::removeOwnUndoActions()
{
    // Undo steps recorded against the old text would apply stale ranges to the new one.
    if (platform::UndoManager *undo = undoManager())
        undo->removeAllActions(this);
    // With undo switched off, undoManager() returns null, and with a delegate's manager it returns
    // that one; in both cases the view's own manager may still hold old steps and is cleared here.
    if (m_undoManager && m_undoManager != undoManager())
        m_undoManager->removeAllActions(this);
    if (m_undoManager)
        m_undoManager->breakCoalescing();
}

void EdTextView::setString(const std::optional<QString> &string)
{
    setString(AttributedString(string.value_or(QString()), mergedTypingAttributes()));
}

void EdTextView::setString(const AttributedString &string)
{
    // The composition goes with the text it was in: its offsets mean nothing in the new text.
    abandonComposition();
    // The pointer is kept so that disable and enable reach the same manager, even if a listener
    // changes what undoManager() returns during the replacement.
    platform::UndoManager *undo = undoManager();
    if (undo)
        undo->disableUndoRegistration();
    replaceCharacters(documentRange(), string, false);
    if (undo)
        undo->enableUndoRegistration();
    removeOwnUndoActions();
}

// ---- Attribute-only edits ----------------------------------------------------------------------

void EdTextView::addAttributes(const Attributes &attributes, const CharRange &range,
                               bool updateLayout)
{
    TextStorage &storage = m_contentManager->textStorage();
    // Inside an open transaction the change simply joins it, and no layout is requested below
    // until that transaction is over.
    if (m_contentManager->hasEditingTransaction())
        storage.addAttributes(range, attributes);
    else
        m_contentManager->performEditingTransaction(
            [&] { storage.addAttributes(range, attributes); });
    if (updateLayout && !m_contentManager->hasEditingTransaction())
        setNeedsLayout();
}

void EdTextView::addAttributes(const Attributes &attributes, const TextRange &range,
                               bool updateLayout)
{
    addAttributes(attributes, m_contentManager->charRange(range), updateLayout);
}

void EdTextView::setAttributes(const Attributes &attributes, const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range))
        setAttributes(attributes, *r, true);
}

// Shared path for setting and removing attributes: the edit runs inside a transaction, on the
// range converted to characters. If an outer transaction is still open afterwards, the layout
// request is skipped.
void EdTextView::editAttributes(const TextRange &range, bool updateLayout,
                                const std::function<void(TextStorage &, CharRange)> &edit)
{
    m_contentManager->performEditingTransaction(
        [&] { edit(m_contentManager->textStorage(), m_contentManager->charRange(range)); });
    if (updateLayout && !m_contentManager->hasEditingTransaction())
        setNeedsLayout();
}

void EdTextView::setAttributes(const Attributes &attributes, const TextRange &range,
                               bool updateLayout)
{
    editAttributes(range, updateLayout, [&](TextStorage &storage, CharRange r) {
        storage.setAttributes(r, attributes);
    });
}

void EdTextView::removeAttribute(const QString &key, const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range))
        removeAttribute(key, *r, true);
}

void EdTextView::removeAttribute(const QString &key, const TextRange &range, bool updateLayout)
{
    editAttributes(range, updateLayout,
                   [&](TextStorage &storage, CharRange r) { storage.removeAttribute(r, key); });
}

void EdTextView::addRenderingAttribute(const QString &key, const QVariant &value,
                                       const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range)) {
        // Rendering attributes go to the layout manager rather than the text storage, so the
        // document's own attributes stay as they are and no editing transaction is needed.
        m_layoutManager->addRenderingAttribute(key, value, *r);
        setNeedsLayout();
    }
}

void EdTextView::removeRenderingAttribute(const QString &key, const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range)) {
        m_layoutManager->removeRenderingAttribute(key, *r);
        setNeedsLayout();
    }
}

} // namespace editor
