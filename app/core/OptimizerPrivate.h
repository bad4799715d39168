#pragma once

// What the optimizer's files share among themselves: the pool its svgo processes run on, a group
// of jobs on it, the one way svgo is started, the bounds of an argument list, the checks of the
// inputs, the private folders svgo writes into and the batches it is given.

#include "app/core/ChildProcess.h"
#include "app/core/Optimizer.h"

#include "platform/foundation/Cancellation.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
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
#include <vector>

#include <sys/stat.h>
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

// ---- places ------------------------------------------------------------------------------------

/// The system's text for `errno` value `error`; for EMFILE, also how many files the application
/// may have open.
QString errorText(int error);

/// `fd`, a descriptor that a run keeps open while it works (a folder it reads or writes through);
/// -1, `fd` closed and errno EMFILE, when keeping it would leave the rest of the application too
/// few to open: a thread that cannot get one for its event loop stops the whole application (Qt
/// cannot go on without it), and a program cannot be started without its pipes. A descriptor
/// that failed (-1) is passed on with its errno.
int kept(int fd);

/// While one lives on this thread, `kept` lets descriptors that are closed again at once (those of
/// a walk that looks again at what was checked) into a few of those it keeps back, so that what a
/// run checked can be looked at again however many descriptors the run keeps.
class BriefDescriptors
{
public:
    BriefDescriptors();
    ~BriefDescriptors();
    BriefDescriptors(const BriefDescriptors &) = delete;
    BriefDescriptors &operator=(const BriefDescriptors &) = delete;
};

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

/// What identifies a file's contents at one moment.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    timespec modified{};
    /// Caught where a rewrite keeps the size and modification time (cp -p, rsync -t), and where
    /// a file is renamed aside and back.
    timespec changed{};

    bool operator==(const FileStamp &other) const;
};
FileStamp stampOf(const struct stat &status);

/// A folder held open while a run needs it (O_PATH: it need not be listable), and the path it was
/// reached by, links resolved.
struct Folder
{
    std::shared_ptr<Descriptor> descriptor;
    QByteArray path;

    int fd() const { return descriptor ? descriptor->get() : -1; }
    /// The path of `name` in it.
    QByteArray pathOf(const QByteArray &name) const;
    /// Where another process reaches `name` in it: through this process's descriptor, which leads
    /// into this folder whatever is renamed meanwhile, and by that same name.
    QString reachedAt(const QByteArray &name) const;
};

/// A name in a folder, and what was there when it was reached.
struct Place
{
    Folder folder;
    QByteArray name;
    /// What the name was (a link not followed); absent when there was nothing.
    std::optional<struct stat> status;

    QByteArray path() const { return folder.pathOf(name); }
};

/// Why a path could not be walked.
struct WalkFailure
{
    int error = 0;
    /// Set (error EACCES) for a symbolic link that is not followed, and the folder it lies in.
    QByteArray unfollowedLink;
    QByteArray linkFolder;

    /// "a symbolic link of another user in …, which is not followed", or the system's text.
    QString text() const;
    /// `text()` for something named `what` ("it", "its output …"): "… is …" when the link not
    /// followed is `path` itself, "… leads through <link>, …" when it lies on the way.
    QString refusal(const QString &what, const QByteArray &path) const;
};

/// Walks paths one name at a time through descriptors, so that what it reaches is what was
/// checked there, whatever is renamed afterwards. A symbolic link is followed only where the
/// kernel's fs.protected_symlinks lets a process follow it, whether that setting is on or not:
/// outside a folder where everyone may write and the sticky bit is set, or when it belongs to this
/// user or to the folder's owner. Otherwise another user could plant a link in a shared folder (as
/// /tmp) that svgo itself would refuse, and lead a result into a file of this user's.
class Walker
{
public:
    /// The place `path` names (relative paths from the working directory); the link its last
    /// name may be is followed when `followLast`. The folder it lies in is kept for later walks.
    std::optional<Place> reach(const QByteArray &path, bool followLast, WalkFailure *failure);
    /// The folder `path` names, links followed; with `make`, the folders missing on the way and
    /// the folder itself are made (only where the links followed lead).
    std::optional<Folder> reachFolder(const QByteArray &path, WalkFailure *failure,
                                      bool make = false);
    /// The place `relative` names in `folder`, the link its last name may be followed when
    /// `followLast`.
    static std::optional<Place> reachIn(const Folder &folder, const QByteArray &relative,
                                        bool followLast, WalkFailure *failure);

private:
    QHash<QByteArray, Folder> m_folders;
};

// ---- inputs ------------------------------------------------------------------------------------

/// A file name as the file system holds it, for a message: bytes that are not UTF-8, and control
/// characters, are shown as "\xHH".
QString escapedFileName(const QByteArray &name);

class StagingFolder;

/// An input as it was checked before svgo started.
struct Input
{
    /// The folder where the path as listed names it, and its name there.
    Folder folder;
    QByteArray name;
    /// When that name is a symbolic link: the link itself as it was.
    std::optional<FileStamp> link;
    /// The regular file svgo reads (the link's, when it is one): its folder, its name there and
    /// what it was.
    Folder fileFolder;
    QByteArray fileName;
    struct stat file = {};
    /// The path svgo is given.
    QString given;
};

/// The inputs of one run, each checked once and read by svgo as it was checked: a file through
/// this process's descriptor of the folder where it was found (/proc/<pid>/fd/<n>/<name>), which
/// keeps its name for svgo (prefixIds takes ids from it); a symbolic link of another name through a
/// link of ours of that name, in a private folder, to the file it led to. A folder renamed, or a
/// link switched, after the check never changes what svgo reads.
class Inputs
{
public:
    explicit Inputs(QStringList paths);
    /// Removes the links of ours, then their private folders.
    ~Inputs();
    Inputs(const Inputs &) = delete;
    Inputs &operator=(const Inputs &) = delete;

    /// Checks the input at `position`: why svgo cannot be given it (it is missing, a folder, a
    /// named pipe or another file that is not a regular one, its name is not valid UTF-8, a link on
    /// its way is not followed); no value when it can be, and then its size in `size`.
    std::optional<QString> check(qsizetype position, qint64 *size);
    /// The input at `position`, checked.
    const Input &at(qsizetype position) const { return *m_inputs.at(size_t(position)); }
    /// The input at `position` as listed, and as svgo is given it.
    const QString &listed(qsizetype position) const { return m_paths.at(position); }
    qsizetype listedCount() const { return m_paths.size(); }
    const QString &given(qsizetype position) const { return at(position).given; }
    /// Why the input at `position`, when it is a symbolic link, may not be used: it is no longer
    /// the link it was, or leads elsewhere now.
    std::optional<QString> linkChanged(qsizetype position) const;
    /// Why what svgo read for the input at `position` may not be used: the file it is, or leads
    /// to, is no longer the one checked, as it was (someone who may write into its folder renamed
    /// another file in its place while svgo ran, and maybe put it back since).
    std::optional<QString> changedWhileRead(qsizetype position) const;
    /// What svgo wrote (its messages name the files as it was given them), with the inputs' paths
    /// as they were listed.
    QByteArray asListed(const QByteArray &text) const;
    Walker &walker() { return m_walker; }

private:
    /// Gives `input`, a link, a private link of its name to read it through, in the folder open
    /// at `through`.
    std::optional<QString> linkThrough(Input &input, int *through, QString *error);

    QStringList m_paths;
    std::vector<std::optional<Input>> m_inputs;
    Walker m_walker;
    // The private folders holding our links, and the names in each.
    std::vector<std::unique_ptr<StagingFolder>> m_linkFolders;
    QList<QSet<QByteArray>> m_linkNames;
    // The checked inputs by the folder part of the path svgo is given.
    QHash<QByteArray, QList<qsizetype>> m_byGivenFolder;
};

// ---- private folders and results ---------------------------------------------------------------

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
    /// a later start of the application removes what an abrupt end leaves there. `parentFolder`,
    /// when given, is a descriptor of `parent` to make it in, which the folder then shares rather
    /// than open one more (a run that writes into many folders keeps two descriptors for each:
    /// that one and the private folder's). With `leftoversRemoved`, what earlier runs left in
    /// `parent` was removed already, by the making of another folder of this run there: it is
    /// not looked for again. No folder, and `error`, when it cannot be made.
    static std::unique_ptr<StagingFolder> create(const QString &parent, const QString &prefix,
                                                 QString *error,
                                                 std::shared_ptr<Descriptor> parentFolder = {},
                                                 bool leftoversRemoved = false);
    /// Removes the results it handed out and then the folder, unless the folder was changed by
    /// someone else; then nothing is touched.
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
    /// The folder's and its parent's descriptors (the parent's O_PATH), for calls relative to
    /// them.
    int descriptor() const { return m_folder; }
    int parentDescriptor() const { return m_parent; }

private:
    friend std::unique_ptr<StagingFolder> textStagingFolder(QString *error,
                                                            const StagingFolder *sibling);

    StagingFolder() = default;
    /// The folder as this process's descriptor leads to it.
    QString reachedAt() const;

    QString m_path;
    QByteArray m_name;
    std::shared_ptr<Descriptor> m_parentHeld;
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
};

/// The names of file mode's private folders, hidden beside the targets.
inline constexpr char fileStagingPrefix[] = ".quorvane-svgo-";

/// A private folder for text mode, in the user's runtime folder when it is private, else in a
/// private folder of the application in the user's cache folder; never in the shared temporary
/// folder. No folder, and `error`, when none can be made. With `sibling`, an earlier folder of
/// the same run, it is made beside that one and shares its descriptor of the folder they lie in,
/// where what earlier runs left was looked for already.
std::unique_ptr<StagingFolder> textStagingFolder(QString *error,
                                                 const StagingFolder *sibling = nullptr);

/// Starts removing the private folders that runs of this user left where the application noted
/// them, when no running process holds them any more, in a process of its own that nothing
/// waits for, not even the exit; calls `done` on a thread of its own once it has ended.
void removeAbandonedStagingFolders(std::function<void()> done);

/// Another name of a target's file, listed as an input too (a hard link of it): it takes the
/// result as well, so that the names stay one file.
struct OtherName
{
    Folder folder;
    QByteArray name;
    QString path;
    qint64 position = 0;
    StagingFolder *staging = nullptr;
};

/// The file a result replaces (or becomes), with symbolic links resolved, and what was there
/// when the run began.
struct Target
{
    /// For messages.
    QString path;
    /// The folder it lies in, held since it was checked, and its name there.
    Folder folder;
    QByteArray name;
    /// Absent: there was no file.
    std::optional<FileStamp> before;
    StagingFolder *staging = nullptr;
    QList<OtherName> otherNames;
};

/// Where the result for the input at `position` goes: the file it is or leads to, or the file of
/// its name in `outputFolder` (a link there is followed to its target). No value, and `refusal`,
/// when no result may go there (a folder, a file that cannot be written, a link that leads
/// nowhere or is not followed).
std::optional<Target> targetFor(const Inputs &inputs, qsizetype position,
                                const std::optional<Folder> &outputFolder, QString *refusal);

/// Which input each output of a file-mode run belongs to. A file that is an input of the run
/// (however it is reached: another spelling, a symbolic or a hard link, a bind mount) belongs to
/// that input and is never another's output; any other output belongs to the first input that
/// claims it.
class OutputClaims
{
public:
    /// `inputs`, checked at `positions`.
    OutputClaims(const Inputs &inputs, const QList<qint64> &positions);
    /// Claims `target` for the input at `position`; why it may not have it, when it may not. When
    /// the input is an earlier one's file listed again, `sameFileAs` is set to that input's
    /// position.
    std::optional<QString> claim(qsizetype position, const Target &target,
                                 std::optional<qsizetype> *sameFileAs);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/// Moves svgo's complete result for `position`, flushed to disk (`flushResults`), over its target
/// in one step, keeping the target's owner, group, permissions, file flags and extended attributes
/// (its ACL included); the target's other names that are inputs too take it as well. Where the
/// owner or an attribute cannot be kept, the target is rewritten in place from the complete result
/// instead, unless room for it cannot be reserved or the file has other hard links, which would
/// change too. Nothing is written when the target changed since the run began, the input is a
/// link that changed, or the private folder was changed by someone else. Why it was not written,
/// when it was not.
std::optional<QString> moveResult(qint64 position, const Target &target, const Inputs &inputs);

/// Flushes svgo's results at `positions` in `folder` to disk; why each that could not be was
/// not.
QHash<qint64, QString> flushResults(const StagingFolder &folder, const QList<qint64> &positions);
/// Flushes the folder that received results from `folder` to disk; why not, when it could not
/// be.
std::optional<QString> flushTargetFolder(const StagingFolder &folder);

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
    /// Every input of the run, by position, as listed, and its size.
    QStringList paths;
    QList<qint64> sizes;
    /// The inputs as checked, and given to svgo.
    const Inputs *inputs = nullptr;
    platform::CancellationToken cancellation;
    /// Where svgo writes the result of the input at a position.
    std::function<QString(qint64 position)> outputPath;
    /// Takes the complete result of the input at a position from its output path; the failure
    /// when it cannot be used.
    std::function<std::optional<OptimizationFailure>(qint64 position)> take;
    /// Called once a process has ended, with the positions whose results are then taken, all
    /// at once: file mode flushes them to disk here. The failures of those that may not be taken.
    std::function<QHash<qint64, OptimizationFailure>(const QList<qint64> &positions)> beforeTaking;
    /// Called with the positions whose results were taken: file mode flushes their folders here.
    /// The failures of those whose taking did not hold.
    std::function<QHash<qint64, OptimizationFailure>(const QList<qint64> &positions)> afterTaking;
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

/// The input at `position` on its own in text mode ("-i", its path, "-o", "-"): the text svgo
/// printed, or the failure.
struct PrintedOutcome
{
    QByteArray text;
    std::optional<OptimizationFailure> failure;
};
PrintedOutcome runPrinted(const Inputs &inputs, qint64 position, qint64 size,
                          const Profile &profile, const platform::CancellationToken &cancellation,
                          const QString &whatBecameOfIt);

} // namespace optimizerdetail
