#pragma once

#include "app/core/Profile.h"
#include "app/core/SVGFile.h"

#include "platform/foundation/Task.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// One svgo run that did not succeed.
struct OptimizationFailure
{
    enum class Kind
    {
        LaunchFailed, ///< svgo could not be started (no path set, missing, not executable)
        ExitStatus,   ///< svgo ended with a status other than 0
        Crashed,      ///< svgo was ended by a signal that did not come from the optimizer
        OutputFolder, ///< the output folder could not be made ready; svgo was not started
        TimedOut,     ///< svgo ran past its time limit and was killed
        Cancelled,    ///< the run was cancelled (`Optimizer::cancelAll()`, the application quit)
    };

    Kind kind = Kind::LaunchFailed;
    /// Position of the file in the input list, for the run of that one file: a text-mode file
    /// run on its own, or a file that a failed file-mode batch re-ran on its own. Absent for a
    /// run of several files (a file-mode batch, a text-mode batch that was stopped) and for the
    /// one file-mode run, which covers every file.
    std::optional<qint64> position;
    /// The input paths the run covered, in input order.
    QStringList paths;
    /// svgo's exit status (Kind::ExitStatus), else -1.
    int exitStatus = -1;
    /// The signal that ended svgo (Kind::Crashed), else 0.
    int signal = 0;
    /// What svgo wrote on standard error, or why it could not run or was stopped.
    QString detail;

    /// One line for the user, for example "svgo ended with status 1 for a.svg: …". Several
    /// files are named by their count and the first few paths; characters that would break the
    /// line (line breaks or other control characters in a file name) are shown escaped.
    QString message() const;

    friend bool operator==(const OptimizationFailure &, const OptimizationFailure &) = default;
};

/// What `Optimizer::optimize` hands to its completion.
struct OptimizationResult
{
    /// The formatted output in text mode; absent in file mode.
    std::optional<QString> text;
    /// Every run that failed, in input order (of each run's first file). A failed text-mode file
    /// still has its (empty) item in `text`.
    QList<OptimizationFailure> failures;

    bool succeeded() const { return failures.isEmpty(); }
    /// The failures' messages, one per line; empty on success.
    QString errorDescription() const;
};

/// Runs svgo over a list of files with a profile. The svgo path is read from the
/// "svgoExecutablePath" setting at every launch.
///
/// - File mode: one svgo process writes the optimized files (a list too long for one argument
///   list is split). When that process ends with an error status, its files are run one process
///   each, so that the good files are still written and each failure names its own file; a run
///   that was killed or crashed is not retried.
/// - Text mode: the files go to svgo in batches, one process per batch, with every input paired
///   with its own output file in a private temporary folder; several batches run at once, up to
///   the ideal thread count. The results are read back in input order and formatted. A batch
///   that ends with an error status is run again one process per file ("-o -"), so that each
///   failure is reported for its own file; one that was killed or crashed is reported as one
///   failure naming its files. The output is the same, byte for byte, as one process per file
///   gives.
/// - Every svgo process has a time limit that grows with the size of its input (`TimeLimits`);
///   past it the process and its process group are killed and its files reported as failed.
/// - `cancelAll()` stops every running run; `shutdown()` does so for good and is called when the
///   application quits (hooked to `QCoreApplication::aboutToQuit`), so that no svgo process
///   outlives the application and no temporary folder of ours is left behind.
class Optimizer final : public QObject
{
    Q_OBJECT
public:
    /// Text printed per input position.
    using ResultMap = QMap<qint64, QString>;
    using Completion = std::function<void(const OptimizationResult &)>;

    /// The one optimizer of the process, created on first use. When an application object exists
    /// (now, or at a later run), its `aboutToQuit` calls `shutdown()`.
    static Optimizer &shared();

    /// Starts the run on the shared executor and returns its task at once. `completion` is called
    /// exactly once, on that executor (not on the GUI thread), after every svgo process has ended
    /// and before the task finishes; the task's value is the same result. Cancelling the task is
    /// ignored: svgo is not stopped halfway through writing files for a button's sake. Only
    /// `cancelAll()` and `shutdown()` stop runs.
    platform::Task<OptimizationResult> optimize(const QList<SVGFile> &files, const Profile &profile,
                                                Completion completion = {});

    /// The whole run on the calling thread; blocks until every svgo process has ended.
    OptimizationResult run(const QList<SVGFile> &files, const Profile &profile);

    /// File mode: one svgo process for all files ("-i", every path, then "-o" and the output
    /// folder when the profile writes to one, then "--config" and the configuration file). An
    /// empty list starts no process. The output folder is created first and passed resolved,
    /// ending in "/", so that svgo cannot mistake it for a file name. A list whose arguments would
    /// come near the system's limit is split into several such processes.
    QList<OptimizationFailure> runBatch(const QList<SVGFile> &files, const Profile &profile);

    /// What one file's run gives: the text svgo printed (empty on failure) and the failure.
    struct FileOutcome
    {
        QString text;
        std::optional<OptimizationFailure> failure;
    };
    /// One svgo process for one file ("-i", its path, "-o", "-" in text mode, then "--config").
    FileOutcome optimizeFile(const SVGFile &file, const Profile &profile);

    /// The argument list svgo gets for a file-mode run; `outputFolder` is the prepared folder.
    static QStringList batchArguments(const QList<SVGFile> &files, const Profile &profile,
                                      const std::optional<QString> &outputFolder);

    /// Joins, wraps and indents the texts by the profile; see the profile's text-mode fields.
    static QString formatOutput(const ResultMap &results, const Profile &profile);
    /// The indentation width the formatter uses: the profile's, clamped to 0 ... 1000.
    static qint64 effectiveIndentationWidth(qint64 width) noexcept;

    /// The most svgo processes the optimizer keeps going at once, over all runs.
    static int maximumConcurrentProcesses();

    /// Makes `folder` ready to receive svgo's output: creates it with its parents and returns its
    /// path with symbolic links resolved and a trailing "/"; no value (and `error`) when it cannot.
    static std::optional<QString> prepareOutputFolder(const QUrl &folder, QString *error);

    /// The time one svgo process may take: `base`, plus for each of its input files `perFile`,
    /// `perMiB` per MiB of its size and `perSquareMiB` per square of that (svgo's time grows
    /// faster than the size of a file: about 9 s for 1.6 MB and 30 s for 3.2 MB on a loaded
    /// machine). Generous on purpose: it is there to end runs that would never end.
    struct TimeLimits
    {
        std::chrono::milliseconds base{std::chrono::minutes(2)};
        std::chrono::milliseconds perFile{std::chrono::seconds(1)};
        std::chrono::milliseconds perMiB{std::chrono::minutes(2)};
        std::chrono::milliseconds perSquareMiB{std::chrono::seconds(30)};
    };
    static TimeLimits timeLimits();
    /// Tests shorten the limits.
    static void setTimeLimits(const TimeLimits &limits);
    /// The limit of one process over input files of these sizes in bytes.
    static std::chrono::milliseconds timeLimitFor(const QList<qint64> &inputSizes);

    /// Stops every run going on now: their svgo processes are killed with their process groups,
    /// their files are reported as `Kind::Cancelled`, and each run still calls its completion.
    /// Runs that start afterwards are not affected. Returns at once.
    void cancelAll();
    /// `cancelAll()` for good: runs that start afterwards fail at once as cancelled, without
    /// starting svgo. Waits up to `wait` until every run has ended and removed its temporary
    /// folder; returns whether they all did. Called on `QCoreApplication::aboutToQuit`; calling it
    /// again does no harm.
    bool shutdown(std::chrono::milliseconds wait = std::chrono::seconds(10));
    bool isShutDown() const;

private:
    Optimizer();
    ~Optimizer() override;

    struct Lifecycle;
    class RunScope;
    std::unique_ptr<Lifecycle> m_lifecycle;

    void hookApplicationQuit();
    OptimizationResult runTextMode(const QList<SVGFile> &files, const Profile &profile,
                                   const platform::CancellationToken &cancellation);
    QList<OptimizationFailure> runFileMode(const QList<SVGFile> &files, const Profile &profile,
                                           const platform::CancellationToken &cancellation);
    FileOutcome runOneFile(const SVGFile &file, const Profile &profile,
                           const platform::CancellationToken &cancellation);
};
