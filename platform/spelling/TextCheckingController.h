#pragma once

#include "platform/spelling/RangeSet.h"
#include "platform/spelling/TextCheckingClient.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

class QMenu;
class QWidget;

namespace spelling {

class SpellChecker;

/**
 * Checks the spelling of one client's text and keeps its spelling marks: the stand-in for the
 * platform's text checking controller, over `SpellChecker`.
 *
 * Continuous checking (the client's spell checking trait on, and the client editable) runs once
 * typing pauses (`checkingDelay()`), and only over what needs it: the words an edit touched,
 * what has not been checked yet of the edited paragraph near the edit (a long paragraph is
 * checked only within `EditWindow` characters of the edit), and what has not been checked yet of
 * what the client shows. What has been checked is remembered, and follows edits, so a pass after
 * one keystroke looks at a few words whatever the size of the text. Larger requests (checking
 * the whole document) run in slices of a few milliseconds each, between which the event loop
 * turns.
 *
 * Results are annotations of the client: `SpellingStateAnnotation` with `MisspelledValue` over
 * each misspelled word.
 */
class TextCheckingController : public QObject
{
    Q_OBJECT

public:
    /// Half the width of the stretch of a long paragraph, around an edit, that an edit has
    /// checked.
    static constexpr qsizetype EditWindow = 1024;
    /// The most text one slice of a pass checks before it looks at the clock.
    static constexpr qsizetype SliceLength = 2048;
    /// How long a pass runs before it lets the event loop turn.
    static constexpr int SliceBudgetMs = 8;

    /// Checks @p client's text, with the shared spell checker.
    explicit TextCheckingController(TextCheckingClient *client, QObject *parent = nullptr);
    ~TextCheckingController() override;

    TextCheckingClient *client() const { return m_client; }
    SpellChecker &spellChecker() const;
    /// Uses another checker (another language, another word list); nullptr is the shared one.
    void setSpellChecker(SpellChecker *checker);

    /// The document tag of the client's text: the scope of its ignored words.
    int spellCheckerDocumentTag();
    /// The annotation keys this controller owns; other annotations are the client's business.
    QStringList validAnnotations() const { return {SpellingStateAnnotation}; }

    /// The client's text changed: @p range is the new text, @p changeInLength how much longer
    /// the text became. Marks of the touched words wait for the next pass.
    void didChangeTextInRange(textkit::CharRange range, qsizetype changeInLength = 0);
    /// Checks the range for the given kinds now (in slices when it is long).
    void checkTextInRange(textkit::CharRange range, TextCheckingTypes types,
                          const QVariantMap &options = {});
    /// Checks the range at the next pause, as far as it was not checked yet.
    void considerTextCheckingForRange(textkit::CharRange range);
    /// What the client shows may have changed (a scroll, a resize, a layout): its unchecked part
    /// is checked at the next pause.
    void visibleTextMayHaveChanged();
    /// The client's spell checking trait or its editability changed. Switched off, its marks go
    /// at once; switched on, what shows is checked at the next pause.
    void checkingSettingsDidChange();

    // Commands.
    void checkTextInDocument(const QVariant &sender = {});
    void checkTextInSelection(const QVariant &sender = {});
    /// Finds the next misspelled word after the selection (wrapping around), marks, selects and
    /// shows it, and shows it in the spelling panel when that is open.
    void checkSpelling(const QVariant &sender = {});
    /// Opens the spelling panel for this client, with the first misspelled word from the
    /// selection on.
    void showGuessPanel(const QVariant &sender = {});
    /// There is no substitution checker here, so there is no panel of substitutions to show.
    void orderFrontSubstitutionsPanel(const QVariant &sender = {});
    /// Replaces the selected text with the string @p sender carries.
    void changeSpelling(const QVariant &sender);
    /// Ignores the word @p sender carries (else the selected text) in this document.
    void ignoreSpelling(const QVariant &sender);

    /**
     * The checking items for a click at @p index: the dictionary's guesses for a misspelled
     * word there (each replaces the word), or "No Guesses Found", then "Ignore Spelling" and
     * "Learn Spelling"; "Unlearn Spelling" for a word the user learned; a disabled line that
     * says why spelling is not checked when continuous checking is on without a dictionary.
     * nullptr when there is nothing to offer, and for a client that is not editable. The
     * caller owns the menu. @p effectiveRange receives the word's range.
     *
     * Each item acts by itself: added to another menu it keeps working for as long as it lives
     * (take it out of this menu with `setParent()` before this menu goes).
     */
    QMenu *menuAtIndex(qsizetype index, bool clickedOnSelection,
                       textkit::CharRange *effectiveRange = nullptr, QWidget *parent = nullptr);

    // Pace.
    int checkingDelay() const { return m_pauseTimer.interval(); }
    void setCheckingDelay(int milliseconds) { m_pauseTimer.setInterval(milliseconds); }
    bool hasPendingChecks() const;
    /// Runs everything pending now, without waiting for the pause or slicing.
    void checkPendingNow();
    /// How many characters the last pass checked (tests and the benchmark read it).
    qsizetype charactersCheckedInLastPass() const { return m_lastPassCharacters; }
    /// What is known to be checked and up to date.
    const RangeSet &checkedRanges() const { return m_checked; }

Q_SIGNALS:
    /// A pass ended with nothing left to check.
    void passFinished();

private:
    bool continuousCheckingIsOn() const;
    void connectChecker();
    void runPass(bool toCompletion);
    void checkAndMark(QStringView text, textkit::CharRange range);
    void removeMarksOfAcceptedWord(const QString &word, int documentTag);
    void forgetCheckedText();
    void removeAllMarks();
    void replaceWord(textkit::CharRange range, const QString &word, const QString &replacement);
    void schedule(QTimer &timer);

    TextCheckingClient *m_client;
    QPointer<SpellChecker> m_checker;
    QList<QMetaObject::Connection> m_checkerConnections;
    int m_documentTag = 0;
    RangeSet m_checked;
    RangeSet m_pending;
    QTimer m_pauseTimer;
    QTimer m_sliceTimer;
    bool m_inPass = false;
    qsizetype m_lastPassCharacters = 0;
};

} // namespace spelling
