#pragma once

// What the optimizer's files share among themselves: the pool its svgo processes run on, a group
// of jobs on it, the one way svgo is started, the bounds of an argument list, the checks of the
// inputs, the private folders svgo writes into and the batches it is given.

#include "app/core/ChildProcess.h"
#include "app/core/Optimizer.h"

#include "platform/foundation/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/types.h>

namespace optimizerdetail {

QString pathOf(const QUrl &url);
QStringList pathsOf(const QList<SVGFile> &files);

/// The svgo processes of every run share this pool, so that the number of node processes alive
/// at once stays at the machine's thread count however many files or runs there are.
QThreadPool &processPool();

/// Jobs on the process pool that may start more jobs of the group; `wait()` returns once every
/// job, including those started while waiting, has run.
class JobGroup
{
public:
    JobGroup();
    JobGroup(const JobGroup &) = delete;
    JobGroup &operator=(const JobGroup &) = delete;
    /// Waits too: jobs may refer to what the group's owner keeps on its stack.
    ~JobGroup();

    void start(std::function<void()> job);
    void wait();

    /// Guards what the jobs write for the group's owner.
    QMutex results;

private:
    struct State;
    // Shared with the jobs, so that the last one can still unlock it after the waiter has
    // returned and the group is gone.
    std::shared_ptr<State> m_state;
};

/// What the kernel allows an argument list to take, less a wide margin for the environment.
qint64 argumentBudget();
/// What one argument takes in the argument list (its bytes, terminator and pointer).
qint64 argumentBytes(const QString &argument);

/// What one input file adds to a process's time limit, in milliseconds.
double fileTimeLimitMs(const Optimizer::TimeLimits &limits, qint64 size);

/// One svgo process: how it ended and the bound it had.
struct SvgoRun
{
    QString svgo;
    std::chrono::milliseconds timeLimit{0};
    childprocess::Outcome outcome;
};

/// Starts svgo (its path read now, from the setting) with `arguments` and a time limit for inputs
/// of `inputSizes`, killed with its process group past the limit or on `cancellation`, and killed
/// with this process should it end first. Blocks until svgo has ended.
SvgoRun runSvgo(const QStringList &arguments, const QList<qint64> &inputSizes,
                childprocess::Capture capture, const platform::CancellationToken &cancellation);

/// The failure of a run that did not succeed, printed as one line on standard output; nothing
/// when it succeeded. `whatBecameOfThem` tells what a stopped run (cancelled, timed out) left
/// of its files.
std::optional<OptimizationFailure> failureOf(const SvgoRun &run, QStringList paths,
                                             const QString &whatBecameOfThem = {});
/// A failure that is not svgo's (the output folder, an input refused), printed as one line.
OptimizationFailure failureWithoutRun(OptimizationFailure::Kind kind, QStringList paths,
                                      const QString &detail);

/// A failure with the position of its first file, so that failures of runs that end in any order
/// can be put in input order.
struct PlacedFailure
{
    qint64 firstPosition = 0;
    OptimizationFailure failure;
};
QList<OptimizationFailure> inInputOrder(QList<PlacedFailure> failures);

// ---- inputs ------------------------------------------------------------------------------------

/// Why svgo cannot be given the file at `path`: it is missing, a folder, a named pipe or
/// another file that is not a regular one, or its name is not valid UTF-8. No value when it can
/// be given, and then its size in `size`.
std::optional<QString> inputRefusal(const QString &path, qint64 *size);

/// A file name as the file system holds it, for a message: bytes that are not UTF-8, and control
/// characters, are shown as "\xHH".
QString escapedFileName(const QByteArray &name);

// ---- private folders and results ---------------------------------------------------------------

/// The system's text for `errno` value `error`.
QString errorText(int error);

/// A file descriptor, closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

/// A private folder of one run in `parent` (mode 0700), where svgo writes results before they are
/// used. It is worked on only through descriptors opened when it was made, so that a rename or a
/// link put in its place by someone who may write into `parent` cannot turn a removal or a write
/// against other files; svgo is given its results' paths through this process's descriptor of
/// it. A lock held on the folder while it is in use tells later runs that a folder of ours nobody
/// holds (its run ended abruptly) may go.
class StagingFolder
{
public:
    /// Makes a folder named `prefix` and six random characters in `parent`, after removing such
    /// folders of ours there that no running process holds any more, and notes `parent` so that
    /// a later start of the application removes what an abrupt end leaves there. No folder, and
    /// `error`, when it cannot be made.
    static std::unique_ptr<StagingFolder> create(const QString &parent, const QString &prefix,
                                                 QString *error);
    /// Removes the results it handed out and then the folder, unless the folder was changed by
    /// someone else; then nothing is touched. Flushes `parent` when results were moved into it.
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    /// The folder's path, for messages.
    QString path() const { return m_path; }
    /// Where svgo writes the result of the input at `position`: a path through this process's
    /// descriptor of the folder, which leads into it whatever is renamed meanwhile.
    QString outputPath(qint64 position) const;
    /// Why the folder can no longer be trusted (it was renamed, replaced or removed by someone
    /// else); no value while it is still the one that was made.
    std::optional<QString> changedBySomeoneElse() const;
    /// svgo's complete result for `position`, read and removed; no value, and `error`, when
    /// there is none that is ours.
    std::optional<QByteArray> takeResult(qint64 position, QString *error);

    /// An open descriptor of the result at `position`, when it is a regular file of ours; -1,
    /// and `error`, otherwise.
    int openResult(qint64 position, QString *error) const;
    /// The name of that result in the folder.
    static QByteArray resultName(qint64 position);
    /// The folder's and its parent's descriptors, for calls relative to them.
    int descriptor() const { return m_folder; }
    int parentDescriptor() const { return m_parent; }
    /// The file system it lies on.
    dev_t device() const { return m_device; }
    /// Flushes what was written into the folder to disk (the whole file system: one call for
    /// every result of a process, where one per file costs about 4 ms each).
    void flush() const;
    /// Notes that a result was moved into the parent, which is then flushed at the end.
    void noteMoved() { m_movedInto = true; }

private:
    StagingFolder() = default;
    /// The folder as this process's descriptor leads to it.
    QString reachedAt() const;

    QString m_path;
    QByteArray m_name;
    int m_parent = -1;
    int m_folder = -1;
    /// The application's private folder, where the record of the folders that runs of ours made
    /// is, and the name of this one's note in that record; empty when it was not noted.
    QByteArray m_cachePath;
    QByteArray m_note;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    mutable QMutex m_mutex;
    mutable QList<qint64> m_handedOut;
    std::atomic<bool> m_movedInto{false};
};

/// The names of file mode's private folders, hidden beside the targets.
inline constexpr char fileStagingPrefix[] = ".quorvane-svgo-";

/// A private folder for text mode, in the user's runtime folder when it is private, else in a
/// private folder of the application in the user's cache folder; never in the shared temporary
/// folder. No folder, and `error`, when none can be made.
std::unique_ptr<StagingFolder> textStagingFolder(QString *error);

/// Starts removing the private folders that runs of this user left where the application noted
/// them, when no running process holds them any more, in a process of its own that nothing
/// waits for, not even the exit; calls `done` on a thread of its own once it has ended.
void removeAbandonedStagingFolders(std::function<void()> done);

/// What identifies a file's contents at one moment.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    timespec modified{};
    /// Caught where a rewrite keeps the size and modification time (cp -p, rsync -t).
    timespec changed{};

    bool operator==(const FileStamp &other) const;
};

/// The file a result replaces (or becomes), with symbolic links resolved, and what was there
/// when the run began.
struct Target
{
    QString path;
    /// Absent: there was no file.
    std::optional<FileStamp> before;
    StagingFolder *staging = nullptr;
};

/// Where the result for `input` goes: the input itself (symbolic links resolved), or the file of
/// its name in `outputFolder` (a link there is followed to its target). No value, and `refusal`,
/// when no result may go there (a folder, a file that cannot be written, a link that leads
/// nowhere).
std::optional<Target> targetFor(const QString &input, const std::optional<QString> &outputFolder,
                                QString *refusal);

/// Which input each output of a file-mode run belongs to. A file that is an input of the run
/// (however it is reached: another spelling, a symbolic or a hard link) belongs to that input and
/// is never another's output; any other output belongs to the first input that claims it.
class OutputClaims
{
public:
    explicit OutputClaims(const QStringList &inputs);
    /// Claims `target` for the input at `position`; why it may not have it, when it may not.
    std::optional<QString> claim(qsizetype position, const Target &target);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/// Moves svgo's complete result for `position`, flushed to disk (`StagingFolder::flush()`), over
/// its target in one step, keeping the target's owner, group, permissions and extended attributes
/// (its ACL included).
/// Where the owner or an attribute cannot be kept, the target is rewritten in place from the
/// complete result instead. Nothing is written when the target changed since the run began, or
/// the private folder was changed by someone else. Why it was not written, when it was not.
std::optional<QString> moveResult(qint64 position, const Target &target);

// ---- batches -----------------------------------------------------------------------------------

/// Files that one svgo process takes together.
struct Batch
{
    QList<qint64> positions;
    qint64 cost = 0;
    qint64 argumentBytes = 0;
    double timeLimitMs = 0;
};

/// The indices of `inputs` whose results svgo reported as completely written on its standard
/// output. An input whose base name another input shares counts only when all of them were
/// reported; nothing counts when a name could be mistaken for another's report.
QList<qsizetype> reportedWritten(const QByteArray &standardOutput, const QStringList &inputs);

/// svgo's argument list for a batch: "-i", the inputs, "-o", their outputs, then "--config".
QStringList batchArguments(const QStringList &inputs, const QStringList &outputs,
                           const Profile &profile);

/// What a run does with its batches' results.
struct BatchWork
{
    const Profile *profile = nullptr;
    /// Every input of the run, by position, and its size.
    QStringList paths;
    QList<qint64> sizes;
    platform::CancellationToken cancellation;
    /// Where svgo writes the result of the input at a position.
    std::function<QString(qint64 position)> outputPath;
    /// Takes the complete result of the input at a position from its output path; the failure
    /// when it cannot be used.
    std::function<std::optional<OptimizationFailure>(qint64 position)> take;
    /// Called once a process has ended, with the positions whose results are then taken, all
    /// at once: file mode flushes them to disk here.
    std::function<void(const QList<qint64> &positions)> beforeTaking;
    /// Set in text mode: a file on its own runs with "-o -", and its text comes here instead.
    std::function<void(qint64 position, const QByteArray &text)> takePrinted;
    /// What a stopped run leaves of that many files, for its failure.
    std::function<QString(qsizetype count)> whatBecameOf;
};

/// Spreads the inputs at `positions` over batches: as many as their work is worth, up to
/// `processes`, and as many more as keep each process's argument list and time limit within
/// their bounds. `work.outputPath` must be set.
QList<Batch> planBatches(const BatchWork &work, const QList<qint64> &positions, int processes);

/// Runs the batches and everything their failures call for; returns the failures.
QList<PlacedFailure> runBatches(const BatchWork &work, const QList<Batch> &batches);

/// One file on its own in text mode ("-i", its path, "-o", "-"): the text svgo printed, or the
/// failure.
struct PrintedOutcome
{
    QByteArray text;
    std::optional<OptimizationFailure> failure;
};
PrintedOutcome runPrinted(const QString &path, qint64 size, const Profile &profile,
                          const platform::CancellationToken &cancellation,
                          const QString &whatBecameOfIt);

} // namespace optimizerdetail
