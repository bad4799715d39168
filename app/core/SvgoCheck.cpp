#include "app/core/SvgoCheck.h"

#include "app/core/ChildProcess.h"
#include "app/core/Optimizer.h"
#include "app/core/Utilities.h"

#include "platform/foundation/Executor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <sys/stat.h>

namespace {

/// What identifies the file a path names: the path's own entry (a link, often) and the file it
/// leads to. Replacing, rewriting or relinking either changes it.
struct FileIdentity
{
    struct Entry
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        mode_t mode = 0;
        qint64 modified = 0; // ns
        qint64 changed = 0;  // ns
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    Entry link;
    Entry target;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

FileIdentity::Entry entryOf(const struct stat &info)
{
    FileIdentity::Entry entry;
    entry.exists = true;
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
    entry.size = info.st_size;
    entry.mode = info.st_mode;
    entry.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    entry.changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return entry;
}

FileIdentity identityOf(const QString &path)
{
    FileIdentity identity;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info;
    if (::lstat(encoded.constData(), &info) == 0)
        identity.link = entryOf(info);
    if (::stat(encoded.constData(), &info) == 0)
        identity.target = entryOf(info);
    return identity;
}

struct Memory
{
    QMutex mutex;
    QHash<QString, std::pair<FileIdentity, SvgoCheckOutcome>> answers;
};

Memory &memory()
{
    // Never destroyed: a check may still end on a worker thread while the program exits.
    static Memory *instance = new Memory;
    return *instance;
}

void remember(const QString &path, const FileIdentity &identity, const SvgoCheckOutcome &outcome)
{
    {
        QMutexLocker lock(&memory().mutex);
        memory().answers.insert(path, {identity, outcome});
    }
    // Told on the GUI thread, where the notifier is made and lives: a check answers on a worker
    // thread, at start-up before anything on the GUI thread has asked for the notifier.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application,
            [path] {
                if (SvgoCheck *notifier = SvgoCheck::notifier())
                    Q_EMIT notifier->answered(path);
            },
            Qt::QueuedConnection);
}

/// The program's error text as the user is shown it: trimmed, a few lines at most.
QString errorText(const QByteArray &standardError)
{
    QStringList lines = QString::fromUtf8(standardError).trimmed().split(u'\n');
    constexpr qsizetype maxLines = 4;
    if (lines.size() > maxLines) {
        lines = lines.mid(0, maxLines);
        lines.append(QStringLiteral("\u2026"));
    }
    QString text = lines.join(u'\n').trimmed();
    constexpr qsizetype maxCharacters = 600;
    if (text.size() > maxCharacters) {
        qsizetype cut = maxCharacters;
        // Never between the halves of a surrogate pair.
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QStringLiteral("\u2026");
    }
    return text;
}

/// How a run ended, when it did not end well; nothing when it exited with status 0.
std::optional<SvgoCheckOutcome> failureOf(const childprocess::Outcome &run,
                                          std::chrono::milliseconds timeout)
{
    SvgoCheckOutcome outcome;
    outcome.timeout = timeout;
    if (run.cancelled) {
        outcome.kind = SvgoCheckOutcome::Kind::Cancelled;
    } else if (!run.started) {
        outcome.kind = SvgoCheckOutcome::Kind::CouldNotStart;
        outcome.detail = run.launchError ? run.launchError->localizedDescription() : QString();
    } else if (run.timedOut) {
        outcome.kind = SvgoCheckOutcome::Kind::TimedOut;
    } else if (run.outputLimited) {
        outcome.kind = SvgoCheckOutcome::Kind::TooMuchOutput;
    } else if (run.crashed) {
        outcome.kind = SvgoCheckOutcome::Kind::Crashed;
        outcome.signal = run.signal;
        outcome.detail = errorText(run.standardError);
    } else if (run.exitStatus != 0) {
        outcome.kind = SvgoCheckOutcome::Kind::ExitStatus;
        outcome.exitStatus = run.exitStatus;
        outcome.detail = errorText(run.standardError);
    } else {
        return std::nullopt;
    }
    return outcome;
}

/// The image the program is given: svgo rewrites it, anything else fails to give one back.
QByteArray tinyImage()
{
    return QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"2\">"
                             "<!-- check --><rect x=\"0\" y=\"0\" width=\"2\" height=\"2\" "
                             "fill=\"#ff0000\"/></svg>\n");
}

SvgoCheckOutcome runChecks(const QString &path, const platform::CancellationToken &cancellation)
{
    const std::chrono::milliseconds timeout = Utilities::timeouts().check;
    SvgoCheckOutcome outcome;
    outcome.timeout = timeout;
    if (path.isEmpty())
        return outcome;

    const QDeadlineTimer deadline(timeout);
    childprocess::Options options;
    options.capture = childprocess::Capture::Output;
    options.cancellation = cancellation;
    options.killWithParent = true;
    // Whatever it prints, a program under check cannot fill the application's memory, and
    // nothing it starts outlives the check.
    options.outputLimit = SvgoCheck::outputLimit;
    options.endProcessGroup = true;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    options.environment = environment;
    const auto remaining = [&deadline] {
        return std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
    };

    // The image is written first, so that both runs start at once: a check costs the user one
    // start of svgo (node, for an npm svgo), not two in a row.
    const QTemporaryDir folder;
    const QString image = folder.filePath(QStringLiteral("check.svg"));
    bool imageReady = false;
    if (folder.isValid()) {
        QFile file(image);
        imageReady = file.open(QIODevice::WriteOnly) &&
                     file.write(tinyImage()) == tinyImage().size() && file.flush();
    }
    const platform::CancellationSource imageStop;
    const platform::CancellationRegistration imageStopByCaller =
        cancellation.onCancel([imageStop] { imageStop.cancel(); });
    std::optional<platform::Task<childprocess::Outcome>> imageRun;
    if (imageReady) {
        childprocess::Options imageOptions = options;
        imageOptions.cancellation = imageStop.token();
        imageOptions.timeout = remaining();
        imageRun = platform::runAsync([path, image, imageOptions] {
            return childprocess::run(
                path, {QStringLiteral("-i"), image, QStringLiteral("-o"), QStringLiteral("-")},
                imageOptions);
        });
    }
    // The image's run ends before its file goes.
    const auto stopImageRun = [&imageRun, &imageStop] {
        imageStop.cancel();
        if (imageRun)
            (void)imageRun->wait();
    };

    options.timeout = remaining();
    const childprocess::Outcome version =
        childprocess::run(path, {QStringLiteral("--version")}, options);
    if (std::optional<SvgoCheckOutcome> failure = failureOf(version, timeout)) {
        stopImageRun();
        return *failure;
    }
    if (!Utilities::isVersionOutput(version.standardOutput)) {
        stopImageRun();
        outcome.kind = SvgoCheckOutcome::Kind::NoVersion;
        return outcome;
    }
    outcome.version = QString::fromUtf8(version.standardOutput).section(u'\n', 0, 0).trimmed();
    if (!imageRun) {
        // Nothing could be written to give it (no temporary folder): the version has to do.
        outcome.kind = SvgoCheckOutcome::Kind::Works;
        return outcome;
    }
    const platform::Result<childprocess::Outcome> imageResult = imageRun->wait();
    if (!imageResult) {
        outcome.kind = SvgoCheckOutcome::Kind::Cancelled;
        return outcome;
    }
    const childprocess::Outcome &optimized = *imageResult;
    if (std::optional<SvgoCheckOutcome> failure = failureOf(optimized, timeout)) {
        failure->version = outcome.version;
        return *failure;
    }
    outcome.kind = SvgoCheck::isSvgOutput(optimized.standardOutput) ? SvgoCheckOutcome::Kind::Works
                                                                    : SvgoCheckOutcome::Kind::NoSvg;
    return outcome;
}

QString secondsText(std::chrono::milliseconds duration)
{
    const qint64 ms = duration.count();
    if (ms > 0 && ms < 1000)
        return QCoreApplication::translate("Quorvane", "%1 s").arg(double(ms) / 1000.0, 0, 'g', 2);
    return QCoreApplication::translate("Quorvane", "%1 s").arg((ms + 500) / 1000);
}

} // namespace

QString SvgoCheckOutcome::description() const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("Quorvane", text); };
    switch (kind) {
    case Kind::Works:
        return tr("It is SVGO %1.").arg(version);
    case Kind::NoPath:
        return tr("No path is set.");
    case Kind::CouldNotStart:
        return detail.isEmpty() ? tr("It could not be started.")
                                : tr("It could not be started: %1").arg(detail);
    case Kind::TimedOut:
        return tr("It did not answer within %1 and was stopped.").arg(secondsText(timeout));
    case Kind::Crashed:
        return tr("It was ended by signal %1.").arg(signal);
    case Kind::ExitStatus:
        return detail.isEmpty() ? tr("It exited with status %1.").arg(exitStatus)
                                : tr("It exited with status %1: %2").arg(exitStatus).arg(detail);
    case Kind::NoVersion:
        return tr("It printed no version number when asked for its version.");
    case Kind::NoSvg:
        return tr("It printed a version number, but gave back no SVG image when given one to "
                  "optimize.");
    case Kind::Cancelled:
        return tr("The check was stopped.");
    case Kind::TooMuchOutput:
        return tr("It printed more than %1 MB and was stopped.")
            .arg(SvgoCheck::outputLimit / (1024 * 1024));
    }
    return {};
}

SvgoCheckOutcome SvgoCheck::checkNow(const QString &path,
                                     const platform::CancellationToken &cancellation)
{
    // Stopped by the caller, or by the application's quit, whichever comes first.
    const platform::CancellationSource stop;
    const platform::CancellationRegistration byCaller =
        cancellation.onCancel([stop] { stop.cancel(); });
    const platform::CancellationRegistration byQuit =
        Utilities::quitToken().onCancel([stop] { stop.cancel(); });

    const FileIdentity before = identityOf(path);
    const SvgoCheckOutcome outcome = runChecks(path, stop.token());
    if (outcome.kind != SvgoCheckOutcome::Kind::TimedOut &&
        outcome.kind != SvgoCheckOutcome::Kind::Cancelled && !path.isEmpty() &&
        identityOf(path) == before)
        remember(path, before, outcome);
    return outcome;
}

platform::Task<SvgoCheckOutcome> SvgoCheck::check(const QString &path,
                                                  const platform::CancellationToken &cancellation)
{
    return platform::runAsync([path, cancellation] { return checkNow(path, cancellation); });
}

std::optional<SvgoCheckOutcome> SvgoCheck::remembered(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const FileIdentity now = identityOf(path);
    QMutexLocker lock(&memory().mutex);
    const auto found = memory().answers.constFind(path);
    if (found == memory().answers.cend() || found->first != now)
        return std::nullopt;
    return found->second;
}

void SvgoCheck::forgetAll()
{
    QMutexLocker lock(&memory().mutex);
    memory().answers.clear();
}

bool SvgoCheck::isSvgOutput(const QByteArray &output)
{
    QXmlStreamReader reader(output);
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && !sawRoot) {
            if (reader.name() != u"svg")
                return false;
            sawRoot = true;
        }
    }
    return sawRoot && !reader.hasError();
}

void SvgoCheck::whenNoRunIsUnderWay(QObject *context, std::function<void()> work)
{
    Optimizer &optimizer = Optimizer::shared();
    // Listening before asking: a run that ends in between is still heard.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &optimizer, &Optimizer::runsEnded, context,
        [context, work, connection] {
            QObject::disconnect(*connection);
            // Another run may have started meanwhile: ask again.
            whenNoRunIsUnderWay(context, work);
        },
        Qt::QueuedConnection);
    if (optimizer.isRunning())
        return;
    QObject::disconnect(*connection);
    work();
}

SvgoCheck *SvgoCheck::notifier()
{
    // Made on the GUI thread, as a child of the application: only there may the application's
    // children change.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return nullptr;
    static QPointer<SvgoCheck> instance;
    if (!instance)
        instance = new SvgoCheck(application);
    return instance.data();
}
