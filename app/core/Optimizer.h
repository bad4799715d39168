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

/// One svgo run that did not succeed, or a file that svgo was not given.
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
        /// The file was not given to svgo: it is not a regular file, its name cannot be passed
        /// to svgo, its result could not be written safely, or another input of the run writes
        /// the same output. `detail` says which.
        Refused,
        /// svgo optimized the file, but its result could not be put in place; the file is as it
        /// was. `detail` says why.
        NotSaved,
    };

    Kind kind = Kind::LaunchFailed;
    /// Position of the file in the input list when the failure concerns that one file. Absent
    /// for a failure of several files (a batch that was stopped, an output folder that cannot
    /// be used).
    std::optional<qint64> position;
    /// The input paths the failure covers, in input order.
    QStringList paths;
    /// svgo's exit status (Kind::ExitStatus), else -1.
    int exitStatus = -1;
    /// The signal that ended svgo (Kind::Crashed), else 0.
    int signal = 0;
    /// What svgo wrote on standard error, or why it could not run, was stopped or was not given
    /// the file, and what became of the files.
    QString detail;

    /// One line for the user, for example "svgo ended with status 1 for a.svg: …". Several
    /// files are named by their count and the first few paths; characters that would break the
    /// line (line breaks or other control characters in a file name) are shown escaped.
    QString message() const;
    /// What went wrong, without the files: the first part of `message()` and what svgo said (or
    /// why it did not run), for example "svgo ended with status 1: SvgoParserError: …".
    QString reason() const;
    /// The files as `message()` names them: one path, or their count and the first few paths;
    /// empty when the failure names none.
    QString namedFiles() const;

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
/// - Before svgo starts, every input is checked: a folder, a named pipe, a missing file or a
///   name that is not valid UTF-8 (svgo could not be given it) is refused with a failure of its
///   own, and the rest of the run goes on. svgo then reads each input exactly as it was checked:
///   through this process's descriptor of the folder where it was found, by its own name (so
///   that outputs that depend on the name, prefixed ids, are those of svgo given the path), and
///   an input that is a symbolic link through a private link of its name to the file it led to.
///   A folder renamed, or a link switched, by someone else after the check does not change what
///   svgo reads; a file renamed aside for another in its folder while svgo ran (and maybe put
///   back) fails, its result neither written nor shown.
/// - A symbolic link (an input, one on the way to it, an output in the output folder, the output
///   folder itself) is followed only where the kernel's fs.protected_symlinks would let svgo
///   follow it: outside a folder where everyone may write and the sticky bit is set (as /tmp), or
///   when it belongs to the user or to that folder's owner. Otherwise its file fails, saying so.
/// - File mode: svgo writes each result into a private folder beside its target, on the
///   target's own file system, and each complete result is then moved over its target in one
///   step (a rename), so that at every moment each target holds either its old bytes or svgo's
///   whole output, whatever ends the run (the result is flushed to disk before, and the folder
///   after). The target is the input, or the file of the input's name in the output folder; a
///   symbolic link is written through to its target and stays a link. A replaced file keeps its
///   permissions, file flags and extended attributes, and its owner and group as far as the user
///   may set them. A file with several hard links gets the result under the given path only:
///   its other links keep the old bytes (a rename cannot change them). Where the owner or an
///   attribute cannot be kept on a new file, the file itself is rewritten from the complete
///   result instead, which every link of it would see: it is then left as it is when it has
///   other hard links than the run's inputs, or when room for the result cannot be reserved
///   first. A target that changed while svgo ran, or whose input is a link that changed, is left
///   as it is. Where renames cannot refuse to replace a file and hard links cannot be made (some
///   FUSE file systems), a new result is copied into a file made for it. A file that is an input
///   of the run, however it is reached (another spelling, a symbolic or a hard link, a bind
///   mount), is that input's alone: another input whose result would land on it fails, naming
///   it. Two inputs whose results would land on the same other file (two "x.svg" into one output
///   folder) are never both run: the first is, and each other one fails naming both inputs and
///   the output; an input listed twice, in any spelling, is run once and said to be listed
///   twice, and where the two are hard links of one file, both names take the result and stay
///   one file.
/// - The files go to svgo in batches ("-i a b -o out/0.svg out/1.svg"): in file mode as few
///   as the argument list and the time limit allow, in text mode spread over up to the ideal
///   thread count, each input paired with its own output file in a private folder. A result
///   counts as complete when svgo ended with status 0, or when svgo reported it written before
///   it ended otherwise; nothing else is ever used. A batch that ends with an error status is
///   split: a file that svgo's error names runs on its own, otherwise the batch is run again in
///   halves, so that one bad file among n costs about 2 × log₂(n) runs while each failure still
///   carries its own exit status and standard error; only files without a result run again.
///   When both halves of a split fail too, a file or two of the second run on their own: when
///   one goes through, the halving goes on (two bad files among n cost about 4 × log₂(n) runs);
///   when two fail, the failure is taken for a common one and the other files run one process
///   each. An error status after svgo reported every result written is reported too. A single file
///   in text mode runs with "-o -" (or with a file of ours, when the working directory holds a
///   folder named "-", which svgo would write into).
/// - Every svgo process has a time limit that grows with the size of its input (`TimeLimits`)
///   and never passes `TimeLimits::longest`; past it the process and its process group are
///   killed and its unfinished files reported as failed. A batch that was killed or crashed
///   is not run again.
/// - `cancelAll()` stops every running run; `shutdown()` does so for good and is called when the
///   application quits (hooked to `QCoreApplication::aboutToQuit`), so that no svgo process
///   outlives the application and no private folder of ours is left behind. A private folder
///   left by a run that ended abruptly (the application was killed) is removed by the next run
///   that works in the same place.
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

    /// The file-mode run: svgo writes the optimized files, over the inputs or into the output
    /// folder (see the class). An empty list starts no process. The output folder is created
    /// first; one that cannot be written is one failure for every file, and svgo is not started.
    QList<OptimizationFailure> runBatch(const QList<SVGFile> &files, const Profile &profile);

    /// What one file's run gives: the text svgo printed (empty on failure) and the failure.
    struct FileOutcome
    {
        QString text;
        std::optional<OptimizationFailure> failure;
    };
    /// One file: in text mode one svgo process ("-i", its path, "-o", "-", then "--config")
    /// whose printed text is returned; in file mode the file-mode run of that one file.
    FileOutcome optimizeFile(const SVGFile &file, const Profile &profile);

    /// Joins, wraps and indents the texts by the profile; see the profile's text-mode fields.
    static QString formatOutput(const ResultMap &results, const Profile &profile);
    /// The indentation width the formatter uses: the profile's, clamped to 0 ... 1000.
    static qint64 effectiveIndentationWidth(qint64 width) noexcept;

    /// The most svgo processes the optimizer keeps going at once, over all runs.
    static int maximumConcurrentProcesses();

    /// Makes `folder` ready to receive svgo's output: creates it with its parents and returns its
    /// path with symbolic links resolved and a trailing "/"; no value (and `error`: "… is not a
    /// folder.", "… is not writable.") when it cannot.
    static std::optional<QString> prepareOutputFolder(const QUrl &folder, QString *error);

    /// The time one svgo process may take: `base`, plus for each of its input files `perFile`,
    /// `perMiB` per MiB of its size and `perSquareMiB` per square of that (svgo's time grows
    /// faster than the size of a file: about 9 s for 1.6 MB and 30 s for 3.2 MB on a loaded
    /// machine), and never more than `longest`. Generous on purpose: it is there to end runs
    /// that would never end. Batches are kept small enough that their limit stays within
    /// `longest`.
    struct TimeLimits
    {
        std::chrono::milliseconds base{std::chrono::minutes(2)};
        std::chrono::milliseconds perFile{std::chrono::seconds(1)};
        std::chrono::milliseconds perMiB{std::chrono::minutes(2)};
        std::chrono::milliseconds perSquareMiB{std::chrono::seconds(30)};
        std::chrono::milliseconds longest{std::chrono::minutes(30)};
    };
    static TimeLimits timeLimits();
    /// Tests shorten the limits.
    static void setTimeLimits(const TimeLimits &limits);
    /// The limit of one process over input files of these sizes in bytes.
    static std::chrono::milliseconds timeLimitFor(const QList<qint64> &inputSizes);

    /// Stops every run going on now: their svgo processes are killed with their process groups,
    /// the results svgo had finished are still put in place, the other files are reported as
    /// `Kind::Cancelled` (and left as they were), and each run still calls its completion.
    /// Runs that start afterwards are not affected. Returns at once.
    void cancelAll();
    /// `cancelAll()` for good: runs that start afterwards fail at once as cancelled, without
    /// starting svgo. Waits up to `wait` until every run has ended and removed its temporary
    /// folder; returns whether they all did. Called on `QCoreApplication::aboutToQuit`; calling it
    /// again does no harm.
    bool shutdown(std::chrono::milliseconds wait = std::chrono::seconds(10));
    bool isShutDown() const;

    /// Removes the private folders that earlier runs left where they were killed (the
    /// application ended abruptly): each run notes every private folder it makes, by what tells
    /// it from every other folder, and such a folder that no running process holds goes. Called
    /// once as the application starts. It runs in a process of its own, as a place may not answer
    /// (a network volume whose server went away): no run waits for it, nor does the application's
    /// exit. The places on a volume where another instance's removal is at work (maybe waiting on
    /// it for good) are left to that one. Returns at once; the task finishes once the removal is
    /// over.
    static platform::Task<void> removeLeftoversOfEarlierRuns();

    /// Whether a run is going on now (from its start to the end of its last svgo process).
    bool isRunning() const;

Q_SIGNALS:
    /// A run started while none was going on; sent on the thread that started it.
    void runsStarted();
    /// The last run going on ended; sent on the thread where it ended.
    void runsEnded();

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
};
