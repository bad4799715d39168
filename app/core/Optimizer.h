#pragma once

#include "app/core/Profile.h"
#include "app/core/SVGFile.h"

#include "platform/foundation/Task.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// One svgo run that did not succeed.
struct OptimizationFailure
{
    enum class Kind
    {
        LaunchFailed, ///< svgo could not be started (no path set, missing, not executable)
        ExitStatus,   ///< svgo ended with a status other than 0
        Crashed,      ///< svgo was ended by a signal
        OutputFolder, ///< the output folder could not be made ready; svgo was not started
    };

    Kind kind = Kind::LaunchFailed;
    /// Position of the file in the input list in text mode; absent for the one file-mode run,
    /// which covers every file.
    std::optional<qint64> position;
    /// The input paths the run covered.
    QStringList paths;
    /// svgo's exit status (Kind::ExitStatus), else -1.
    int exitStatus = -1;
    /// What svgo wrote on standard error, or why it could not run.
    QString detail;

    /// One line for the user, for example "svgo ended with status 1 for a.svg: …".
    QString message() const;

    friend bool operator==(const OptimizationFailure &, const OptimizationFailure &) = default;
};

/// What `Optimizer::optimize` hands to its completion.
struct OptimizationResult
{
    /// The formatted output in text mode; absent in file mode.
    std::optional<QString> text;
    /// Every run that failed, in input order. A failed text-mode file still has its (empty)
    /// item in `text`.
    QList<OptimizationFailure> failures;

    bool succeeded() const { return failures.isEmpty(); }
    /// The failures' messages, one per line; empty on success.
    QString errorDescription() const;
};

/// Runs svgo over a list of files with a profile. In file mode one svgo process writes the
/// optimized files; in text mode one process per file prints its result, the results are put
/// back in input order and formatted. The svgo path is read from the "svgoExecutablePath" setting
/// at every launch.
class Optimizer final : public QObject
{
    Q_OBJECT
public:
    /// Text printed per input position.
    using ResultMap = QMap<qint64, QString>;
    using Completion = std::function<void(const OptimizationResult &)>;

    /// The one optimizer of the process, created on first use.
    static Optimizer &shared();

    /// Starts the run on the shared executor and returns its task at once. `completion` is called
    /// exactly once, on that executor (not on the GUI thread), after every svgo process has ended
    /// and before the task finishes; the task's value is the same result. The run ignores
    /// cancellation: svgo is never stopped halfway through writing files.
    platform::Task<OptimizationResult> optimize(const QList<SVGFile> &files, const Profile &profile,
                                                Completion completion = {});

    /// The whole run on the calling thread; blocks until every svgo process has ended.
    OptimizationResult run(const QList<SVGFile> &files, const Profile &profile);

    /// File mode: one svgo process for all files ("-i", every path, then "-o" and the output
    /// folder when the profile writes to one, then "--config" and the configuration file). An
    /// empty list starts no process. The output folder is created first and passed resolved,
    /// ending in "/", so that svgo cannot mistake it for a file name.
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

    /// The most svgo processes one text-mode run keeps going at once.
    static int maximumConcurrentProcesses();

    /// Makes `folder` ready to receive svgo's output: creates it with its parents and returns its
    /// path with symbolic links resolved and a trailing "/"; no value (and `error`) when it cannot.
    static std::optional<QString> prepareOutputFolder(const QUrl &folder, QString *error);

private:
    Optimizer();
};
