#include "app/core/Utilities.h"

#include "app/core/ChildProcess.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Executor.h"
#include "platform/foundation/Output.h"
#include "platform/ui/Clipboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTextDocument>

#include <limits>

namespace {

struct Settings
{
    QMutex mutex;
    Utilities::Timeouts timeouts;
    QString shell = QStringLiteral("/bin/zsh");
    /// Stops the running installations; replaced by a fresh one each time it is used.
    platform::CancellationSource installations;
    /// Stops the lookups and checks when the application quits.
    platform::CancellationSource quitting;
    /// The application object whose quit cancels `quitting`.
    QCoreApplication *hookedTo = nullptr;
};

/// The most that is read of each output of the login shell.
constexpr qint64 lookupOutputLimit = 1024 * 1024;

Settings &settings()
{
    static Settings instance;
    return instance;
}

// Undoes the quoting zsh applies when it prints a word: 'single quotes' (with '\'' for a quote),
// "double quotes", backslash escapes and $'...' with C escapes. A word that holds unquoted blanks
// or an unterminated quote is not one path.
std::optional<QString> unquoteShellWord(const QString &word)
{
    QString out;
    const qsizetype n = word.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = word.at(i);
        if (c == u'\'') {
            const qsizetype end = word.indexOf(u'\'', i + 1);
            if (end < 0)
                return std::nullopt;
            out += word.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == u'$' && i + 1 < n && word.at(i + 1) == u'\'') {
            i += 2;
            bool closed = false;
            while (i < n) {
                const QChar d = word.at(i);
                if (d == u'\'') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == u'\\' && i + 1 < n) {
                    const QChar e = word.at(i + 1);
                    i += 2;
                    switch (e.unicode()) {
                    case 'n':
                        out += u'\n';
                        break;
                    case 't':
                        out += u'\t';
                        break;
                    case 'r':
                        out += u'\r';
                        break;
                    case 'e':
                        out += QChar(0x1b);
                        break;
                    case 'a':
                        out += QChar(0x07);
                        break;
                    case 'b':
                        out += QChar(0x08);
                        break;
                    case 'f':
                        out += QChar(0x0c);
                        break;
                    case 'v':
                        out += QChar(0x0b);
                        break;
                    case 'x': {
                        qsizetype len = 0;
                        while (len < 2 && i + len < n && isxdigit(word.at(i + len).toLatin1()))
                            ++len;
                        out += QChar(word.mid(i, len).toUInt(nullptr, 16));
                        i += len;
                        break;
                    }
                    default:
                        if (e >= u'0' && e <= u'7') {
                            qsizetype len = 0;
                            while (len < 3 && i - 1 + len < n && word.at(i - 1 + len) >= u'0' &&
                                   word.at(i - 1 + len) <= u'7')
                                ++len;
                            out += QChar(word.mid(i - 1, len).toUInt(nullptr, 8));
                            i += len - 1;
                        } else {
                            out += e;
                        }
                    }
                    continue;
                }
                out += d;
                ++i;
            }
            if (!closed)
                return std::nullopt;
        } else if (c == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar d = word.at(i);
                if (d == u'"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == u'\\' && i + 1 < n && QStringView(u"\\\"$`").contains(word.at(i + 1))) {
                    out += word.at(i + 1);
                    i += 2;
                    continue;
                }
                out += d;
                ++i;
            }
            if (!closed)
                return std::nullopt;
        } else if (c == u'\\') {
            if (i + 1 >= n)
                return std::nullopt;
            out += word.at(i + 1);
            i += 2;
        } else if (c.isSpace()) {
            return std::nullopt;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void printLaunchFailure(const childprocess::Outcome &outcome)
{
    // The full description: the domain and code tell a missing shell from a forbidden one.
    platform::Output::printLine(outcome.launchError ? outcome.launchError->fullDescription()
                                                    : QString());
}

bool isLineBreak(QChar c)
{
    // The platform's newline set: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isHorizontalBlank(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

} // namespace

Utilities::Timeouts Utilities::timeouts()
{
    QMutexLocker lock(&settings().mutex);
    return settings().timeouts;
}

void Utilities::setTimeouts(const Timeouts &timeouts)
{
    QMutexLocker lock(&settings().mutex);
    settings().timeouts = timeouts;
}

QString Utilities::loginShellPath()
{
    QMutexLocker lock(&settings().mutex);
    return settings().shell;
}

void Utilities::setLoginShellPath(const QString &path)
{
    QMutexLocker lock(&settings().mutex);
    settings().shell = path;
}

std::optional<QUrl> Utilities::runLoginShell(const QStringList &arguments, const QString &prefix)
{
    const QString shell = loginShellPath();
    childprocess::Options options;
    options.capture = childprocess::Capture::Output;
    options.timeout = timeouts().lookup;
    options.cancellation = quitToken();
    options.killWithParent = true;
    // Whatever a .zprofile prints, the shell cannot fill the application's memory: past far more
    // than a greeting and the answer take, it is stopped with what it started.
    options.outputLimit = lookupOutputLimit;
    const childprocess::Outcome outcome = childprocess::run(shell, arguments, options);
    if (outcome.cancelled)
        return std::nullopt;
    if (!outcome.started) {
        printLaunchFailure(outcome);
        return std::nullopt;
    }
    if (!outcome.succeeded())
        return std::nullopt;

    // A .zprofile may print anything before the answer; the answer is the shell's last word on it.
    const QStringList lines = QString::fromUtf8(outcome.standardOutput).split(u'\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = *it;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (prefix.isEmpty() || !line.startsWith(prefix))
            continue;
        const std::optional<QString> path = unquoteShellWord(line.mid(prefix.size()));
        if (!path || !QDir::isAbsolutePath(*path))
            return std::nullopt;
        const QFileInfo info(*path);
        if (!info.isFile() || !info.isExecutable())
            return std::nullopt;
        return QUrl::fromLocalFile(*path);
    }
    return std::nullopt;
}

std::optional<QUrl> Utilities::svgoExecutableURL()
{
    return runLoginShell({QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("type svgo")},
                         QStringLiteral("svgo is "));
}

std::optional<QUrl> Utilities::brewExecutableURL()
{
    return runLoginShell({QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("type brew")},
                         QStringLiteral("brew is "));
}

namespace {

void stopAtQuit()
{
    Utilities::stopInstallations();
    platform::CancellationSource quitting;
    {
        QMutexLocker lock(&settings().mutex);
        // Stays cancelled: work that starts after the quit (queued before it) stops at once.
        quitting = settings().quitting;
    }
    quitting.cancel();
}

/// Ties the installations, lookups and checks to the quit of the application object that exists
/// now; a new application object gets a fresh token. Called with the settings' mutex held.
void hookQuitLocked()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || application == settings().hookedTo)
        return;
    settings().hookedTo = application;
    settings().quitting = platform::CancellationSource();
    // Direct: the event loop has ended when the signal comes.
    QObject::connect(application, &QCoreApplication::aboutToQuit, application, &stopAtQuit,
                     Qt::DirectConnection);
    // An application that ends without its event loop (it returns from main) never sends
    // aboutToQuit; its object's destruction still stops the children.
    QObject::connect(application, &QObject::destroyed, [] {
        stopAtQuit();
        QMutexLocker lock(&settings().mutex);
        settings().hookedTo = nullptr;
    });
}

/// The token that stops the installations running now; the first call ties them to the
/// application's quit, so that no "brew install" outlives the application's windows.
platform::CancellationToken installationToken()
{
    QMutexLocker lock(&settings().mutex);
    hookQuitLocked();
    return settings().installations.token();
}

QString minutesText(std::chrono::milliseconds duration)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
    if (minutes >= 1)
        return QCoreApplication::translate("Quorvane", "%n minute(s)", "", int(minutes));
    return QCoreApplication::translate(
        "Quorvane", "%n second(s)", "",
        int(std::chrono::duration_cast<std::chrono::seconds>(duration).count()));
}

Utilities::InstallOutcome installWithBrew()
{
    if (!Utilities::brewExecutableURL())
        return {false, QStringLiteral("Homebrew was not found.")};
    // The login shell finds brew by its own search path, as the user's terminal would.
    const QString shell = Utilities::loginShellPath();
    childprocess::Options options;
    options.capture = childprocess::Capture::None;
    options.timeout = Utilities::timeouts().install;
    options.cancellation = installationToken();
    options.killWithParent = true;
    const childprocess::Outcome outcome = childprocess::run(
        shell, {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("brew install svgo")},
        options);
    if (outcome.cancelled)
        return {false, QStringLiteral("\"brew install svgo\" was stopped because Quorvane quit.")};
    if (!outcome.started) {
        printLaunchFailure(outcome);
        return {false, QStringLiteral("The login shell could not be started: %1")
                           .arg(outcome.launchError->localizedDescription())};
    }
    if (outcome.timedOut)
        return {false, QStringLiteral("\"brew install svgo\" did not finish within %1 and was "
                                      "stopped. Try again, or install SVGO in a terminal.")
                           .arg(minutesText(*options.timeout))};
    if (outcome.crashed)
        return {false, QStringLiteral("\"brew install svgo\" was stopped.")};
    if (outcome.exitStatus != 0)
        return {
            false,
            QStringLiteral("\"brew install svgo\" ended with status %1.").arg(outcome.exitStatus)};
    return {true, {}};
}

bool executableWorks(const QUrl &url)
{
    const childprocess::Outcome outcome =
        childprocess::run(url.toLocalFile(), {}, childprocess::Capture::ErrorDiscardingOutput,
                          Utilities::timeouts().check);
    if (!outcome.started)
        printLaunchFailure(outcome);
    return outcome.succeeded();
}

} // namespace

platform::Task<Utilities::InstallOutcome>
Utilities::installSVGOWithBrew(std::function<void(const InstallOutcome &)> completion)
{
    return platform::runAsync([completion = std::move(completion)] {
        const InstallOutcome outcome = installWithBrew();
        if (completion)
            completion(outcome);
        return outcome;
    });
}

platform::CancellationToken Utilities::quitToken()
{
    QMutexLocker lock(&settings().mutex);
    hookQuitLocked();
    return settings().quitting.token();
}

void Utilities::stopInstallations()
{
    platform::CancellationSource running;
    {
        QMutexLocker lock(&settings().mutex);
        running = settings().installations;
        settings().installations = platform::CancellationSource();
    }
    running.cancel();
}

platform::Task<bool> Utilities::checkExecutable(const QUrl &url,
                                                std::function<void(bool)> completion)
{
    return platform::runAsync([url, completion = std::move(completion)] {
        const bool works = executableWorks(url);
        if (completion)
            completion(works);
        return works;
    });
}

bool Utilities::isVersionOutput(const QByteArray &output)
{
    const QString firstLine = QString::fromUtf8(output).section(u'\n', 0, 0).trimmed();
    // Not a static: a check may still be running on a worker thread while the program exits,
    // after function-local statics are gone.
    const QRegularExpression version(
        QStringLiteral("^v?\\d+\\.\\d+(\\.\\d+)?([-+][0-9A-Za-z.-]+)?$"));
    return version.match(firstLine).hasMatch();
}

QString Utilities::appVersion()
{
    static const QString value = platform::BundleInfo::shortVersionString();
    return value;
}

QString Utilities::appBuild()
{
    static const QString value = platform::BundleInfo::bundleVersion();
    return value;
}

QString Utilities::numberedName(const QString &name)
{
    const QString fallback = name + QStringLiteral(" 2");
    QStringList parts = name.split(u' ');
    if (parts.size() < 2)
        return fallback;

    // Trim horizontal blanks (tabs and Unicode space separators) from both ends of the last part.
    const QList<uint> ucs4 = parts.last().toUcs4();
    const std::u32string codePoints(ucs4.cbegin(), ucs4.cend());
    qsizetype begin = 0;
    qsizetype end = qsizetype(codePoints.size());
    while (begin < end && isHorizontalBlank(codePoints[size_t(begin)]))
        ++begin;
    while (end > begin && isHorizontalBlank(codePoints[size_t(end - 1)]))
        --end;
    if (begin == end)
        return fallback;
    bool asciiOnly = true;
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = codePoints[size_t(i)];
        if (QChar::category(c) != QChar::Number_DecimalDigit)
            return fallback;
        if (c < U'0' || c > U'9')
            asciiOnly = false;
    }

    qint64 number = 1;
    if (asciiOnly) {
        bool ok = false;
        const QString digits = QString::fromUcs4(codePoints.data() + begin, end - begin);
        const qint64 parsed = digits.toLongLong(&ok, 10);
        if (ok)
            number = parsed;
    }
    // The largest number has no successor; numbering the whole name again keeps it unique-looking
    // without wrapping around to a negative number.
    if (number == std::numeric_limits<qint64>::max())
        return fallback;

    parts.removeLast();
    return parts.join(u' ') + u' ' + QString::number(number + 1);
}

void Utilities::copyToClipboard(const QString &text)
{
    platform::ui::Clipboard::current().setText(text);
}

void Utilities::copyToClipboard(const QTextDocument &document)
{
    copyToClipboard(document.toPlainText());
}

QString Utilities::trimmedPath(const QUrl &url, bool percentEncoded)
{
    const QString path = url.path(percentEncoded ? QUrl::FullyEncoded : QUrl::FullyDecoded);
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && isLineBreak(path.at(begin)))
        ++begin;
    while (end > begin && isLineBreak(path.at(end - 1)))
        --end;
    return path.mid(begin, end - begin);
}

QString Utilities::abbreviatedPath(const QUrl &url, bool percentEncoded)
{
    QString home = QUrl::fromLocalFile(QDir::homePath())
                       .path(percentEncoded ? QUrl::FullyEncoded : QUrl::FullyDecoded);
    if (!home.endsWith(u'/'))
        home += u'/';
    const QString path = trimmedPath(url, percentEncoded);
    // Only a leading home folder is abbreviated: the same text further in is another folder.
    if (path.startsWith(home))
        return QStringLiteral("~/") + path.mid(home.size());
    return path;
}
