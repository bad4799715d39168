// Measures the editor view against QPlainTextEdit on svgo-like documents.
//
// Run without arguments. Each (document, wrapping, implementation) runs in a child process of
// its own, so that each peak memory figure belongs to one implementation alone. Prints
//   BENCH <case> ours_ms=<float> peer_ms=<float> ratio=<ours/peer>
//   MEM <document>_<wrap> ours_peak_kb=<int> peer_peak_kb=<int>
// Pass --quick to leave out the 16 MB line (its peer takes minutes), or --doc <name> for one
// document (1MB_line, 4MB_line, 16MB_line, 100k_lines).
//
// Then, key by key in the middle of the 4 MB line and of the 100,000-line text: 200 typed
// characters, then Backspace held for 200 characters, each key event followed by a repaint:
//   BENCH type_keys_<typing|backspace>_<document>_<wrap> ours_ms=<per key> peer_ms=<per key>
//         ratio=<ours/peer>
// QPlainTextEdit takes seconds per key on the 4 MB line: there it types --peer-keys keys
// (default 10) and its figure is the mean of those. --keys runs only these lines.
//
// Then the accessories, each side in a child of its own as well:
//   BENCH find_next_4MB_line      one "find next" of a term that occurs about 10,000 times, with
//                                 the scroll to the match and a repaint (mean of 20)
//   BENCH replace_all_4MB_line    replacing every occurrence of that term, and a repaint
//   BENCH gutter_scroll_100k_lines a page scroll with line numbers shown, and a repaint of the
//                                 whole view (mean of 20); the peer draws its line numbers the
//                                 way Qt's own code editor example does
//   BENCH find_regex_4MB_line     the first "find next" of a regular expression that matches
//                                 about 13,000 times, with the count of its matches, the scroll
//                                 and a repaint; the peer is QPlainTextEdit's find with the same
//                                 expression
//   BENCH type_with_find_bar_4MB_line  a key typed in the middle of the 4 MB line with the find
//                                 bar open on a term that occurs about 10,000 times, and a repaint
//                                 (mean of 50); the peer is the same keystroke with the bar closed.
//                                 Between keys the event loop runs, as it does between a person's
//                                 keystrokes, so that work deferred off the keystroke gets done
//   BENCH type_with_find_bar_regex_16MB  the same on the 16 MB line, the bar searching for a
//                                 regular expression that matches about 30,000 times (mean of
//                                 50 keys); the peer is the same keystroke with the bar closed.
//                                 Again with one lone surrogate near the end of the line:
//   BENCH type_with_find_bar_regex_16MB_lone_surrogate
//   BENCH regex_recount_16MB      after one key typed with the bar open on that expression, the
//                                 whole recount of its matches, run by the event loop until it
//                                 is done; the peer is one count of every match of the same
//                                 expression over the same text
//   BENCH find_bar_expensive_regex_16MB  the longest turn of the event loop (a key and its repaint,
//                                 or one pass of the loop) while the bar opens on the 16 MB line,
//                                 (?:\w+\s?)+/> is typed into it key by key, its count runs to the
//                                 end, and ten keys are typed in the text, the loop turning
//                                 between keys (after a first key typed before, whose cost
//                                 type_middle_16MB_line measures); the peer is one count of every
//                                 match of the expression with QRegularExpression, in one go: what
//                                 the window waits for when a count is not cut into turns. The
//                                 bar's count must finish and agree with the peer's
//   BENCH find_bar_dot_regex_4MB_line  the same for .*fill="#fff" on the 4 MB line, which
//                                 holds no such fill: a dot repeated up to a name that is not
//                                 there, where one attempt gives back the whole line character by
//                                 character: the bar may stop it as too complex, where that takes
//                                 longer than a turn may
//   BENCH find_bar_dot_regex_16MB the same on the 16 MB line
//   BENCH find_bar_repeated_items_regex_4MB_line  the same for \w*\w*\w*! on the 4 MB line with a
//                                 picture in it (a run of a million letters and digits, as an
//                                 embedded image), where the three repetitions go back and forth;
//                                 the bar may stop it as too complex
//   BENCH replace_all_regex_4MB_line  Replace All of fill="#[0-9a-f]+" with fill="#000" on the
//                                 4 MB line, with a repaint; the peer is QString::replace with
//                                 the same expression, whose text ours must leave
//   MEM scroll_all_100k_lines     peak resident memory after paging through the 100,000 lines
//                                 from the top to the end, each page repainted; peer
//                                 QPlainTextEdit
// Pass --accessories to run only these, or --case <name> for one of them; --doc leaves them out.

#include "bench/common/ChildRun.h"
#include "bench/common/SvgDocuments.h"
#include "text/editor/EdFindBar.h"
#include "text/editor/EdTextFinder.h"
#include "text/editor/EdTextSearch.h"
#include "text/editor/EdTextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>
#include <QToolButton>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1.0e6;
}

void scrollOnePage(QAbstractScrollArea &area)
{
    QScrollBar *bar = area.verticalScrollBar()->maximum() > 0 ? area.verticalScrollBar()
                                                              : area.horizontalScrollBar();
    bar->setValue(bar->value() + bar->pageStep());
}

/// Each side as the benchmarks show it: a window-sized view in a fixed-pitch font, holding text.
void showText(editor::EdTextView &view, const QString &text)
{
    view.resize(1000, 800);
    view.setFont(QFont(QStringLiteral("Monospace"), 11));
    view.show();
    view.setText(text);
}

void showText(QPlainTextEdit &edit, const QString &text)
{
    edit.resize(1000, 800);
    edit.setFont(QFont(QStringLiteral("Monospace"), 11));
    edit.show();
    edit.setPlainText(text);
}

struct Timings
{
    double open = 0, type = 0, scroll = 0, jump = 0;
};

Timings runOurs(const QString &text, bool wrap)
{
    editor::EdTextView view;
    view.resize(1000, 800);
    view.setFont(QFont(QStringLiteral("Monospace"), 11));
    view.setIsHorizontallyResizable(!wrap);
    view.show();
    view.viewport()->grab();
    Timings t;
    QElapsedTimer timer;

    timer.start();
    view.setText(text);
    const double setMs = msSince(timer);
    view.viewport()->grab();
    t.open = msSince(timer);
    if (qEnvironmentVariableIsSet("QUORVANE_BENCH_DETAIL"))
        std::fprintf(stderr, "detail: set text %.3f ms, first paint %.3f ms\n", setMs,
                     t.open - setMs);

    const textkit::TextLocation middle(text.size() / 2);
    view.setSelectedTextRange(textkit::TextRange(middle), true);
    view.scrollRangeToVisible(textkit::TextRange(middle));
    view.viewport()->grab();
    timer.restart();
    view.replaceCharacters(textkit::TextRange(middle),
                           textkit::AttributedString(QStringLiteral("x"), view.typingAttributes()),
                           true);
    const double editMs = msSince(timer);
    view.viewport()->grab();
    t.type = msSince(timer);
    if (qEnvironmentVariableIsSet("QUORVANE_BENCH_DETAIL"))
        std::fprintf(stderr, "detail: edit %.3f ms, repaint %.3f ms\n", editMs, t.type - editMs);

    timer.restart();
    scrollOnePage(view);
    view.viewport()->grab();
    t.scroll = msSince(timer);

    timer.restart();
    const textkit::TextRange end(view.documentRange().endLocation);
    view.setSelectedTextRange(end, true);
    view.scrollRangeToVisible(end);
    view.viewport()->grab();
    t.jump = msSince(timer);
    return t;
}

Timings runPeer(const QString &text, bool wrap)
{
    QPlainTextEdit edit;
    edit.resize(1000, 800);
    edit.setFont(QFont(QStringLiteral("Monospace"), 11));
    edit.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit.show();
    edit.viewport()->grab();
    Timings t;
    QElapsedTimer timer;

    timer.start();
    edit.setPlainText(text);
    edit.viewport()->grab();
    t.open = msSince(timer);

    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(int(text.size() / 2));
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    edit.viewport()->grab();
    timer.restart();
    edit.insertPlainText(QStringLiteral("x"));
    edit.viewport()->grab();
    t.type = msSince(timer);

    timer.restart();
    scrollOnePage(edit);
    edit.viewport()->grab();
    t.scroll = msSince(timer);

    timer.restart();
    edit.moveCursor(QTextCursor::End);
    edit.ensureCursorVisible();
    edit.viewport()->grab();
    t.jump = msSince(timer);
    return t;
}

/// The matches of @p pattern in @p text, one after another, as QRegularExpression finds them.
qsizetype countWithQRegularExpression(const QString &text, const QString &pattern)
{
    const QRegularExpression expression(pattern);
    qsizetype count = 0;
    for (qsizetype at = 0;;) {
        const QRegularExpressionMatch m =
            expression.match(text, at, QRegularExpression::NormalMatch,
                             QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!m.hasMatch())
            break;
        ++count;
        at = std::max(m.capturedEnd(), at + 1);
    }
    return count;
}

/// The term of the 4 MB line that occurs closest to 10,000 times, with its count.
std::pair<QString, qsizetype> findTerm(const QString &text)
{
    std::pair<QString, qsizetype> best;
    for (const char *candidate : {"L1", "L2", "L3", "M1", "M2", "M3", "L4", "L5"}) {
        const QString term = QString::fromLatin1(candidate);
        const qsizetype count = text.count(term);
        if (best.first.isEmpty() || std::abs(count - 10000) < std::abs(best.second - 10000))
            best = {term, count};
    }
    return best;
}

constexpr int Repeats = 20;

/// A regular expression of the 4 MB line that matches closest to 13,000 times, with its count.
std::pair<QString, qsizetype> findRegularExpression(const QString &text)
{
    std::pair<QString, qsizetype> best;
    for (const char *candidate :
         {"L1\\d", "L[12]\\d", "M1\\d", "L\\d{3}", "c1\\.2-3\\.4 5", "z\"/><path fill=\"#1[0-3]"}) {
        const QString pattern = QString::fromLatin1(candidate);
        const qsizetype count = countWithQRegularExpression(text, pattern);
        if (best.first.isEmpty() || std::abs(count - 13000) < std::abs(best.second - 13000))
            best = {pattern, count};
    }
    return best;
}

/// A regular expression of the 16 MB line that matches closest to 30,000 times, with its count.
std::pair<QString, qsizetype> findBusyRegularExpression(const QString &text)
{
    std::pair<QString, qsizetype> best;
    for (const char *candidate :
         {"L1\\d\\d", "M1\\d\\.", "L[12]\\d{2}", "M[1-3]\\d\\.5", "L\\d{3} ", "M\\d{3}\\.5 1"}) {
        const QString pattern = QString::fromLatin1(candidate);
        editor::EdFindOptions options;
        options.caseSensitive = true;
        options.regularExpression = true;
        const qsizetype count =
            editor::EdTextSearch(pattern, options).findAll(text, {0, text.size()}).size();
        if (best.first.isEmpty() || std::abs(count - 30000) < std::abs(best.second - 30000))
            best = {pattern, count};
    }
    return best;
}

/// Peak resident memory of a child that pages through 100,000 lines from the top to the end.
long scrollAllPeak(bool ours)
{
    const QString text = bench::document(QStringLiteral("100k_lines"));
    const auto pageThrough = [](QAbstractScrollArea &area) {
        QScrollBar *bar = area.verticalScrollBar();
        for (int guard = 0; guard < 1000000; ++guard) {
            const int before = bar->value();
            scrollOnePage(area);
            area.viewport()->grab();
            QCoreApplication::processEvents();
            if (bar->value() == before && bar->value() >= bar->maximum())
                break;
        }
    };
    if (ours) {
        editor::EdTextView view;
        showText(view, text);
        view.viewport()->grab();
        pageThrough(view);
    } else {
        QPlainTextEdit edit;
        showText(edit, text);
        edit.viewport()->grab();
        pageThrough(edit);
    }
    return peakKilobytes();
}

/// A QPlainTextEdit with a line-number area drawn as in Qt's code editor example.
class NumberedPlainTextEdit : public QPlainTextEdit
{
public:
    NumberedPlainTextEdit() : m_area(new Area(this))
    {
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateMargins(); });
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
            if (dy)
                m_area->scroll(0, dy);
            else
                m_area->update(0, rect.y(), m_area->width(), rect.height());
        });
        updateMargins();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        const QRect r = contentsRect();
        m_area->setGeometry(QRect(r.left(), r.top(), areaWidth(), r.height()));
    }

private:
    class Area : public QWidget
    {
    public:
        explicit Area(NumberedPlainTextEdit *edit) : QWidget(edit), m_edit(edit) {}

    protected:
        void paintEvent(QPaintEvent *event) override { m_edit->paintNumbers(event); }

    private:
        NumberedPlainTextEdit *m_edit;
    };

    int areaWidth() const
    {
        int digits = 1;
        for (int max = std::max(1, blockCount()); max >= 10; max /= 10)
            ++digits;
        return 12 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
    }
    void updateMargins() { setViewportMargins(areaWidth(), 0, 0, 0); }
    void paintNumbers(QPaintEvent *event)
    {
        QPainter painter(m_area);
        painter.fillRect(event->rect(), palette().color(QPalette::Base));
        QTextBlock block = firstVisibleBlock();
        int number = block.blockNumber();
        qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
        while (block.isValid() && top <= event->rect().bottom()) {
            const qreal bottom = top + blockBoundingRect(block).height();
            if (block.isVisible() && bottom >= event->rect().top())
                painter.drawText(0, int(top), m_area->width() - 6, fontMetrics().height(),
                                 Qt::AlignRight, QString::number(number + 1));
            block = block.next();
            top = bottom;
            ++number;
        }
    }

    Area *m_area;
};

double timedKey(QWidget &target, QWidget &port, Qt::Key key, const QString &text);

/// Shows the text with its finder searching for the pattern, the bar open or not, and the caret
/// in the middle of the text.
editor::EdTextFinder *showSearching(editor::EdTextView &view, const QString &text,
                                    const QString &pattern, const editor::EdFindOptions &options,
                                    bool barOpen)
{
    showText(view, text);
    editor::EdTextFinder *finder = view.textFinder();
    finder->setOptions(options);
    finder->setSearchString(pattern);
    if (barOpen)
        finder->performAction(editor::EdTextFinderAction::ShowFindInterface);
    const textkit::TextLocation middle(text.size() / 2);
    view.setSelectedTextRange(textkit::TextRange(middle), true);
    view.scrollRangeToVisible(textkit::TextRange(middle));
    view.setFocus();
    view.viewport()->grab();
    // The bar's first count, in turns of the event loop.
    while (finder->isRecounting() || finder->isSearching())
        QCoreApplication::processEvents();
    return finder;
}

/// Per key, of @p keys characters typed, each with its repaint; between keys the event loop
/// turns, as it does between a person's keystrokes, so that work put off the keystroke gets done.
double typeWithTheLoopTurning(editor::EdTextView &view, int keys)
{
    double total = 0;
    for (int i = 0; i < keys; ++i) {
        total += timedKey(view, *view.viewport(), Qt::Key_X, QStringLiteral("x"));
        QCoreApplication::processEvents();
    }
    return total / keys;
}

/// The 4 MB line with a picture in it, as svgo leaves an embedded one: a run of a million
/// letters and digits, in the middle.
QString lineWithAPicture()
{
    QString text = bench::document(QStringLiteral("4MB_line"));
    QString picture = QStringLiteral("<image href=\"data:image/png;base64,");
    for (int i = 0; i < 1000000; ++i)
        picture += QLatin1Char(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[(i * 7) % 62]);
    picture += QStringLiteral("\"/>");
    const qsizetype middle = text.indexOf(QStringLiteral("<path"), text.size() / 2);
    text.insert(middle, picture);
    return text;
}

/// The longest turn of the event loop while the bar searches @p text for @p pattern (ours), or
/// one count of it with QRegularExpression (the peer). @p name is the case's, for what it notes;
/// with @p mustFinish, a count that stops as too complex, or that differs from the peer's,
/// fails the case.
double worstTurnWithAnExpression(bool ours, const QString &text, const QString &pattern,
                                 const char *name, bool mustFinish)
{
    QElapsedTimer timer;
    if (!ours) {
        timer.start();
        const qsizetype count = countWithQRegularExpression(text, pattern);
        const double ms = msSince(timer);
        std::fprintf(stderr, "# %s: /%s/ matches %lld times\n", name, qPrintable(pattern),
                     static_cast<long long>(count));
        return ms;
    }
    editor::EdTextView view;
    showText(view, text);
    const textkit::TextLocation middle(text.size() / 2);
    view.setSelectedTextRange(textkit::TextRange(middle), true);
    view.scrollRangeToVisible(textkit::TextRange(middle));
    view.setFocus();
    view.grab();
    // The first edit after opening costs what type_middle_16MB_line measures: it is made before.
    timedKey(view, *view.viewport(), Qt::Key_X, QStringLiteral("x"));
    QCoreApplication::processEvents();
    editor::EdTextFinder *finder = view.textFinder();
    double worst = 0;
    QString worstTurn;
    QString what;
    const auto turn = [&](auto &&action) {
        timer.start();
        action();
        if (const double ms = msSince(timer); ms > worst) {
            worst = ms;
            worstTurn = what;
        }
    };
    const auto loopTurns = [&](int turns) {
        what = QStringLiteral("a turn of the loop with \"%1\"").arg(finder->searchString());
        for (int i = 0; i < turns; ++i)
            turn([] { QCoreApplication::processEvents(); });
    };
    const auto untilSettled = [&] {
        while (finder->isRecounting() || finder->isSearching())
            loopTurns(1);
    };
    const auto key = [&](QWidget &target, const QChar c) {
        what = QStringLiteral("the key %1 in the %2")
                   .arg(c)
                   .arg(&target == &view ? QStringLiteral("text") : QStringLiteral("bar"));
        turn([&] {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&target, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&target, &release);
            view.grab();
        });
    };
    what = QStringLiteral("opening the bar");
    turn([&] {
        finder->performAction(editor::EdTextFinderAction::ShowFindInterface);
        view.grab();
    });
    editor::EdFindBar *bar = view.findBarView();
    if (!bar)
        return -1;
    what = QStringLiteral("the regular expression button");
    turn([&] {
        bar->regularExpressionButton()->click();
        view.grab();
    });
    for (const QChar c : pattern) {
        key(*bar->searchField(), c);
        loopTurns(3);
    }
    untilSettled();
    view.setFocus();
    for (int i = 0; i < 10; ++i) {
        key(view, u'x');
        loopTurns(3);
    }
    untilSettled();
    std::fprintf(stderr, "# %s: the bar counts %lld matches%s\n", name,
                 static_cast<long long>(finder->matches().size()),
                 finder->isTooComplex() ? ", stopped as too complex" : "");
    if (qEnvironmentVariableIsSet("QUORVANE_BENCH_DETAIL"))
        std::fprintf(stderr, "detail: the longest turn, %.3f ms: %s\n", worst,
                     qPrintable(worstTurn));
    if (finder->searchString() != pattern || finder->isRecounting())
        return -1;
    if (!mustFinish)
        return worst;
    // The count the bar settles on is the peer's.
    const qsizetype expected =
        std::min(countWithQRegularExpression(view.text().value_or(QString()), pattern),
                 editor::EdTextFinder::CountLimit);
    if (!finder->isCountComplete() || finder->matches().size() != expected)
        return -1;
    return worst;
}

/// Replace All of an expression over the 4 MB line, and a repaint (ours); the same replacement
/// in a string with QRegularExpression (the peer, which neither shows nor keeps an undo step).
double replaceAllWithAnExpression(bool ours)
{
    const QString text = bench::document(QStringLiteral("4MB_line"));
    const QString pattern = QStringLiteral("fill=\"#[0-9a-f]+\"");
    const QString replacement = QStringLiteral("fill=\"#000\"");
    QElapsedTimer timer;
    if (!ours) {
        QString copy = text;
        timer.start();
        copy.replace(QRegularExpression(pattern), replacement);
        return msSince(timer);
    }
    editor::EdTextView view;
    showText(view, text);
    view.viewport()->grab();
    editor::EdTextFinder *finder = view.textFinder();
    editor::EdFindOptions options;
    options.caseSensitive = true;
    options.regularExpression = true;
    finder->setOptions(options);
    finder->setSearchString(pattern);
    finder->setReplaceString(replacement);
    timer.start();
    const qsizetype replaced = finder->replaceAll();
    view.viewport()->grab();
    const double ms = msSince(timer);
    std::fprintf(stderr, "# replace_all_regex_4MB_line: /%s/ replaced %lld times\n",
                 qPrintable(pattern), static_cast<long long>(replaced));
    // Every match replaced, as the peer replaces them.
    QString expected = text;
    expected.replace(QRegularExpression(pattern), replacement);
    return replaced > 0 && view.text() == expected ? ms : -1;
}

double runAccessory(const QString &benchCase, bool ours)
{
    QElapsedTimer timer;
    if (benchCase == QStringLiteral("gutter_scroll_100k_lines")) {
        const QString text = bench::document(QStringLiteral("100k_lines"));
        double total = 0;
        if (ours) {
            editor::EdTextView view;
            view.resize(1000, 800);
            view.setFont(QFont(QStringLiteral("Monospace"), 11));
            view.setHighlightSelectedLine(true);
            view.setShowsLineNumbers(true);
            view.show();
            view.setText(text);
            view.grab();
            for (int i = 0; i < Repeats; ++i) {
                timer.start();
                scrollOnePage(view);
                view.grab();
                total += msSince(timer);
            }
        } else {
            NumberedPlainTextEdit edit;
            showText(edit, text);
            edit.grab();
            for (int i = 0; i < Repeats; ++i) {
                timer.start();
                scrollOnePage(edit);
                edit.grab();
                total += msSince(timer);
            }
        }
        return total / Repeats;
    }

    if (benchCase.startsWith(QStringLiteral("type_with_find_bar_regex_16MB")) ||
        benchCase == QStringLiteral("regex_recount_16MB")) {
        QString text = bench::document(QStringLiteral("16MB_line"));
        // The same with one lone surrogate near the end, which a regular expression reads as
        // U+FFFD.
        if (benchCase.endsWith(QStringLiteral("_lone_surrogate")))
            text[text.size() - 100] = QChar(0xd800);
        const auto [pattern, matches] = findBusyRegularExpression(text);
        std::fprintf(stderr, "# %s: /%s/ matches %lld times\n", qPrintable(benchCase),
                     qPrintable(pattern), static_cast<long long>(matches));
        editor::EdFindOptions options;
        options.caseSensitive = true;
        options.regularExpression = true;
        const bool recount = benchCase == QStringLiteral("regex_recount_16MB");
        if (recount && !ours) {
            // One count of every match, the text checked as part of it.
            const editor::EdTextSearch search(pattern, options);
            timer.start();
            const qsizetype counted =
                search.findAll(text, {0, text.size()}, editor::EdTextFinder::CountLimit).size();
            const double ms = msSince(timer);
            return counted == matches ? ms : -1;
        }
        // Both sides are the editor; "ours" has the bar open.
        editor::EdTextView view;
        editor::EdTextFinder *finder = showSearching(view, text, pattern, options, ours);
        if (recount) {
            if (finder->matches().size() != matches)
                return -1;
            timedKey(view, *view.viewport(), Qt::Key_X, QStringLiteral("x"));
            if (!finder->isRecounting())
                return -1;
            timer.start();
            while (finder->isRecounting())
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            const double ms = msSince(timer);
            return finder->matches().size() == matches ? ms : -1;
        }
        const double perKey = typeWithTheLoopTurning(view, 50);
        // The count the bar settles on is the right one.
        while (finder->isRecounting())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (ours && finder->matches().size() != matches)
            return -1;
        return perKey;
    }
    if (benchCase == QStringLiteral("find_bar_expensive_regex_16MB"))
        return worstTurnWithAnExpression(ours, bench::document(QStringLiteral("16MB_line")),
                                         QStringLiteral("(?:\\w+\\s?)+/>"),
                                         "find_bar_expensive_regex_16MB", true);
    if (benchCase == QStringLiteral("find_bar_dot_regex_16MB"))
        return worstTurnWithAnExpression(ours, bench::document(QStringLiteral("16MB_line")),
                                         QStringLiteral(".*fill=\"#fff\""),
                                         "find_bar_dot_regex_16MB", false);
    if (benchCase == QStringLiteral("find_bar_dot_regex_4MB_line"))
        return worstTurnWithAnExpression(ours, bench::document(QStringLiteral("4MB_line")),
                                         QStringLiteral(".*fill=\"#fff\""),
                                         "find_bar_dot_regex_4MB_line", false);
    if (benchCase == QStringLiteral("find_bar_repeated_items_regex_4MB_line"))
        return worstTurnWithAnExpression(ours, lineWithAPicture(), QStringLiteral("\\w*\\w*\\w*!"),
                                         "find_bar_repeated_items_regex_4MB_line", false);
    if (benchCase == QStringLiteral("replace_all_regex_4MB_line"))
        return replaceAllWithAnExpression(ours);
    const QString text = bench::document(QStringLiteral("4MB_line"));
    if (benchCase == QStringLiteral("find_regex_4MB_line")) {
        const auto [pattern, matches] = findRegularExpression(text);
        std::fprintf(stderr, "# %s: /%s/ matches %lld times\n", qPrintable(benchCase),
                     qPrintable(pattern), static_cast<long long>(matches));
        const qsizetype middle = text.size() / 2;
        if (ours) {
            editor::EdTextView view;
            showText(view, text);
            view.setSelectedTextRange(textkit::TextRange(textkit::TextLocation(middle)), true);
            view.viewport()->grab();
            editor::EdTextFinder *finder = view.textFinder();
            editor::EdFindOptions options;
            options.caseSensitive = true;
            options.regularExpression = true;
            finder->setOptions(options);
            finder->setSearchString(pattern);
            timer.start();
            // The count is made for the bar, in turns of the event loop.
            finder->setHighlightsShown(true);
            const bool found = finder->findNext();
            while (finder->isRecounting() || finder->isSearching())
                QCoreApplication::processEvents();
            const qsizetype counted = finder->matches().size();
            view.viewport()->grab();
            const double ms = msSince(timer);
            return found && counted == matches ? ms : -1;
        }
        QPlainTextEdit edit;
        showText(edit, text);
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(int(middle));
        edit.setTextCursor(cursor);
        edit.viewport()->grab();
        timer.start();
        const bool found = edit.find(QRegularExpression(pattern));
        edit.viewport()->grab();
        const double ms = msSince(timer);
        return found ? ms : -1;
    }
    const auto [term, count] = findTerm(text);
    std::fprintf(stderr, "# %s: \"%s\" occurs %lld times\n", qPrintable(benchCase),
                 qPrintable(term), static_cast<long long>(count));
    if (benchCase == QStringLiteral("type_with_find_bar_4MB_line")) {
        // Both sides are the editor; "ours" has the bar open.
        editor::EdTextView view;
        showSearching(view, text, term, editor::EdFindOptions(), ours);
        return typeWithTheLoopTurning(view, 50);
    }
    const bool replaceAll = benchCase == QStringLiteral("replace_all_4MB_line");
    const QString replacement = term + QStringLiteral("_");
    // Times one replace all, or the mean of a run of "find next", each with its repaint.
    const auto measure = [&](auto &&replaceEvery, auto &&findNext, auto &&repaint) -> double {
        if (replaceAll) {
            timer.start();
            const qsizetype replaced = replaceEvery();
            repaint();
            const double ms = msSince(timer);
            return replaced == count ? ms : -1;
        }
        double total = 0;
        for (int i = 0; i < Repeats; ++i) {
            timer.start();
            findNext();
            repaint();
            total += msSince(timer);
        }
        return total / Repeats;
    };
    if (ours) {
        editor::EdTextView view;
        showText(view, text);
        view.viewport()->grab();
        editor::EdTextFinder *finder = view.textFinder();
        finder->setSearchString(term);
        finder->setReplaceString(replacement);
        finder->setHighlightsShown(true);
        view.setSelectedTextRange(textkit::TextRange(textkit::TextLocation(text.size() / 2)), true);
        view.viewport()->grab();
        return measure([&] { return finder->replaceAll(); }, [&] { finder->findNext(); },
                       [&] { view.viewport()->grab(); });
    }
    QPlainTextEdit edit;
    showText(edit, text);
    edit.viewport()->grab();
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(int(text.size() / 2));
    edit.setTextCursor(cursor);
    edit.viewport()->grab();
    const auto replaceEvery = [&] {
        QTextDocument *doc = edit.document();
        QTextCursor editing(doc);
        editing.beginEditBlock();
        qsizetype replaced = 0;
        QTextCursor found = doc->find(term, 0, QTextDocument::FindCaseSensitively);
        while (!found.isNull()) {
            editing.setPosition(found.selectionStart());
            editing.setPosition(found.selectionEnd(), QTextCursor::KeepAnchor);
            editing.insertText(replacement);
            ++replaced;
            found = doc->find(term, editing.position(), QTextDocument::FindCaseSensitively);
        }
        editing.endEditBlock();
        return replaced;
    };
    return measure(
        replaceEvery, [&] { edit.find(term, QTextDocument::FindCaseSensitively); },
        [&] { edit.viewport()->grab(); });
}

/// Sends one key press and release to the widget, as the window system would, then repaints.
double timedKey(QWidget &target, QWidget &port, Qt::Key key, const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&target, &release);
    port.grab();
    return msSince(timer);
}

/// Per key: typing `keys` characters, then Backspace `keys` times, at the middle of the text.
std::pair<double, double> typeKeys(QAbstractScrollArea &target, int keys)
{
    double typing = 0;
    for (int i = 0; i < keys; ++i)
        typing += timedKey(target, *target.viewport(), Qt::Key_X, QStringLiteral("x"));
    double backspace = 0;
    for (int i = 0; i < keys; ++i)
        backspace += timedKey(target, *target.viewport(), Qt::Key_Backspace, QString());
    return {typing / keys, backspace / keys};
}

int runKeysChild(const QString &impl, const QString &doc, bool wrap, int keys)
{
    const QString text = bench::document(doc);
    std::pair<double, double> perKey;
    if (impl == QStringLiteral("ours")) {
        editor::EdTextView view;
        view.resize(1000, 800);
        view.setFont(QFont(QStringLiteral("Monospace"), 11));
        view.setIsHorizontallyResizable(!wrap);
        view.show();
        view.setText(text);
        view.setFocus();
        const textkit::TextLocation middle(text.size() / 2);
        view.setSelectedTextRange(textkit::TextRange(middle), true);
        view.scrollRangeToVisible(textkit::TextRange(middle));
        view.viewport()->grab();
        perKey = typeKeys(view, keys);
    } else {
        QPlainTextEdit edit;
        edit.resize(1000, 800);
        edit.setFont(QFont(QStringLiteral("Monospace"), 11));
        edit.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        edit.show();
        edit.setPlainText(text);
        edit.setFocus();
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(int(text.size() / 2));
        edit.setTextCursor(cursor);
        edit.ensureCursorVisible();
        edit.viewport()->grab();
        perKey = typeKeys(edit, keys);
    }
    std::printf("RESULT %f %f\n", perKey.first, perKey.second);
    std::fflush(stdout);
    return 0;
}

int runKeyBenchmarks(const QString &self, int peerKeysOnLongLine)
{
    int failures = 0;
    const int keys = 200;
    for (const QString &doc : {QStringLiteral("4MB_line"), QStringLiteral("100k_lines")}) {
        for (const bool wrap : {true, false}) {
            const QString suffix =
                doc + (wrap ? QStringLiteral("_wrapped") : QStringLiteral("_unwrapped"));
            const QString wrapArg = wrap ? QStringLiteral("wrap") : QStringLiteral("nowrap");
            const int peerKeys = doc == QStringLiteral("4MB_line") ? peerKeysOnLongLine : keys;
            const auto ours =
                bench::childResult(self,
                                   {QStringLiteral("--keys-child"), QStringLiteral("ours"), doc,
                                    wrapArg, QString::number(keys)},
                                   2);
            const auto peer =
                bench::childResult(self,
                                   {QStringLiteral("--keys-child"), QStringLiteral("peer"), doc,
                                    wrapArg, QString::number(peerKeys)},
                                   2);
            if (!ours || !peer) {
                std::printf("BENCH type_keys_%s failed\n", qPrintable(suffix));
                ++failures;
                continue;
            }
            const char *names[] = {"typing", "backspace"};
            for (int i = 0; i < 2; ++i) {
                const double o = ours->at(i);
                const double p = peer->at(i);
                std::printf("BENCH type_keys_%s_%s ours_ms=%.3f peer_ms=%.3f ratio=%.4f\n",
                            names[i], qPrintable(suffix), o, p, p > 0 ? o / p : 0.0);
            }
            std::fflush(stdout);
        }
    }
    return failures;
}

int runChild(const QString &impl, const QString &doc, bool wrap)
{
    const QString text = bench::document(doc);
    const Timings t = impl == QStringLiteral("ours") ? runOurs(text, wrap) : runPeer(text, wrap);
    std::printf("RESULT %f %f %f %f %ld\n", t.open, t.type, t.scroll, t.jump, peakKilobytes());
    std::fflush(stdout);
    return 0;
}

std::optional<QList<double>> spawn(const QString &self, const QString &impl, const QString &doc,
                                   bool wrap)
{
    return bench::childResult(self,
                              {QStringLiteral("--child"), impl, doc,
                               wrap ? QStringLiteral("wrap") : QStringLiteral("nowrap")},
                              5);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QStringLiteral("--child"))
        return runChild(args.at(2), args.at(3), args.at(4) == QStringLiteral("wrap"));
    if (args.size() == 4 && args.at(1) == QStringLiteral("--child-accessory")) {
        const double ms = runAccessory(args.at(2), args.at(3) == QStringLiteral("ours"));
        if (ms < 0)
            return 1;
        std::printf("RESULT %f\n", ms);
        std::fflush(stdout);
        return 0;
    }
    if (args.size() == 3 && args.at(1) == QStringLiteral("--scroll-all-child")) {
        std::printf("RESULT %ld\n", scrollAllPeak(args.at(2) == QStringLiteral("ours")));
        std::fflush(stdout);
        return 0;
    }
    if (args.size() == 6 && args.at(1) == QStringLiteral("--keys-child"))
        return runKeysChild(args.at(2), args.at(3), args.at(4) == QStringLiteral("wrap"),
                            args.at(5).toInt());
    int peerKeys = 10;
    if (const qsizetype at = args.indexOf(QStringLiteral("--peer-keys"));
        at >= 0 && at + 1 < args.size())
        peerKeys = std::max(1, args.at(at + 1).toInt());
    if (args.contains(QStringLiteral("--keys")))
        return runKeyBenchmarks(app.applicationFilePath(), peerKeys) == 0 ? 0 : 1;

    QStringList docs = {QStringLiteral("1MB_line"), QStringLiteral("4MB_line"),
                        QStringLiteral("16MB_line"), QStringLiteral("100k_lines")};
    int failures = 0;
    if (args.contains(QStringLiteral("--accessories")))
        docs.clear();
    QStringList accessories = {QStringLiteral("find_next_4MB_line"),
                               QStringLiteral("replace_all_4MB_line"),
                               QStringLiteral("gutter_scroll_100k_lines"),
                               QStringLiteral("find_regex_4MB_line"),
                               QStringLiteral("type_with_find_bar_4MB_line"),
                               QStringLiteral("type_with_find_bar_regex_16MB"),
                               QStringLiteral("type_with_find_bar_regex_16MB_lone_surrogate"),
                               QStringLiteral("regex_recount_16MB"),
                               QStringLiteral("find_bar_expensive_regex_16MB"),
                               QStringLiteral("find_bar_dot_regex_4MB_line"),
                               QStringLiteral("find_bar_dot_regex_16MB"),
                               QStringLiteral("find_bar_repeated_items_regex_4MB_line"),
                               QStringLiteral("replace_all_regex_4MB_line")};
    if (args.contains(QStringLiteral("--quick")))
        docs.removeAll(QStringLiteral("16MB_line"));
    // --case <name> runs that accessory alone.
    if (const qsizetype at = args.indexOf(QStringLiteral("--case"));
        at >= 0 && at + 1 < args.size()) {
        docs.clear();
        accessories = {args.at(at + 1)};
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--doc")); at >= 0 && at + 1 < args.size())
        docs = {args.at(at + 1)};
    const QStringList operations = {QStringLiteral("open"), QStringLiteral("type_middle"),
                                    QStringLiteral("scroll_page"), QStringLiteral("jump_end")};
    for (const QString &doc : std::as_const(docs)) {
        for (const bool wrap : {true, false}) {
            const QString suffix =
                doc + (wrap ? QStringLiteral("_wrapped") : QStringLiteral("_unwrapped"));
            const auto ours = spawn(app.applicationFilePath(), QStringLiteral("ours"), doc, wrap);
            const auto peer = spawn(app.applicationFilePath(), QStringLiteral("peer"), doc, wrap);
            if (!ours || !peer) {
                std::printf("BENCH %s failed\n", qPrintable(suffix));
                ++failures;
                continue;
            }
            for (int i = 0; i < operations.size(); ++i) {
                const double o = ours->at(i);
                const double p = peer->at(i);
                std::printf("BENCH %s_%s ours_ms=%.3f peer_ms=%.3f ratio=%.4f\n",
                            qPrintable(operations.at(i)), qPrintable(suffix), o, p,
                            p > 0 ? o / p : 0.0);
            }
            std::printf("MEM %s ours_peak_kb=%ld peer_peak_kb=%ld\n", qPrintable(suffix),
                        long(ours->at(4)), long(peer->at(4)));
            std::fflush(stdout);
        }
    }
    if (!args.contains(QStringLiteral("--accessories")) && !args.contains(QStringLiteral("--case")))
        failures += runKeyBenchmarks(app.applicationFilePath(), peerKeys);
    if (args.contains(QStringLiteral("--doc")))
        return failures == 0 ? 0 : 1;
    for (const QString &benchCase : accessories) {
        const auto run = [&](const char *impl) {
            return bench::childResult(
                app.applicationFilePath(),
                {QStringLiteral("--child-accessory"), benchCase, QString::fromLatin1(impl)}, 1);
        };
        const auto ours = run("ours");
        const auto peer = run("peer");
        if (!ours || !peer) {
            std::printf("BENCH %s failed\n", qPrintable(benchCase));
            ++failures;
            continue;
        }
        const double o = ours->first();
        const double p = peer->first();
        std::printf("BENCH %s ours_ms=%.3f peer_ms=%.3f ratio=%.4f\n", qPrintable(benchCase), o, p,
                    p > 0 ? o / p : 0.0);
        std::fflush(stdout);
    }
    if (args.contains(QStringLiteral("--case")))
        return failures == 0 ? 0 : 1;
    const auto scrollAll = [&](const char *impl) {
        return bench::childResult(app.applicationFilePath(),
                                  {QStringLiteral("--scroll-all-child"), QString::fromLatin1(impl)},
                                  1);
    };
    const auto oursPeak = scrollAll("ours");
    const auto peerPeak = scrollAll("peer");
    if (!oursPeak || !peerPeak) {
        std::printf("MEM scroll_all_100k_lines failed\n");
        ++failures;
    } else {
        std::printf("MEM scroll_all_100k_lines ours_peak_kb=%ld peer_peak_kb=%ld\n",
                    long(oursPeak->first()), long(peerPeak->first()));
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
