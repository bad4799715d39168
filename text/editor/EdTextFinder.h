#pragma once

#include "text/editor/EdTextChange.h"
#include "text/editor/EdTextSearch.h"
#include "text/editor/EdTextView.h"

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace editor {

class EdTextView;
class EdFindBar;

/// What the find actions ask of the finder. The numbers are the actions' tags: a menu item or
/// action whose data is one of them performs it.
enum class EdTextFinderAction
{
    ShowFindInterface = 1,
    NextMatch = 2,
    PreviousMatch = 3,
    ReplaceAll = 4,
    Replace = 5,
    ReplaceAndFind = 6,
    SetSearchString = 7,
    ReplaceAllInSelection = 8,
    SelectAll = 9,
    SelectAllInSelection = 10,
    HideFindInterface = 11,
    ShowReplaceInterface = 12,
    HideReplaceInterface = 13,
};

/**
 * What the finder knows of a text view: its text, selection, geometry, and how to replace. It
 * holds the view weakly; once the view is gone every answer is empty and every command does
 * nothing.
 */
class EdTextFinderClient
{
public:
    explicit EdTextFinderClient(EdTextView *textView = nullptr) : m_textView(textView) {}

    EdTextView *textView() const { return m_textView; }
    void setTextView(EdTextView *view) { m_textView = view; }

    /// The view's own text, not a copy: it stays valid until the text changes.
    const QString &string() const;
    qsizetype stringLength() const;
    bool isSelectable() const;
    bool isEditable() const;
    bool allowsMultipleSelection() const { return false; }
    /// The first range of the first selection; {0, 0} without one.
    textkit::CharRange firstSelectedRange() const;
    /// Every range of every selection that is not transient, in order.
    QList<textkit::CharRange> selectedRanges() const;
    /// Makes one selection of the ranges that fit the document. When none fits, the selection
    /// stays as it is.
    void setSelectedRanges(const QList<textkit::CharRange> &ranges);
    /// Asks the view's consent for each range with its string, in order, up to the first
    /// refusal or the last string.
    bool shouldReplaceCharacters(const QList<textkit::CharRange> &ranges,
                                 const QStringList &strings) const;
    /// Replaces with consent, in the typing attributes at the range's start; one undo step.
    void replaceCharacters(textkit::CharRange range, const QString &string);
    void replaceCharacters(textkit::CharRange range, const textkit::AttributedString &string);
    void scrollRangeToVisible(textkit::CharRange range);
    /// The characters of the paragraphs the viewport shows.
    QList<textkit::CharRange> visibleCharacterRanges() const;
    /// The rectangles of the range's text segments, in the view's document coordinates; none
    /// when the range does not fit.
    std::optional<QList<QRectF>> rectsForCharacterRange(textkit::CharRange range) const;

private:
    QPointer<EdTextView> m_textView;
};

/// Where the find bar shows: above the text view's viewport, inside the view.
class EdTextFinderBarContainer
{
public:
    explicit EdTextFinderBarContainer(EdTextView *client = nullptr) : m_client(client) {}

    EdTextView *client() const { return m_client; }
    void setClient(EdTextView *client) { m_client = client; }
    EdFindBar *findBarView() const;
    void setFindBarView(EdFindBar *bar);
    bool isFindBarVisible() const;
    void setFindBarVisible(bool visible);
    /// Makes room for the bar's new height.
    void findBarViewDidChangeHeight();

private:
    QPointer<EdTextView> m_client;
};

/**
 * The text view's find and replace: it owns the search, the bar's state, the scope of a search
 * in the selection, and performs the find actions through its client.
 *
 * It searches the storage's own text, not a copy of it (but for the copy a regular expression
 * reads where the text holds lone surrogates or carriage return and line feed pairs, which it
 * keeps through edits), and only what is asked: the next match from the selection, the matches
 * of the scope while the bar shows. No keystroke waits for a
 * search longer than a turn's time: a search that takes longer goes on in later turns of the
 * event loop (a count, and the next match, alike), and the bar shows what it has so far. Every
 * match is counted once per search; an edit of the text searches again only around the edit.
 * Where that cannot be sure of the whole count (a regular expression sees past the edit; a count
 * that stopped at the limit), the whole text is counted again in slices while the event loop is
 * idle, and the count and highlights follow when that is done. A closed bar counts nothing.
 */
class EdTextFinder : public QObject, public EdTextChangeObserver
{
    Q_OBJECT
public:
    /// Counting stops here; the bar then says "more than".
    static constexpr qsizetype CountLimit = 100000;
    /// How long a keystroke, or a turn of the event loop, searches at most, unless told
    /// otherwise.
    static constexpr qint64 DefaultTurnNanoseconds = 8 * 1000 * 1000;

    explicit EdTextFinder(EdTextView *view);
    ~EdTextFinder() override;

    EdTextFinderClient &client() { return m_client; }
    EdTextFinderBarContainer &barContainer() { return m_container; }
    /// The bar, made on first use.
    EdFindBar *findBar();
    EdFindBar *existingFindBar() const;

    bool validateAction(EdTextFinderAction action) const;
    void performAction(EdTextFinderAction action);

    QString searchString() const { return m_search.pattern(); }
    void setSearchString(const QString &pattern);
    EdFindOptions options() const { return m_search.options(); }
    void setOptions(const EdFindOptions &options);
    QString replaceString() const { return m_replaceString; }
    void setReplaceString(const QString &string);
    const EdTextSearch &search() const { return m_search; }
    /// Whether searches stay inside the scope taken from the selection.
    bool searchesInSelection() const { return m_scope.has_value(); }
    /// Takes the selection as the scope (on), or searches the whole text again (off).
    void setSearchesInSelection(bool on);
    /// The range searched: the scope, or the whole text.
    textkit::CharRange searchScope() const;
    /// How long a keystroke, or a turn of the event loop, may search before it leaves the rest
    /// to the next turn. Whatever it is, each turn gets at least one match attempt done.
    void setTurnDuration(qint64 nanoseconds)
    {
        m_turnNanoseconds = std::max<qint64>(0, nanoseconds);
    }
    qint64 turnDuration() const { return m_turnNanoseconds; }

    /// Selects the next (or previous) match after (before) the selection, going round the end
    /// of the scope. True when it is selected at once; a search that takes longer selects it
    /// in a later turn of the event loop (`isSearching()`).
    bool findNext(bool backwards = false);
    /// The incremental search: selects the first match at or after where the search began, at
    /// once or, as `findNext()`, later.
    bool findIncrementally();
    /// Whether a search for the next match goes on in later turns of the event loop.
    bool isSearching() const { return m_finding.has_value(); }
    /// Replaces the selection when it is a match (the one a search found there, or one that
    /// starts there); false otherwise.
    bool replace();
    /// Replaces every match of the scope as one undo step; returns how many. A search that
    /// cannot be followed to the end replaces nothing, and the status says why.
    qsizetype replaceAll(std::optional<textkit::CharRange> scope = std::nullopt);

    /// The matches of the scope counted so far while the bar shows, followed through edits (at
    /// most `CountLimit`); nothing while it is closed. An empty match counts only where the caret
    /// can stand, as Find Next selects it and Replace All replaces it.
    const QList<textkit::CharRange> &matches() const;
    /// Whether a count of the whole scope is under way, in turns of the event loop: a first one,
    /// whose matches so far `matches()` holds, or one that replaces the count an edit updated
    /// around itself only.
    bool isRecounting() const { return m_count.has_value(); }
    /// Whether `matches()` holds every match of the scope (up to `CountLimit`).
    bool isCountComplete() const;
    /// Whether the last search stopped at a match attempt that went past the matching limits
    /// or ran too long; the count is then incomplete.
    bool isTooComplex() const { return m_tooComplex; }
    /// The index of the match that is selected, or -1.
    qsizetype currentMatchIndex() const;
    /// The matches to highlight: those meeting the paragraphs the viewport shows.
    QList<textkit::CharRange> visibleMatches() const;

    /// Tells the finder that the bar closed or opened; highlights and the count follow.
    void setHighlightsShown(bool shown);
    bool highlightsShown() const { return m_highlightsShown; }
    /// The last outcome, as the bar shows it ("3 of 12", "No matches", "4 replaced", an error).
    QString statusText() const { return m_status; }

    void textViewDidChangeCharacters(EdTextView &view, const EdTextChange &change) override;

Q_SIGNALS:
    /// The matches, the status or the highlights changed.
    void searchStateChanged();

private:
    /// A search for the match to select, which may go on over several turns.
    struct Finding
    {
        enum Kind
        {
            Next,
            Previous,
            Incremental,
        };
        Kind kind = Next;
        /// Forwards: 0 from the origin to the end, 1 round from the start up to the origin.
        /// Backwards: 0 before the origin, 1 an empty match at the very end, 2 before the end.
        int phase = 0;
        qsizetype origin = 0;
        qsizetype at = 0;
        /// Where the search that goes on from `at` began (`\G` stands there).
        qsizetype begun = 0;
        /// An empty match here is passed over: the caret stands on it already.
        std::optional<qsizetype> passed;
        EdTextSearch::Scanner::BackwardSearch backward;
    };
    /// A count of the whole scope under way: the matches so far and where it goes on.
    struct Count
    {
        QList<textkit::CharRange> matches;
        qsizetype next = 0;
        /// Where the search that goes on from `next` began.
        qsizetype begun = 0;
        /// No count came before it: its matches are the ones shown.
        bool fresh = false;
    };
    /// A match a search selected, with its groups, for Replace.
    struct FoundMatch
    {
        textkit::CharRange range;
        QList<textkit::CharRange> groups;
    };

    void setStatus(const QString &status);
    void updateStatusForCurrentMatch();
    void selectMatch(textkit::CharRange range, const QList<textkit::CharRange> &groups);
    void invalidateMatches();
    enum class Update
    {
        Sure,
        Unsure,
        TooComplex,
    };
    /// Brings the matches up to date around an edit; unsure when those further away may be out
    /// of date too.
    Update updateMatchesAround(const EdTextChange &change, EdSearchBudget &budget);
    /// Starts a count of the whole scope, when the bar shows.
    void startCount(bool fresh);
    void stopCount();
    void advanceCount(EdSearchBudget &budget);
    void finishCount(bool tooComplex);
    bool startFinding(Finding finding);
    void advanceFinding(EdSearchBudget &budget);
    void finishFinding(const EdSearchStep &step, const QList<textkit::CharRange> &groups);
    void stopFinding();
    /// Does the work left (the search for a match first, then the count) within @p budget, and
    /// leaves the rest to later turns.
    void work(EdSearchBudget &budget);
    void scheduleWork();
    EdSearchBudget turnBudget() const { return EdSearchBudget(m_turnNanoseconds); }
    /// The caret moved: the bar's "N of M" follows.
    void selectionDidChange();
    /// A scanner of the text as it is now, with the check the finder keeps of it.
    EdTextSearch::Scanner scanner(textkit::CharRange scope) const;
    /// Whether the caret can stand at @p position: between two characters as the user sees
    /// them.
    bool isCaretPosition(qsizetype position) const;
    /// Whether a match is one that Find Next selects, and the bar counts: an empty match goes
    /// where the caret goes.
    bool isFindable(textkit::CharRange match) const;

    QPointer<EdTextView> m_view;
    EdTextFinderClient m_client;
    EdTextFinderBarContainer m_container;
    QPointer<EdFindBar> m_bar;
    EdTextSearch m_search;
    QString m_replaceString;
    std::optional<textkit::CharRange> m_scope;
    /// Where the incremental search starts: the selection when the search string began.
    qsizetype m_incrementalStart = 0;
    std::optional<QList<textkit::CharRange>> m_matches;
    /// The text's check for regular expressions, kept through its edits.
    mutable EdCheckedText m_checked;
    std::optional<Count> m_count;
    std::optional<Finding> m_finding;
    std::optional<FoundMatch> m_lastFound;
    bool m_tooComplex = false;
    /// The last search for a match selected one before it returned.
    bool m_foundAtOnce = false;
    /// The status says what Replace All did; a count that ends leaves it.
    bool m_holdStatus = false;
    /// The finder selects a match: the selection's change is its own.
    bool m_selecting = false;
    QTimer *m_workTimer = nullptr;
    /// When a first count last showed its matches so far.
    QElapsedTimer m_progressShown;
    qint64 m_turnNanoseconds = DefaultTurnNanoseconds;
    bool m_highlightsShown = false;
    QString m_status;
};

} // namespace editor
