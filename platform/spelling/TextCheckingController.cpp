/*
 * Keeps the misspelling marks of one client's text current by moving character ranges between two
 * sets: `m_pending`, what still has to be checked, and `m_checked`, what needs no second look.
 * Edits, requests and settings changes alter these sets and start a timer; `runPass` then takes
 * slices of pending text, hands them to `checkAndMark` and records them as checked. Both sets hold
 * positions in the client's current text, so each edit has to be reported through
 * `didChangeTextInRange` before the next pass. Signals from the spell checker discard what is
 * known or recheck marked words. The commands and the context menu query the checker directly and
 * change text only through the client.
 */
#include "platform/spelling/TextCheckingController.h"

#include "platform/spelling/SpellChecker.h"
#include "platform/spelling/SpellingPanel.h"
#include "platform/spelling/SpellingWords.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>

namespace spelling {

using textkit::AttributedString;
using textkit::CharRange;

TextCheckingClient::~TextCheckingClient() = default;

namespace {

bool isParagraphSeparator(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2029);
}

// The paragraph around @p range, cut to `EditWindow` characters on each side of it.
CharRange paragraphWindow(QStringView text, CharRange range)
{
    // For an edit of one character at 5000 in 10000 characters without a separator, the window
    // runs from 3976 (5000 - 1024) to 6025 (5001 + 1024).
    const qsizetype size = text.size();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, size);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, size);
    qsizetype start = from;
    const qsizetype lowest = std::max<qsizetype>(0, from - TextCheckingController::EditWindow);
    while (start > lowest && !isParagraphSeparator(text.at(start - 1)))
        --start;
    qsizetype end = to;
    const qsizetype highest = std::min(size, to + TextCheckingController::EditWindow);
    while (end < highest && !isParagraphSeparator(text.at(end)))
        ++end;
    // A paste of a whole long text: the caret ends up after it, so its end is checked first;
    // the rest is checked as it comes into view.
    if (end - start > 4 * TextCheckingController::EditWindow)
        start = std::max(start, to - TextCheckingController::EditWindow);
    // A paste of 10000 characters into an empty text gives start 0 and end 10000, which is over
    // 4096, so start moves up to 8976.
    return CharRange{start, end - start};
}

// Cuts a range to a text of `size` characters, keeping the part that overlaps it: {-1, 3} in a
// text of 10 becomes {0, 2}. Callers can therefore widen a range by a character on each side
// without testing for the ends of the text. A range wholly past the end comes out with length 0.
CharRange clampedTo(CharRange range, qsizetype size)
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, size);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, size);
    return CharRange{start, end - start};
}

// The string a sender carries: a string itself, or a menu item's data, else its text.
QString senderString(const QVariant &sender)
{
    if (sender.metaType() == QMetaType::fromType<QString>())
        return sender.toString();
    // `qobject_cast` gives null for a null object and for one that is no action, so other kinds of
    // sender end in the empty string, which the commands treat as "no word given".
    if (auto *action = qobject_cast<QAction *>(sender.value<QObject *>())) {
        const QString data = action->data().toString();
        return data.isEmpty() ? action->text() : data;
    }
    return {};
}

} // namespace

TextCheckingController::TextCheckingController(TextCheckingClient *client, QObject *parent)
    : QObject(parent), m_client(client)
{
    Q_ASSERT(client);
    // Both timers are single shot: a pass that has work left starts the slice timer itself. The
    // pause timer waits for typing to stop, while the slice timer's interval of 0 continues a long
    // job as soon as the event loop has turned.
    m_pauseTimer.setSingleShot(true);
    m_pauseTimer.setInterval(300);
    connect(&m_pauseTimer, &QTimer::timeout, this, [this] { runPass(false); });
    m_sliceTimer.setSingleShot(true);
    m_sliceTimer.setInterval(0);
    connect(&m_sliceTimer, &QTimer::timeout, this, [this] { runPass(false); });
    connectChecker();
}

TextCheckingController::~TextCheckingController()
{
    // Tag 0 means that no tag was ever requested, so there is nothing to close. `m_checker` is a
    // `QPointer` and reads as null if the checker was destroyed first.
    if (m_documentTag != 0 && m_checker)
        m_checker->closeSpellDocument(m_documentTag);
}

SpellChecker &TextCheckingController::spellChecker() const
{
    return m_checker ? *m_checker : SpellChecker::shared();
}

void TextCheckingController::setSpellChecker(SpellChecker *checker)
{
    // nullptr is resolved to the shared checker before the comparison, so asking for the shared
    // one while it is in use changes nothing and keeps the document tag.
    SpellChecker *next = checker ? checker : &SpellChecker::shared();
    if (next == m_checker)
        return;
    // The tag belongs to the checker that issued it, so it is closed there before `m_checker`
    // changes. Set to 0, it is requested afresh from the new checker on next use.
    if (m_documentTag != 0 && m_checker)
        m_checker->closeSpellDocument(m_documentTag);
    m_documentTag = 0;
    m_checker = next;
    connectChecker();
    forgetCheckedText();
}

void TextCheckingController::connectChecker()
{
    // Connections to the previous checker go first; otherwise its word list changes would still
    // discard what the new checker has established.
    for (const QMetaObject::Connection &c : std::as_const(m_checkerConnections))
        disconnect(c);
    m_checkerConnections.clear();
    if (!m_checker)
        m_checker = &SpellChecker::shared();
    SpellChecker *checker = m_checker;
    m_checkerConnections << connect(checker, &SpellChecker::wordsChanged, this,
                                    [this] { forgetCheckedText(); });
    // Ignored words are scoped by document tag, so a change under another tag leaves this text's
    // results valid.
    m_checkerConnections << connect(checker, &SpellChecker::ignoredWordsChanged, this,
                                    [this](int tag) {
                                        if (tag == m_documentTag)
                                            forgetCheckedText();
                                    });
    m_checkerConnections << connect(
        checker, &SpellChecker::wordAccepted, this,
        [this](const QString &word, int tag) { removeMarksOfAcceptedWord(word, tag); });
}

// Requests the tag on first use and keeps it until the checker is replaced. All calls for this
// text have to pass the same tag, or words ignored here would be reported again.
int TextCheckingController::spellCheckerDocumentTag()
{
    if (m_documentTag == 0)
        m_documentTag = spellChecker().uniqueSpellDocumentTag();
    return m_documentTag;
}

bool TextCheckingController::continuousCheckingIsOn() const
{
    return m_client->isEditable() && m_client->spellCheckingType() == TextInputTraitType::Yes;
}

bool TextCheckingController::hasPendingChecks() const
{
    // A running timer counts as pending even with an empty set, because `runPass` adds the
    // unchecked visible text only once it starts.
    return !m_pending.isEmpty() || m_pauseTimer.isActive() || m_sliceTimer.isActive();
}

void TextCheckingController::schedule(QTimer &timer)
{
    // `start()` on a running timer begins its interval again, so a burst of calls leads to one
    // pass, counted from the last call.
    timer.start();
}

// ---- What to check -----------------------------------------------------------------------------

void TextCheckingController::didChangeTextInRange(CharRange range, qsizetype changeInLength)
{
    // Replacing 3 characters with 5 arrives as length 5 and change 2, so 3 were removed; deleting
    // 4 arrives as length 0 and change -4, so 4 were removed. A negative result means the two
    // arguments contradict each other, and the call is ignored.
    const qsizetype removed = range.length - changeInLength;
    if (range.location == CharRange::NotFound || removed < 0)
        return;
    // Both sets still hold positions from before the edit, so they are shifted before any range of
    // the new text is compared with them. This happens with continuous checking off as well, since
    // explicit checks also fill these sets.
    m_checked.applyEdit(range.location, removed, range.length);
    m_pending.applyEdit(range.location, removed, range.length);
    const QString text = m_client->textCheckingString();
    const CharRange edited = clampedTo(range, text.size());
    // The words on both sides of the edit changed, or may have joined.
    const CharRange touched = wordAlignedRange(
        text, clampedTo(CharRange{edited.location - 1, edited.length + 2}, text.size()));
    // Done before the test for continuous checking, so `m_checked` does not go on vouching for a
    // changed word while checking is off.
    m_checked.subtract(touched);
    if (!continuousCheckingIsOn())
        return;
    for (const CharRange &part : m_checked.uncovered(paragraphWindow(text, edited)))
        m_pending.add(part);
    // Added separately from the window because it can reach beyond it, for example across a
    // paragraph separator right next to the edit.
    m_pending.add(touched);
    // Typing restarts the pause.
    schedule(m_pauseTimer);
}

void TextCheckingController::checkTextInRange(CharRange range, TextCheckingTypes types,
                                              const QVariantMap &)
{
    // Only editability and the spelling flag are required here, not the client's spell checking
    // trait, so an explicit request works while continuous checking is off.
    if (!types.testFlag(TextCheckingType::Spelling) || !m_client->isEditable())
        return;
    const QString text = m_client->textCheckingString();
    const CharRange r = clampedTo(range, text.size());
    if (r.length == 0)
        return;
    // Checked anew, whatever was known of it.
    m_checked.subtract(r);
    m_pending.add(r);
    // A nested `runPass` would return at once, so a request made from inside a pass is left to the
    // slice timer.
    if (m_inPass)
        m_sliceTimer.start();
    else
        runPass(false);
}

void TextCheckingController::considerTextCheckingForRange(CharRange range)
{
    if (!continuousCheckingIsOn())
        return;
    const QString text = m_client->textCheckingString();
    for (const CharRange &part : m_checked.uncovered(clampedTo(range, text.size())))
        m_pending.add(part);
    // With the slice timer running, a pass is due right away and takes the added parts along, so
    // no pause is needed.
    if (!m_pending.isEmpty() && !m_sliceTimer.isActive())
        schedule(m_pauseTimer);
}

void TextCheckingController::visibleTextMayHaveChanged()
{
    // Nothing is added to `m_pending` here; the pass asks the client what is visible when it runs.
    // The `m_inPass` test keeps a client that reports a layout change whenever marks are set from
    // scheduling another pass after each one.
    if (continuousCheckingIsOn() && !m_inPass && !m_sliceTimer.isActive())
        schedule(m_pauseTimer);
}

void TextCheckingController::checkingSettingsDidChange()
{
    if (continuousCheckingIsOn()) {
        schedule(m_pauseTimer);
        return;
    }
    // The timers stop and both sets empty before the marks go, so no leftover pass puts marks
    // back, and switching on later starts with everything unchecked.
    m_pauseTimer.stop();
    m_sliceTimer.stop();
    m_pending.clear();
    m_checked.clear();
    removeAllMarks();
}

void TextCheckingController::forgetCheckedText()
{
    // Marks stay until their text is checked again, so nothing flickers; what shows is checked
    // at the next pause, and the rest as it comes into view.
    m_checked.clear();
    if (continuousCheckingIsOn())
        schedule(m_pauseTimer);
}

void TextCheckingController::removeAllMarks()
{
    const qsizetype length = m_client->textCheckingString().size();
    if (length > 0)
        m_client->removeAnnotation(SpellingStateAnnotation, CharRange{0, length});
}

void TextCheckingController::removeMarksOfAcceptedWord(const QString &, int documentTag)
{
    // Tag 0 on the signal applies to any document; another tag concerns only the text that owns
    // it.
    if (documentTag != 0 && documentTag != m_documentTag)
        return;
    const QString text = m_client->textCheckingString();
    if (text.isEmpty())
        return;
    // Every marked word is looked at again: one run may hold several marked words (the pieces
    // of "fooBar"), and the word may be marked in other cases than the one it was accepted in.
    CharRange actual{0, 0};
    const std::optional<AttributedString> annotated =
        m_client->annotatedSubstring(CharRange{0, text.size()}, &actual);
    if (!annotated)
        return;
    QList<CharRange> marked;
    // Run positions count from the start of the returned substring, so `actual.location` is added
    // to get text positions: a run at 3 in a substring that starts at 10 lies at 13.
    annotated->runs().enumerate(
        annotated->range(), false, [&](const textkit::Attributes &attributes, CharRange run) {
            if (attributes.contains(SpellingStateAnnotation))
                marked.append(CharRange{run.location + actual.location, run.length});
            return true;
        });
    // Marks are not simply removed: each run is checked again, so other misspelled words in it get
    // their marks back.
    for (const CharRange &run : std::as_const(marked))
        checkAndMark(text, wordAlignedRange(text, run));
}

// ---- Passes ------------------------------------------------------------------------------------

void TextCheckingController::checkPendingNow()
{
    // The run to completion does the work both timers were waiting for, so neither needs to fire
    // afterwards.
    m_pauseTimer.stop();
    m_sliceTimer.stop();
    runPass(true);
}

// Checks pending text slice by slice until the set is empty or, unless `toCompletion` is set,
// until the time budget is used up. A pass that stops early starts the slice timer, and the next
// call goes on with what is left in `m_pending`.
void TextCheckingController::runPass(bool toCompletion)
{
    // Calls to the client during a pass can lead back here; a nested pass would work on the same
    // sets, so it is refused.
    if (m_inPass)
        return;
    m_inPass = true;
    // Counted per call, so after a job that took several slices of time it covers only the last of
    // them.
    m_lastPassCharacters = 0;
    // Requests for a text that can't be edited are dropped, and `passFinished` is not emitted for
    // them.
    if (!m_client->isEditable()) {
        m_pending.clear();
        m_inPass = false;
        return;
    }
    const QString text = m_client->textCheckingString();
    if (continuousCheckingIsOn()) {
        // Visible ranges are aligned to words first, so a word cut by the edge of the view is
        // judged whole and not as a fragment.
        for (const CharRange &visible : m_client->visibleCharacterRanges()) {
            for (const CharRange &part :
                 m_checked.uncovered(clampedTo(wordAlignedRange(text, visible), text.size())))
                m_pending.add(part);
        }
    }
    QElapsedTimer clock;
    clock.start();
    while (std::optional<CharRange> slice = m_pending.takeFirst(SliceLength)) {
        // A pending range may reach past the end of the current text; what lies outside is
        // dropped.
        const CharRange clipped = clampedTo(*slice, text.size());
        if (clipped.length == 0)
            continue;
        // A slice can end inside a word. If the slice is 0 to 2048 and a word spans 2045 to 2052,
        // the aligned range ends at 2052, and subtracting it from `m_pending` keeps 2048 to 2052
        // from being checked a second time.
        const CharRange range = wordAlignedRange(text, clipped);
        checkAndMark(text, range);
        m_checked.add(range);
        m_pending.subtract(range);
        m_lastPassCharacters += range.length;
        // The clock is read only after a slice is done, so even a slow checker gets through at
        // least one slice per pass.
        if (!toCompletion && clock.elapsed() >= SliceBudgetMs && !m_pending.isEmpty()) {
            m_sliceTimer.start();
            break;
        }
    }
    // Cleared before the signal, so a slot connected to `passFinished` can start another pass.
    m_inPass = false;
    if (m_pending.isEmpty())
        Q_EMIT passFinished();
}

void TextCheckingController::checkAndMark(QStringView text, CharRange range)
{
    SpellChecker &checker = spellChecker();
    // The old marks go only once the checker has answered, and over the whole range, so a word
    // that has since been corrected loses its mark. The range should hold whole words, which
    // callers ensure with `wordAlignedRange`.
    const QList<CharRange> misspelled =
        checker.misspelledWords(text, range, spellCheckerDocumentTag());
    m_client->removeAnnotation(SpellingStateAnnotation, range);
    for (const CharRange &word : misspelled)
        m_client->setAnnotations({{SpellingStateAnnotation, MisspelledValue}}, word);
}

// ---- Commands ----------------------------------------------------------------------------------

void TextCheckingController::checkTextInDocument(const QVariant &)
{
    checkTextInRange(CharRange{0, m_client->textCheckingString().size()},
                     TextCheckingType::Spelling);
}

void TextCheckingController::checkTextInSelection(const QVariant &)
{
    const CharRange selected = m_client->selectedRange();
    if (selected.location == CharRange::NotFound)
        return;
    // An empty selection has length 0, and `checkTextInRange` returns for it without checking
    // anything.
    checkTextInRange(selected, TextCheckingType::Spelling);
}

void TextCheckingController::checkSpelling(const QVariant &)
{
    if (!m_client->isEditable())
        return;
    const QString text = m_client->textCheckingString();
    const CharRange selected = m_client->selectedRange();
    // Starting at the end of the selection makes repeated calls advance, since each call selects
    // the word it found. Without a selection the search starts at 0.
    const qsizetype from = selected.location == CharRange::NotFound ? 0 : selected.end();
    SpellChecker &checker = spellChecker();
    const std::optional<CharRange> found =
        checker.nextMisspelledWord(text, from, spellCheckerDocumentTag());
    // The panel is shared through the checker and may be serving another controller, in which case
    // its word is left alone. With nothing found it is given an empty word.
    if (checker.isSpellingPanelVisible() && checker.spellingPanel()->controller() == this)
        checker.spellingPanel()->showWord(found ? text.mid(found->location, found->length)
                                                : QString());
    if (!found) {
        QApplication::beep();
        return;
    }
    // Marked here as well, because the search may reach text that no pass has checked yet.
    m_client->setAnnotations({{SpellingStateAnnotation, MisspelledValue}}, *found);
    m_client->selectAndShowRange(*found);
}

void TextCheckingController::showGuessPanel(const QVariant &)
{
    SpellChecker &checker = spellChecker();
    SpellingPanel *panel = checker.spellingPanel();
    panel->setController(this);
    panel->show();
    panel->raise();
    panel->activateWindow();
    // The panel opens for a client that is not editable too, but with an empty word, so it does
    // not keep one from the client it served before.
    if (!m_client->isEditable()) {
        panel->showWord(QString());
        return;
    }
    // The search starts at the selection, so a selected misspelled word is the one shown.
    const QString text = m_client->textCheckingString();
    const CharRange selected = m_client->selectedRange();
    const qsizetype from = selected.location == CharRange::NotFound ? 0 : selected.location;
    const std::optional<CharRange> found =
        checker.nextMisspelledWord(text, from, spellCheckerDocumentTag());
    panel->showWord(found ? text.mid(found->location, found->length) : QString());
    if (found) {
        m_client->setAnnotations({{SpellingStateAnnotation, MisspelledValue}}, *found);
        m_client->selectAndShowRange(*found);
    }
}

void TextCheckingController::orderFrontSubstitutionsPanel(const QVariant &) {}

void TextCheckingController::changeSpelling(const QVariant &sender)
{
    const QString replacement = senderString(sender);
    const CharRange selected = m_client->selectedRange();
    // An empty replacement does nothing, so this command can't delete the selected word.
    if (replacement.isEmpty() || selected.location == CharRange::NotFound || selected.length == 0 ||
        !m_client->isEditable())
        return;
    m_client->replaceCharactersWithAnnotatedString(selected, AttributedString(replacement));
}

void TextCheckingController::ignoreSpelling(const QVariant &sender)
{
    QString word = senderString(sender);
    if (word.isEmpty()) {
        const CharRange selected = m_client->selectedRange();
        if (selected.location == CharRange::NotFound || selected.length == 0)
            return;
        word = m_client->textCheckingString().mid(selected.location, selected.length);
    }
    spellChecker().ignoreWord(word, spellCheckerDocumentTag());
}

void TextCheckingController::replaceWord(CharRange range, const QString &word,
                                         const QString &replacement)
{
    // The menu was made for this word: an edit since then leaves the text alone.
    const QString text = m_client->textCheckingString();
    // If "teh" was at 4 and a character has since been typed before it, the text at 4 no longer
    // equals "teh" and nothing is replaced.
    if (range.end() > text.size() || QStringView(text).mid(range.location, range.length) != word)
        return;
    m_client->replaceCharactersWithAnnotatedString(range, AttributedString(replacement));
}

QMenu *TextCheckingController::menuAtIndex(qsizetype index, bool, CharRange *effectiveRange,
                                           QWidget *parent)
{
    if (!m_client->isEditable())
        return nullptr;
    SpellChecker &checker = spellChecker();
    // Without a dictionary no word can be judged, so the only possible menu is the disabled line
    // with the reason.
    if (!checker.hasDictionary()) {
        if (!continuousCheckingIsOn())
            return nullptr;
        auto *menu = new QMenu(parent);
        menu->addAction(checker.unavailableReason())->setEnabled(false);
        return menu;
    }
    const QString text = m_client->textCheckingString();
    const std::optional<CharRange> found = checkableWordAt(text, index);
    if (!found)
        return nullptr;
    const CharRange range = *found;
    const QString word = text.mid(range.location, range.length);
    // Set as soon as a word is found, so the caller may receive a range even when the word turns
    // out correct and nullptr is returned.
    if (effectiveRange)
        *effectiveRange = range;
    auto *menu = new QMenu(parent);
    // The actions can outlive both the controller and the checker, so they hold `QPointer`s and do
    // nothing once the object is gone. Word, range and tag are captured by value for the same
    // reason.
    QPointer<TextCheckingController> self(this);
    QPointer<SpellChecker> checkerHandle(&checker);
    const int tag = spellCheckerDocumentTag();
    // Tested before `isCorrect`, so a learned word gets its item to unlearn it whatever that
    // verdict would be.
    if (checker.hasLearnedWord(word)) {
        QAction *unlearn = menu->addAction(tr("Unlearn Spelling"));
        QObject::connect(unlearn, &QAction::triggered, unlearn, [checkerHandle, word] {
            if (checkerHandle)
                checkerHandle->unlearnWord(word);
        });
        return menu;
    }
    if (checker.isCorrect(word, tag)) {
        delete menu;
        return nullptr;
    }
    const QStringList guesses = checker.guesses(word);
    // At most ten guesses are offered, in the checker's order. The action is also the context of
    // its connection, so the connection lives as long as the item, even in another menu.
    for (const QString &guess : guesses.mid(0, 10)) {
        QAction *action = menu->addAction(guess);
        QObject::connect(action, &QAction::triggered, action, [self, range, word, guess] {
            if (self)
                self->replaceWord(range, word, guess);
        });
    }
    if (guesses.isEmpty())
        menu->addAction(tr("No Guesses Found"))->setEnabled(false);
    menu->addSeparator();
    QAction *ignore = menu->addAction(tr("Ignore Spelling"));
    QObject::connect(ignore, &QAction::triggered, ignore, [checkerHandle, word, tag] {
        if (checkerHandle)
            checkerHandle->ignoreWord(word, tag);
    });
    QAction *learn = menu->addAction(tr("Learn Spelling"));
    QObject::connect(learn, &QAction::triggered, learn, [checkerHandle, word] {
        if (checkerHandle)
            checkerHandle->learnWord(word);
    });
    return menu;
}

} // namespace spelling
