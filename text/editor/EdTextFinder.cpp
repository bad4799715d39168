#include "text/editor/EdTextFinder.h"

#include "text/editor/EdFindBar.h"
#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/textkit/TextSelectionNavigation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>

namespace editor {

using namespace textkit;

namespace {

const QString &emptyString()
{
    static const QString empty;
    return empty;
}

} // namespace

// ---- Client ------------------------------------------------------------------------------------

const QString &EdTextFinderClient::string() const
{
    return m_textView ? m_textView->textContentStorage()->string() : emptyString();
}

qsizetype EdTextFinderClient::stringLength() const
{
    return string().size();
}

bool EdTextFinderClient::isSelectable() const
{
    return m_textView && m_textView->isSelectable();
}

bool EdTextFinderClient::isEditable() const
{
    return m_textView && m_textView->isEditable();
}

CharRange EdTextFinderClient::firstSelectedRange() const
{
    if (!m_textView)
        return {0, 0};
    const QList<TextSelection> selections = m_textView->textLayoutManager()->textSelections();
    if (selections.isEmpty() || selections.first().textRanges().isEmpty())
        return {0, 0};
    return m_textView->textContentStorage()->charRange(selections.first().textRanges().first());
}

QList<CharRange> EdTextFinderClient::selectedRanges() const
{
    QList<CharRange> ranges;
    if (!m_textView)
        return ranges;
    for (const TextSelection &selection : m_textView->textLayoutManager()->textSelections()) {
        if (selection.isTransient())
            continue;
        for (const TextRange &r : selection.textRanges())
            ranges.append(m_textView->textContentStorage()->charRange(r));
    }
    return ranges;
}

void EdTextFinderClient::setSelectedRanges(const QList<CharRange> &ranges)
{
    if (!m_textView)
        return;
    QList<TextRange> converted;
    for (const CharRange &range : ranges) {
        if (const std::optional<TextRange> r = m_textView->textContentStorage()->textRange(range))
            converted.append(*r);
    }
    // Nothing that fits leaves the selection as it is, rather than selecting nothing at all.
    if (converted.isEmpty())
        return;
    m_textView->textLayoutManager()->setTextSelections({TextSelection(
        converted, TextSelection::Affinity::Downstream, TextSelection::Granularity::Character)});
    m_textView->updateSelectionHighlights();
    m_textView->updateSelectedLineHighlight();
    m_textView->updateTypingAttributes();
    m_textView->layoutGutter();
}

bool EdTextFinderClient::shouldReplaceCharacters(const QList<CharRange> &ranges,
                                                 const QStringList &strings) const
{
    if (!m_textView)
        return false;
    for (qsizetype i = 0; i < ranges.size() && i < strings.size(); ++i) {
        const std::optional<TextRange> r = m_textView->textContentStorage()->textRange(ranges[i]);
        if (!r)
            continue;
        if (!m_textView->shouldChangeText(*r, strings[i]))
            return false;
    }
    return true;
}

void EdTextFinderClient::replaceCharacters(CharRange range, const QString &string)
{
    if (!m_textView)
        return;
    const std::optional<TextRange> r = m_textView->textContentStorage()->textRange(range);
    if (!r || !m_textView->shouldChangeText(*r, string))
        return;
    m_textView->replaceCharacters(
        *r, AttributedString(string, m_textView->typingAttributes(r->location)), false);
}

void EdTextFinderClient::replaceCharacters(CharRange range, const AttributedString &string)
{
    if (!m_textView)
        return;
    const std::optional<TextRange> r = m_textView->textContentStorage()->textRange(range);
    if (!r || !m_textView->shouldChangeText(*r, string.string()))
        return;
    m_textView->replaceCharacters(*r, string, false);
}

void EdTextFinderClient::scrollRangeToVisible(CharRange range)
{
    if (m_textView)
        m_textView->scrollRangeToVisible(range);
}

QList<CharRange> EdTextFinderClient::visibleCharacterRanges() const
{
    if (!m_textView)
        return {};
    const std::optional<TextRange> viewport =
        m_textView->textLayoutManager()->textViewportLayoutController().viewportRange();
    if (!viewport)
        return {};
    return {m_textView->textContentStorage()->charRange(*viewport)};
}

std::optional<QList<QRectF>> EdTextFinderClient::rectsForCharacterRange(CharRange range) const
{
    if (!m_textView)
        return std::nullopt;
    const std::optional<TextRange> r = m_textView->textContentStorage()->textRange(range);
    if (!r)
        return std::nullopt;
    QList<QRectF> rects;
    m_textView->textLayoutManager()->enumerateTextSegments(
        *r, TextSegmentType::Standard, TextSegmentOption::RangeNotRequired,
        [&](std::optional<TextRange>, QRectF frame, qreal, TextContainer *) {
            rects.append(frame);
            return true;
        });
    return rects;
}

// ---- Bar container -----------------------------------------------------------------------------

EdFindBar *EdTextFinderBarContainer::findBarView() const
{
    return m_client ? m_client->findBarView() : nullptr;
}

void EdTextFinderBarContainer::setFindBarView(EdFindBar *bar)
{
    if (m_client)
        m_client->setFindBarView(bar);
}

bool EdTextFinderBarContainer::isFindBarVisible() const
{
    return m_client && m_client->isFindBarVisible();
}

void EdTextFinderBarContainer::setFindBarVisible(bool visible)
{
    if (m_client)
        m_client->setFindBarVisible(visible);
}

void EdTextFinderBarContainer::findBarViewDidChangeHeight()
{
    if (m_client)
        m_client->findBarViewDidChangeHeight();
}

// ---- Finder ------------------------------------------------------------------------------------

namespace {
// How far a regular expression is taken to look around its match, when an edit is searched
// again around itself; one that looks further is set right by the recount.
constexpr qsizetype RegularExpressionContext = 256;
// How far past the edited stretch a search goes to meet the old matches again, before it leaves
// the rest to the recount.
constexpr qsizetype MeetingDistance = 65536;
// How often a first count that goes on shows how far it got.
constexpr qint64 ProgressIntervalMilliseconds = 100;

const QList<CharRange> &noMatches()
{
    static const QList<CharRange> none;
    return none;
}
} // namespace

EdTextFinder::EdTextFinder(EdTextView *view)
    : QObject(view), m_view(view), m_client(view), m_container(view), m_workTimer(new QTimer(this))
{
    view->addTextChangeObserver(this);
    m_workTimer->setInterval(0);
    connect(m_workTimer, &QTimer::timeout, this, [this] {
        EdSearchBudget budget = turnBudget();
        work(budget);
    });
    connect(view, &EdTextView::didChangeSelectionNotification, this,
            [this] { selectionDidChange(); });
}

EdTextFinder::~EdTextFinder() = default;

EdFindBar *EdTextFinder::existingFindBar() const
{
    return m_bar;
}

EdFindBar *EdTextFinder::findBar()
{
    if (!m_bar && m_view) {
        m_bar = new EdFindBar(this, m_view);
        m_container.setFindBarView(m_bar);
    }
    return m_bar;
}

bool EdTextFinder::validateAction(EdTextFinderAction action) const
{
    if (!m_view)
        return false;
    const bool canSearch = m_search.canSearch();
    const bool editable = m_client.isEditable();
    const bool hasSelection = m_client.firstSelectedRange().length > 0;
    const bool barVisible = m_container.isFindBarVisible();
    switch (action) {
    case EdTextFinderAction::ShowFindInterface:
        return true;
    case EdTextFinderAction::ShowReplaceInterface:
        return editable;
    case EdTextFinderAction::NextMatch:
    case EdTextFinderAction::PreviousMatch:
        return canSearch;
    case EdTextFinderAction::Replace:
    case EdTextFinderAction::ReplaceAndFind:
    case EdTextFinderAction::ReplaceAll:
        return canSearch && editable;
    case EdTextFinderAction::ReplaceAllInSelection:
        return canSearch && editable && hasSelection;
    case EdTextFinderAction::SetSearchString:
        return hasSelection;
    case EdTextFinderAction::SelectAll:
    case EdTextFinderAction::SelectAllInSelection:
        // One selection holds one range here.
        return m_client.allowsMultipleSelection() && canSearch;
    case EdTextFinderAction::HideFindInterface:
        return barVisible;
    case EdTextFinderAction::HideReplaceInterface:
        return barVisible && m_bar && m_bar->isReplaceShown();
    }
    return false;
}

void EdTextFinder::performAction(EdTextFinderAction action)
{
    if (!validateAction(action))
        return;
    switch (action) {
    case EdTextFinderAction::ShowFindInterface:
    case EdTextFinderAction::ShowReplaceInterface: {
        EdFindBar *bar = findBar();
        bar->setReplaceShown(action == EdTextFinderAction::ShowReplaceInterface ||
                             (bar->isReplaceShown() && m_container.isFindBarVisible()));
        // A selection within one line is what the user wants to find.
        const CharRange selected = m_client.firstSelectedRange();
        if (selected.length > 0 && selected.length <= 1000) {
            const QString text = m_client.string().mid(selected.location, selected.length);
            if (!text.contains(u'\n') && !text.contains(u'\r'))
                setSearchString(text);
        }
        m_incrementalStart = m_client.firstSelectedRange().location;
        m_container.setFindBarVisible(true);
        setHighlightsShown(true);
        bar->focusSearchField();
        break;
    }
    case EdTextFinderAction::HideFindInterface:
        m_container.setFindBarVisible(false);
        setHighlightsShown(false);
        break;
    case EdTextFinderAction::HideReplaceInterface:
        if (m_bar)
            m_bar->setReplaceShown(false);
        break;
    case EdTextFinderAction::NextMatch:
        findNext(false);
        break;
    case EdTextFinderAction::PreviousMatch:
        findNext(true);
        break;
    case EdTextFinderAction::Replace:
        if (!replace())
            findNext(false);
        break;
    case EdTextFinderAction::ReplaceAndFind:
        replace();
        findNext(false);
        break;
    case EdTextFinderAction::ReplaceAll:
        replaceAll();
        break;
    case EdTextFinderAction::ReplaceAllInSelection:
        replaceAll(m_client.firstSelectedRange());
        break;
    case EdTextFinderAction::SetSearchString: {
        const CharRange selected = m_client.firstSelectedRange();
        setSearchString(m_client.string().mid(selected.location, selected.length));
        break;
    }
    case EdTextFinderAction::SelectAll:
    case EdTextFinderAction::SelectAllInSelection:
        break;
    }
}

void EdTextFinder::setSearchString(const QString &pattern)
{
    if (pattern == m_search.pattern())
        return;
    m_search = EdTextSearch(pattern, m_search.options());
    invalidateMatches();
}

void EdTextFinder::setOptions(const EdFindOptions &options)
{
    if (options == m_search.options())
        return;
    m_search = EdTextSearch(m_search.pattern(), options);
    invalidateMatches();
}

void EdTextFinder::setReplaceString(const QString &string)
{
    m_replaceString = string;
}

void EdTextFinder::setSearchesInSelection(bool on)
{
    if (on == m_scope.has_value())
        return;
    if (on) {
        const CharRange selected = m_client.firstSelectedRange();
        // A caret is no scope: the whole text is searched until something is selected.
        if (selected.length == 0)
            return;
        m_scope = selected;
    } else {
        m_scope.reset();
    }
    invalidateMatches();
}

CharRange EdTextFinder::searchScope() const
{
    return m_scope.value_or(CharRange{0, m_client.stringLength()});
}

void EdTextFinder::invalidateMatches()
{
    stopFinding();
    stopCount();
    m_matches.reset();
    m_lastFound.reset();
    m_tooComplex = false;
    m_holdStatus = false;
    // Only a regular expression reads the text through the check.
    if (!m_search.options().regularExpression)
        m_checked.reset();
    if (!m_search.isValid())
        setStatus(m_search.errorString());
    else if (m_search.isEmpty())
        setStatus(QString());
    startCount(true);
    Q_EMIT searchStateChanged();
}

const QList<CharRange> &EdTextFinder::matches() const
{
    if (m_count && m_count->fresh)
        return m_count->matches;
    return m_matches ? *m_matches : noMatches();
}

bool EdTextFinder::isCountComplete() const
{
    return m_matches.has_value() && !(m_count && m_count->fresh) && !m_tooComplex;
}

qsizetype EdTextFinder::currentMatchIndex() const
{
    const CharRange selected = m_client.firstSelectedRange();
    const QList<CharRange> &all = matches();
    const auto it = std::lower_bound(
        all.begin(), all.end(), selected.location,
        [](const CharRange &match, qsizetype location) { return match.location < location; });
    if (it == all.end() || it->location != selected.location || it->length != selected.length)
        return -1;
    return it - all.begin();
}

QList<CharRange> EdTextFinder::visibleMatches() const
{
    QList<CharRange> visible;
    if (!m_view || !m_search.canSearch())
        return visible;
    const QList<CharRange> &all = matches();
    // The characters of the lines that show, paragraph by paragraph: a long line is many
    // short lines side by side, and only those on screen are looked at.
    const QRectF shown = m_view->visibleRect().translated(-m_view->gutterWidth(), 0);
    const TextViewportLayoutController &controller =
        m_view->textLayoutManager()->textViewportLayoutController();
    for (const TextLayoutFragmentPtr &fragment : controller.viewportFragments()) {
        const QRectF frame = fragment->layoutFragmentFrame();
        if (!frame.intersects(shown.adjusted(0, -1, 0, 1)))
            continue;
        const qsizetype start = fragment->rangeInElement().location.offset;
        for (const TextLineFragment &line :
             fragment->textLineFragments(shown.translated(-frame.topLeft()))) {
            const CharRange chars = line.characterRange();
            const qsizetype from = start + chars.location;
            const qsizetype to = start + chars.end();
            // Matches are in order and do not overlap, so their ends are in order too.
            auto it =
                std::lower_bound(all.begin(), all.end(), from,
                                 [](const CharRange &m, qsizetype at) { return m.end() < at; });
            for (; it != all.end() && it->location <= to; ++it) {
                if (visible.isEmpty() || visible.last() != *it)
                    visible.append(*it);
            }
        }
    }
    return visible;
}

void EdTextFinder::selectMatch(CharRange range, const QList<CharRange> &groups)
{
    m_selecting = true;
    m_client.setSelectedRanges({range});
    m_client.scrollRangeToVisible(range);
    m_selecting = false;
    m_lastFound = FoundMatch{range, groups};
    m_holdStatus = false;
    updateStatusForCurrentMatch();
    Q_EMIT searchStateChanged();
}

void EdTextFinder::updateStatusForCurrentMatch()
{
    if (!m_search.isValid()) {
        setStatus(m_search.errorString());
        return;
    }
    if (m_search.isEmpty()) {
        setStatus(QString());
        return;
    }
    // A closed bar counts nothing and says nothing; after Replace All the bar says what it did.
    if (!m_highlightsShown || m_holdStatus)
        return;
    if (m_tooComplex) {
        setStatus(tr("Stopped: the expression takes too long to match"));
        return;
    }
    const qsizetype count = matches().size();
    const bool soFar = m_count && m_count->fresh;
    if (count == 0) {
        setStatus(soFar || m_finding ? tr("Searching…") : tr("No matches"));
        return;
    }
    const QString number = QLocale().toString(count);
    const qsizetype index = currentMatchIndex();
    if (soFar) {
        setStatus(index < 0 ? tr("%1+ matches").arg(number)
                            : tr("%1 of %2+").arg(QLocale().toString(index + 1), number));
        return;
    }
    const QString total =
        count >= CountLimit ? tr("more than %1").arg(QLocale().toString(CountLimit)) : number;
    if (index < 0)
        setStatus(count == 1 ? tr("1 match") : tr("%1 matches").arg(total));
    else
        setStatus(tr("%1 of %2").arg(QLocale().toString(index + 1), total));
}

bool EdTextFinder::findNext(bool backwards)
{
    if (!m_search.canSearch()) {
        updateStatusForCurrentMatch();
        return false;
    }
    const CharRange selected = m_client.firstSelectedRange();
    Finding finding;
    if (!backwards) {
        // From the end of the selection; an empty match where the caret is already is passed.
        finding.kind = Finding::Next;
        finding.origin = selected.end();
        finding.at = selected.end();
        finding.begun = finding.at;
        if (selected.length == 0)
            finding.passed = selected.location;
    } else {
        finding.kind = Finding::Previous;
        finding.origin = selected.location;
        finding.backward = EdTextSearch::Scanner::BackwardSearch(selected.location);
    }
    return startFinding(finding);
}

bool EdTextFinder::findIncrementally()
{
    if (!m_search.canSearch()) {
        updateStatusForCurrentMatch();
        Q_EMIT searchStateChanged();
        return false;
    }
    Finding finding;
    finding.kind = Finding::Incremental;
    finding.origin = m_incrementalStart;
    finding.at = m_incrementalStart;
    finding.begun = finding.at;
    return startFinding(finding);
}

bool EdTextFinder::startFinding(Finding finding)
{
    stopFinding();
    m_holdStatus = false;
    m_finding = finding;
    m_foundAtOnce = false;
    EdSearchBudget budget = turnBudget();
    work(budget);
    if (m_finding) {
        // Still searching: the bar says so until the match is selected.
        updateStatusForCurrentMatch();
        Q_EMIT searchStateChanged();
        return false;
    }
    return m_foundAtOnce;
}

void EdTextFinder::advanceFinding(EdSearchBudget &budget)
{
    Finding &f = *m_finding;
    const CharRange scope = searchScope();
    const EdTextSearch::Scanner scanner = this->scanner(scope);
    for (;;) {
        if (budget.shouldStop())
            return;
        if (f.kind != Finding::Previous) {
            const EdSearchStep step =
                scanner.findForward(f.at, f.phase == 0 ? -1 : f.origin, budget, f.begun);
            if (step.outcome == EdSearchStep::Paused) {
                f.at = step.resume;
                return;
            }
            if (step.outcome == EdSearchStep::TooComplex) {
                finishFinding(step, {});
                return;
            }
            if (step.found()) {
                const CharRange m = step.match;
                // An empty match goes where the caret goes: between two characters as the user
                // sees them.
                const bool passedOver =
                    m.length == 0 && (m.location == f.passed || !isCaretPosition(m.location));
                if (!passedOver) {
                    finishFinding(step, scanner.lastGroups());
                    return;
                }
                if (m.location < scope.end()) {
                    f.at = scanner.nextSearchStart(m);
                    f.begun = f.at;
                    continue;
                }
            }
            // None in this part: round the end to the start, up to where the search began.
            if (f.phase == 0) {
                f.phase = 1;
                f.at = scope.location;
                f.begun = f.at;
                f.passed.reset();
                continue;
            }
            finishFinding({}, {});
            return;
        }
        if (f.phase == 1) {
            // Round the start to the end: an empty match at the very end comes first.
            const EdSearchStep step = scanner.findForward(scope.end(), -1, budget);
            if (step.outcome == EdSearchStep::Paused)
                return;
            if (step.outcome != EdSearchStep::NotFound) {
                finishFinding(step, scanner.lastGroups());
                return;
            }
            f.phase = 2;
            f.backward = EdTextSearch::Scanner::BackwardSearch(scope.end());
            continue;
        }
        const EdSearchStep step = scanner.findBackward(f.backward, budget);
        if (step.outcome == EdSearchStep::Paused)
            return;
        if (step.found() && step.match.length == 0 && !isCaretPosition(step.match.location)) {
            f.backward = EdTextSearch::Scanner::BackwardSearch(step.match.location);
            continue;
        }
        if (step.outcome != EdSearchStep::NotFound) {
            finishFinding(step, scanner.lastGroups());
            return;
        }
        if (f.phase == 0) {
            f.phase = 1;
            continue;
        }
        finishFinding({}, {});
        return;
    }
}

void EdTextFinder::finishFinding(const EdSearchStep &step, const QList<CharRange> &groups)
{
    const Finding finding = *m_finding;
    m_finding.reset();
    if (step.outcome == EdSearchStep::TooComplex) {
        m_tooComplex = true;
        updateStatusForCurrentMatch();
        Q_EMIT searchStateChanged();
        return;
    }
    if (!step.found()) {
        updateStatusForCurrentMatch();
        Q_EMIT searchStateChanged();
        return;
    }
    if (finding.kind != Finding::Incremental)
        m_incrementalStart = step.match.location;
    m_foundAtOnce = true;
    selectMatch(step.match, groups);
}

void EdTextFinder::stopFinding()
{
    m_finding.reset();
    scheduleWork();
}

void EdTextFinder::work(EdSearchBudget &budget)
{
    if (m_finding)
        advanceFinding(budget);
    if (!m_finding && m_count)
        advanceCount(budget);
    scheduleWork();
}

void EdTextFinder::scheduleWork()
{
    if (m_finding || m_count) {
        if (!m_workTimer->isActive())
            m_workTimer->start();
    } else {
        m_workTimer->stop();
    }
}

bool EdTextFinder::replace()
{
    if (!m_search.canSearch() || !m_client.isEditable())
        return false;
    const CharRange selected = m_client.firstSelectedRange();
    QString with;
    {
        // The match a search selected keeps the groups it was found with (a match that keeps
        // only its end, with \K, started before the selection); any other selection is a match
        // when one starts there and is the selection.
        const EdTextSearch::Scanner scanner = this->scanner(searchScope());
        QList<CharRange> groups;
        if (m_lastFound && m_lastFound->range == selected)
            groups = m_lastFound->groups;
        else if (scanner.isMatch(selected))
            groups = scanner.lastGroups();
        else
            return false;
        with = m_search.options().regularExpression
                   ? EdTextSearch::expand(m_client.string(), groups, m_replaceString)
                   : m_replaceString;
    }
    if (!m_client.shouldReplaceCharacters({selected}, {with}))
        return false;
    const qsizetype before = m_client.stringLength();
    m_client.replaceCharacters(selected, with);
    if (m_client.stringLength() == before - selected.length + with.size())
        m_client.setSelectedRanges({CharRange{selected.location + with.size(), 0}});
    return true;
}

qsizetype EdTextFinder::replaceAll(std::optional<CharRange> scope)
{
    if (!m_view || !m_search.canSearch() || !m_client.isEditable())
        return 0;
    const CharRange where = scope.value_or(searchScope());
    // One scanner for the search and every replacement: the text is checked once. Each
    // replacement is made from the groups of the match as it was found.
    const EdTextSearch::Scanner scanner = this->scanner(where);
    QList<CharRange> found;
    QStringList strings;
    EdSearchBudget unbounded;
    for (qsizetype at = scanner.scope().location; at <= scanner.scope().end();) {
        const EdSearchStep step = scanner.findForward(at, -1, unbounded);
        if (step.outcome == EdSearchStep::TooComplex) {
            // Not every match is known: replacing those found so far would look complete.
            m_holdStatus = false;
            setStatus(tr("Nothing replaced: the expression takes too long to match"));
            m_holdStatus = true;
            Q_EMIT searchStateChanged();
            return 0;
        }
        if (!step.found())
            break;
        at = scanner.nextSearchStart(step.match);
        if (!isFindable(step.match))
            continue;
        found.append(step.match);
        strings.append(scanner.replacementOfLastMatch(m_replaceString));
    }
    if (found.isEmpty()) {
        setStatus(tr("No matches"));
        Q_EMIT searchStateChanged();
        return 0;
    }
    if (!m_client.shouldReplaceCharacters(found, strings))
        return 0;

    // One replacement from the first match to the end of the last, built in one pass: the
    // text between the matches keeps its attributes, each replacement takes the attributes
    // typed at its match. One edit is one undo step and costs one pass over the span, however
    // many matches it holds.
    const TextStorage &storage = m_view->textContentStorage()->textStorage();
    const qsizetype spanStart = found.first().location;
    const qsizetype spanEnd = found.last().end();
    AttributedString rebuilt;
    qsizetype at = spanStart;
    for (qsizetype i = 0; i < found.size(); ++i) {
        const CharRange &match = found.at(i);
        if (match.location > at)
            rebuilt.append(storage.attributedSubstring({at, match.location - at}));
        rebuilt.append(strings.at(i), m_view->typingAttributes(TextLocation(match.location)));
        at = match.end();
    }
    // Where the selection and the scope stand afterwards: each position moves by what the
    // replacements before it added or took away.
    const auto mapped = [&](qsizetype position) {
        qsizetype shift = 0;
        for (qsizetype i = 0; i < found.size() && found.at(i).location < position; ++i) {
            const CharRange &match = found.at(i);
            const qsizetype newLength = strings.at(i).size();
            if (match.end() > position) // inside a match: inside its replacement
                return match.location + shift + std::min(position - match.location, newLength);
            shift += newLength - match.length;
        }
        return position + shift;
    };
    const CharRange selected = m_client.firstSelectedRange();
    const qsizetype newStart = mapped(selected.location);
    const qsizetype newEnd = mapped(selected.end());
    const std::optional<CharRange> oldScope = m_scope;
    std::optional<CharRange> newScope;
    if (oldScope) {
        const qsizetype s = mapped(oldScope->location);
        newScope = CharRange{s, mapped(oldScope->end()) - s};
    }
    const std::optional<TextRange> span =
        m_view->textContentStorage()->textRange(CharRange{spanStart, spanEnd - spanStart});
    if (!span)
        return 0;
    m_view->breakUndoCoalescing();
    // Counted afresh afterwards: nothing to follow through this edit.
    stopFinding();
    stopCount();
    m_matches.reset();
    m_view->replaceCharacters(*span, rebuilt, false);
    m_scope = newScope;
    m_matches.reset();
    m_client.setSelectedRanges({CharRange{newStart, newEnd - newStart}});
    startCount(true);
    const qsizetype count = found.size();
    m_holdStatus = false;
    setStatus(count == 1 ? tr("1 replaced") : tr("%1 replaced").arg(QLocale().toString(count)));
    m_holdStatus = true;
    Q_EMIT searchStateChanged();
    return count;
}

void EdTextFinder::setHighlightsShown(bool shown)
{
    if (shown == m_highlightsShown)
        return;
    m_highlightsShown = shown;
    if (shown) {
        startCount(true);
    } else {
        // A closed bar follows no edits, counts nothing and keeps no copy of the text: the next
        // search checks it again.
        stopFinding();
        stopCount();
        m_matches.reset();
        m_checked.reset();
        m_tooComplex = false;
    }
    Q_EMIT searchStateChanged();
}

void EdTextFinder::setStatus(const QString &status)
{
    m_status = status;
}

void EdTextFinder::textViewDidChangeCharacters(EdTextView &, const EdTextChange &change)
{
    m_checked.textDidChange(m_client.string(), change.replacedRange.location.offset,
                            change.replacedRange.length(), change.insertedRange.length());
    // The scope follows the edit: what lies before stays, what lies after shifts, and an edit
    // inside it widens or narrows it.
    if (m_scope) {
        const qsizetype editStart = change.replacedRange.location.offset;
        const qsizetype editEnd = change.replacedRange.endLocation.offset;
        const auto follow = [&](qsizetype position, bool isEnd) {
            if (position < editStart || (!isEnd && position == editStart))
                return position;
            if (position >= editEnd)
                return position + change.delta();
            return editStart + (isEnd ? change.insertedRange.length() : 0);
        };
        const qsizetype s = follow(m_scope->location, false);
        const qsizetype e = std::max(s, follow(m_scope->end(), true));
        m_scope = CharRange{s, e - s};
    }
    if (m_incrementalStart > change.replacedRange.location.offset)
        m_incrementalStart = std::max<qsizetype>(change.replacedRange.location.offset,
                                                 m_incrementalStart + change.delta());
    // A search for the next match was for the text as it was.
    m_lastFound.reset();
    if (m_finding)
        stopFinding();
    if (!m_highlightsShown || !m_search.canSearch() || (!m_matches && !m_count))
        return;
    m_holdStatus = false;
    if (m_tooComplex || !m_matches) {
        // Nothing whole to follow: counted afresh.
        m_tooComplex = false;
        startCount(true);
        Q_EMIT searchStateChanged();
        return;
    }
    EdSearchBudget budget = turnBudget();
    switch (updateMatchesAround(change, budget)) {
    case Update::Sure:
        if (m_count)
            startCount(false);
        break;
    case Update::Unsure:
        startCount(false);
        break;
    case Update::TooComplex:
        stopCount();
        m_tooComplex = true;
        break;
    }
    updateStatusForCurrentMatch();
    Q_EMIT searchStateChanged();
}

EdTextFinder::Update EdTextFinder::updateMatchesAround(const EdTextChange &change,
                                                       EdSearchBudget &budget)
{
    QList<CharRange> &old = *m_matches;
    const bool expression = m_search.options().regularExpression;
    // How far a match's text, or what it is checked against, reaches: characters further from
    // the edit cannot make or unmake a plain match (a whole word looks one character further).
    const qsizetype reach = expression ? RegularExpressionContext : m_search.pattern().size() + 1;
    const qsizetype editStart = change.replacedRange.location.offset;
    const qsizetype editEnd = change.replacedRange.endLocation.offset; // before the edit
    const qsizetype newEnd = change.insertedRange.endLocation.offset;  // after it
    const qsizetype delta = change.delta();
    const CharRange scope = searchScope();
    bool sure = !expression && old.size() < CountLimit;

    // The old matches the edit may have touched; those before them stay as they are, those
    // after them move by the change in length.
    const auto touchedFrom =
        std::lower_bound(old.begin(), old.end(), editStart - reach,
                         [](const CharRange &m, qsizetype at) { return m.end() < at; });
    const auto touchedTo =
        std::upper_bound(touchedFrom, old.end(), editEnd + reach,
                         [](qsizetype at, const CharRange &m) { return at < m.location; });
    qsizetype from = editStart - reach;
    qsizetype to = newEnd + reach;
    if (touchedFrom != touchedTo) {
        from = std::min(from, touchedFrom->location);
        to = std::max(to, std::prev(touchedTo)->end() + delta);
    }
    const qsizetype kept = touchedFrom - old.begin();
    QList<CharRange> after;
    after.reserve(old.end() - touchedTo);
    for (auto it = touchedTo; it != old.end(); ++it)
        after.append(CharRange{it->location + delta, it->length});
    old.resize(kept);
    // Search again from before the edit until a match is one of the old ones again: from there
    // on the search finds what it found before, the text being the same. The search starts
    // where a character does, and goes no further than a little past the edit.
    const EdTextSearch::Scanner scanner = this->scanner(scope);
    from = scanner.characterStart(std::max(from, scope.location));
    if (!old.isEmpty())
        from = std::max(from, scanner.nextSearchStart(old.last()));
    const qsizetype limit = to + MeetingDistance;
    qsizetype next = 0; // the first of `after` not passed yet
    qsizetype at = from;
    // Where a count of the whole scope begins the search that goes on from here (\G).
    qsizetype begun = old.isEmpty() ? scope.location : scanner.nextSearchStart(old.last());
    while (old.size() < CountLimit) {
        const EdSearchStep step = budget.shouldStop()
                                      ? EdSearchStep{EdSearchStep::Paused, {}, at}
                                      : scanner.findForward(at, limit, budget, begun);
        if (step.outcome == EdSearchStep::TooComplex)
            return Update::TooComplex;
        if (step.outcome == EdSearchStep::Paused || !step.found()) {
            // Those not passed yet stay until the recount says; past the limit, none of them was
            // met, and where the search stopped early, those it did not reach are kept.
            const qsizetype reached =
                step.outcome == EdSearchStep::Paused ? at : std::min(limit + 1, scope.end() + 1);
            while (next < after.size() && after.at(next).location < reached)
                ++next;
            if (next < after.size() || step.outcome == EdSearchStep::Paused)
                sure = false;
            break;
        }
        const CharRange found = step.match;
        while (next < after.size() && after.at(next).location < found.location)
            ++next; // passed over: no longer a match
        if (found.location >= to && next < after.size() && after.at(next) == found)
            break; // met again
        if (isFindable(found))
            old.append(found);
        at = scanner.nextSearchStart(found);
        begun = at;
    }
    for (; next < after.size() && old.size() < CountLimit; ++next)
        old.append(after.at(next));
    if (old.size() >= CountLimit)
        sure = false;
    return sure ? Update::Sure : Update::Unsure;
}

void EdTextFinder::startCount(bool fresh)
{
    m_count.reset();
    if (!m_highlightsShown || !m_search.canSearch()) {
        scheduleWork();
        return;
    }
    m_count = Count{{}, searchScope().location, searchScope().location, fresh};
    if (fresh) {
        m_matches.reset();
        m_tooComplex = false;
        updateStatusForCurrentMatch();
    }
    scheduleWork();
}

void EdTextFinder::stopCount()
{
    m_count.reset();
    scheduleWork();
}

void EdTextFinder::advanceCount(EdSearchBudget &budget)
{
    Count &count = *m_count;
    const CharRange scope = searchScope();
    const EdTextSearch::Scanner scanner = this->scanner(scope);
    const qsizetype before = count.matches.size();
    for (;;) {
        if (count.matches.size() >= CountLimit) {
            finishCount(false);
            return;
        }
        if (budget.shouldStop())
            break;
        const EdSearchStep step = scanner.findForward(count.next, -1, budget, count.begun);
        if (step.outcome == EdSearchStep::Paused) {
            count.next = step.resume;
            break;
        }
        if (step.outcome == EdSearchStep::TooComplex || !step.found()) {
            finishCount(step.outcome == EdSearchStep::TooComplex);
            return;
        }
        if (isFindable(step.match))
            count.matches.append(step.match);
        count.next = scanner.nextSearchStart(step.match);
        count.begun = count.next;
    }
    // A first count shows what it has found so far: its first matches at once, more of them
    // now and then.
    if (count.fresh && count.matches.size() != before &&
        (before == 0 || !m_progressShown.isValid() ||
         m_progressShown.hasExpired(ProgressIntervalMilliseconds))) {
        m_progressShown.start();
        updateStatusForCurrentMatch();
        Q_EMIT searchStateChanged();
    }
}

void EdTextFinder::finishCount(bool tooComplex)
{
    Count count = std::move(*m_count);
    m_count.reset();
    const bool changed = !m_matches || count.matches != *m_matches || tooComplex != m_tooComplex;
    m_matches = std::move(count.matches);
    m_tooComplex = tooComplex;
    scheduleWork();
    if (changed) {
        updateStatusForCurrentMatch();
        Q_EMIT searchStateChanged();
    }
}

EdTextSearch::Scanner EdTextFinder::scanner(CharRange scope) const
{
    const QString &text = m_client.string();
    if (m_search.options().regularExpression && m_search.canSearch())
        m_checked.prepare(text, m_search.foldsLineEnds());
    return EdTextSearch::Scanner(m_search, text, scope, &m_checked);
}

bool EdTextFinder::isFindable(CharRange match) const
{
    return match.length > 0 || isCaretPosition(match.location);
}

bool EdTextFinder::isCaretPosition(qsizetype position) const
{
    if (!m_view || position <= 0 || position >= m_client.stringLength())
        return true;
    // Between two characters below the combining marks, but for a carriage return and its line
    // feed, a character ends and another starts.
    const QString &text = m_client.string();
    const char16_t before = text.at(position - 1).unicode();
    const char16_t after = text.at(position).unicode();
    if (before < 0x300 && after < 0x300 && !(before == u'\r' && after == u'\n'))
        return true;
    TextSelectionNavigation &navigation = m_view->textLayoutManager()->textSelectionNavigation();
    return navigation.nextCharacter(navigation.previousCharacter(position)) == position;
}

void EdTextFinder::selectionDidChange()
{
    if (m_selecting)
        return;
    // The user moved on: a search still under way for the next match would take the selection
    // away from where it is now.
    if (m_finding)
        stopFinding();
    // Only a bar that shows says where the selection stands among the matches.
    if (!m_highlightsShown || !m_search.canSearch())
        return;
    const QString before = m_status;
    m_holdStatus = false;
    updateStatusForCurrentMatch();
    if (m_status != before)
        Q_EMIT searchStateChanged();
}

} // namespace editor
