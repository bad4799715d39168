// How a failed svgo run is told: one line per failure, whatever the number of files or the
// characters in their names.

#include "app/core/OptimizerPrivate.h"

#include "platform/foundation/Output.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>
#include <string.h>
#include <utility>
#include <vector>

namespace optimizerdetail {

namespace {

// Files named in full before the rest are only counted.
constexpr qsizetype namedFiles = 3;
// Enough of svgo's first line of standard error to tell the cause; a minified stack line can be
// many kilobytes long.
constexpr qsizetype detailCharacters = 300;

// Keeps the message on one line: line breaks, tabs and other control characters in a file name or
// in svgo's output are shown as escapes.
QString oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\n':
            out += QStringLiteral("\\n");
            continue;
        case u'\r':
            out += QStringLiteral("\\r");
            continue;
        case u'\t':
            out += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// One path is shown bare; more are counted first, so five give "5 files (a, b, c and 2 more)". An
// empty list would give "0 files ()", which is why message() and namedFiles() test for it before
// calling.
QString filesPart(const QStringList &paths)
{
    if (paths.size() == 1)
        return oneLine(paths.first());
    QStringList named;
    for (qsizetype i = 0; i < std::min(namedFiles, paths.size()); ++i)
        named.append(oneLine(paths.at(i)));
    QString list = named.join(QStringLiteral(", "));
    if (paths.size() > namedFiles)
        list += QStringLiteral(" and %1 more").arg(paths.size() - namedFiles);
    // The list goes in last, so a "%1" or "%2" inside a file name is not taken for a place to
    // fill.
    return QStringLiteral("%1 files (%2)").arg(paths.size()).arg(list);
}

QString detailPart(const QString &detail, const QStringList &paths)
{
    // svgo names a file as it is: a line break in its name is no end of the message's first line.
    QString text = detail;
    // This has to come before the cut at the first line break, or a name such as "a\nb.svg" would
    // end the message in its middle. oneLine leaves backslashes alone, so the pass over the whole
    // line below does not escape the name twice.
    for (const QString &path : paths) {
        const QString shown = oneLine(path);
        if (shown != path)
            text.replace(path, shown);
    }
    // Trimming before the cut keeps blank lines at the start of the text from being taken for its
    // first line.
    QString line = oneLine(text.trimmed().section(u'\n', 0, 0).trimmed());
    // svgo puts "Error: " before a message that already begins with it.
    static const QString error = QStringLiteral("Error: ");
    // Takes off one prefix at a time and leaves the last: "Error: Error: Error: x" becomes "Error:
    // x".
    while (line.startsWith(error + error))
        line.remove(0, error.size());
    if (line.size() <= detailCharacters)
        return line;
    // svgo names the file in its message: the files' own paths, however deep, do not count
    // against the limit, and are never cut.
    std::vector<std::pair<qsizetype, qsizetype>> named;
    // The line is escaped by now, so the paths are searched for in their escaped form as well. An
    // empty one is skipped because it would match at every position.
    for (const QString &path : paths) {
        const QString shown = oneLine(path);
        if (shown.isEmpty())
            continue;
        for (qsizetype at = line.indexOf(shown); at >= 0; at = line.indexOf(shown, at + 1))
            named.emplace_back(at, at + shown.size());
    }
    // `end` walks the line while `counted` grows only outside the paths. With a 40-character path
    // at 20, `end` jumps from 20 to 60 while `counted` stays 20, and the cut falls at 340 instead
    // of 300. Each range found ends beyond `end`, so overlapping ranges cannot stall the loop.
    qsizetype counted = 0;
    qsizetype end = 0;
    while (end < line.size() && counted < detailCharacters) {
        const auto in = std::find_if(named.cbegin(), named.cend(), [end](const auto &range) {
            return range.first <= end && end < range.second;
        });
        if (in != named.cend()) {
            end = in->second;
            continue;
        }
        ++end;
        ++counted;
    }
    // Only the paths made the line longer than the limit, so it is returned whole, without an
    // ellipsis.
    if (end >= line.size())
        return line;
    // Between whole characters: never inside an emoji or a letter with its marks.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line);
    characters.setPosition(end);
    if (!characters.isAtBoundary())
        characters.toPreviousBoundary();
    return line.left(std::max<qsizetype>(0, characters.position())) + QChar(0x2026);
}

QString signalName(int signal)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // sigdescr_np returns null for a number that is no known signal; the plain number below then
    // serves, as it does for other C libraries.
    if (const char *description = ::sigdescr_np(signal))
        return QStringLiteral("signal %1 (%2)").arg(signal).arg(QString::fromUtf8(description));
#endif
    return QStringLiteral("signal %1").arg(signal);
}

QString durationText(std::chrono::milliseconds duration)
{
    const qint64 ms = duration.count();
    // Short times keep three significant digits: 2500 ms is "2.5 s".
    if (ms < 10000)
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'g', 3);
    // Rounding to whole seconds comes before the unit is chosen, so 59600 ms reads "1 min" and not
    // "60 s".
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return seconds % 60 == 0
                   ? QStringLiteral("%1 min").arg(seconds / 60)
                   : QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    // From an hour on, the seconds are dropped: 3725 s is "1 h 2 min".
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

} // namespace

// Returns nothing exactly when the run succeeded, so a caller that has ruled that out may
// dereference the result. Each call for a failed run also prints a line, so call it once per
// failure. The order of the tests decides when several flags are set: a cancelled run that never
// started counts as cancelled.
std::optional<OptimizationFailure> failureOf(const SvgoRun &run, QStringList paths,
                                             const QString &whatBecameOfThem)
{
    const childprocess::Outcome &outcome = run.outcome;
    if (outcome.succeeded())
        return std::nullopt;
    OptimizationFailure failure;
    failure.paths = std::move(paths);
    if (outcome.cancelled) {
        failure.kind = OptimizationFailure::Kind::Cancelled;
        failure.detail = whatBecameOfThem;
    } else if (!outcome.started) {
        failure.kind = OptimizationFailure::Kind::LaunchFailed;
        // With an svgo path set, `launchError` is read unchecked: it has to be present whenever a
        // run did not start.
        failure.detail = run.svgo.isEmpty() ? QStringLiteral("No svgo executable is set.")
                                            : outcome.launchError->localizedDescription();
    } else if (outcome.timedOut) {
        failure.kind = OptimizationFailure::Kind::TimedOut;
        failure.detail = QStringLiteral("it did not finish within its time limit of %1")
                             .arg(durationText(run.timeLimit));
        if (!whatBecameOfThem.isEmpty())
            failure.detail += QStringLiteral("; ") + whatBecameOfThem;
    } else if (outcome.crashed) {
        failure.kind = OptimizationFailure::Kind::Crashed;
        failure.signal = outcome.signal;
        failure.detail = QString::fromUtf8(outcome.standardError).trimmed();
    } else {
        failure.kind = OptimizationFailure::Kind::ExitStatus;
        failure.exitStatus = outcome.exitStatus;
        // The whole of standard error is kept here; detailPart shortens it only when a message is
        // built.
        failure.detail = QString::fromUtf8(outcome.standardError).trimmed();
    }
    // Besides the report, every failure is one line on standard output.
    platform::Output::printLine(failure.message());
    return failure;
}

// For failures that no process outcome describes, such as a result that could not be saved. It
// prints its line just as failureOf does, so callers must not print it again. Exit status and
// signal keep their defaults.
OptimizationFailure failureWithoutRun(OptimizationFailure::Kind kind, QStringList paths,
                                      const QString &detail)
{
    OptimizationFailure failure;
    failure.kind = kind;
    failure.paths = std::move(paths);
    failure.detail = detail;
    platform::Output::printLine(failure.message());
    return failure;
}

} // namespace optimizerdetail

namespace {

QString headOf(const OptimizationFailure &failure)
{
    using Kind = OptimizationFailure::Kind;
    QString head;
    switch (failure.kind) {
    case Kind::LaunchFailed:
        head = QStringLiteral("svgo could not be started");
        break;
    case Kind::ExitStatus:
        head = QStringLiteral("svgo ended with status %1").arg(failure.exitStatus);
        break;
    case Kind::Crashed:
        // Without a signal number above zero there is nothing to name, so the text says only that
        // svgo was stopped.
        head = failure.signal > 0 ? QStringLiteral("svgo was ended by %1")
                                        .arg(optimizerdetail::signalName(failure.signal))
                                  : QStringLiteral("svgo was stopped before it finished");
        break;
    case Kind::OutputFolder:
        head = QStringLiteral("The output folder cannot be used");
        break;
    case Kind::TimedOut:
        head = QStringLiteral("svgo took too long and was stopped");
        break;
    case Kind::Cancelled:
        head = QStringLiteral("The optimization was cancelled");
        break;
    case Kind::Refused:
        head = QStringLiteral("svgo was not started");
        break;
    case Kind::NotSaved:
        head = QStringLiteral("svgo's result could not be saved");
        break;
    }
    return head;
}

} // namespace

// Builds "head for files: detail", leaving out the parts that are empty. The files and the detail
// both pass through oneLine, so the result never holds a line break.
QString OptimizationFailure::message() const
{
    QString line = headOf(*this);
    if (!paths.isEmpty())
        line += QStringLiteral(" for ") + optimizerdetail::filesPart(paths);
    const QString shown = optimizerdetail::detailPart(detail, paths);
    if (!shown.isEmpty())
        line += QStringLiteral(": ") + shown;
    return line;
}

// Like message(), but without the files part; a path that svgo itself quotes can still appear in
// the detail.
QString OptimizationFailure::reason() const
{
    QString line = headOf(*this);
    const QString shown = optimizerdetail::detailPart(detail, paths);
    if (!shown.isEmpty())
        line += QStringLiteral(": ") + shown;
    return line;
}

QString OptimizationFailure::namedFiles() const
{
    return paths.isEmpty() ? QString() : optimizerdetail::filesPart(paths);
}

QString OptimizationResult::errorDescription() const
{
    // Each message is a single line, so the line breaks here separate failures and nothing else.
    // Without failures the text is empty.
    QStringList lines;
    for (const OptimizationFailure &failure : failures)
        lines.append(failure.message());
    return lines.join(u'\n');
}
