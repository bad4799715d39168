#pragma once

// Helpers for the tests that run svgo, real or stubbed: the real program, stub bodies that
// understand svgo's batch form, and a look at this process's children.

#include "app/core/Optimizer.h"
#include "app/core/SVGFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

namespace svgotest {

// The svgo that the setup script installed, wherever npm put it.
inline QString realSvgo()
{
    static const QString path = [] {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("svgo"));
        return found.isEmpty() ? QStringLiteral("/usr/bin/svgo") : found;
    }();
    return path;
}

inline SVGFile fileAt(const QString &path)
{
    return SVGFile{path, QFileInfo(path).completeBaseName(), QUrl::fromLocalFile(path)};
}

inline QList<SVGFile> filesAt(const QStringList &paths)
{
    QList<SVGFile> files;
    for (const QString &path : paths)
        files.append(fileAt(path));
    return files;
}

/// What the completions of a run received.
struct Calls
{
    std::atomic<int> count{0};
    std::atomic<bool> onGuiThread{false};
    OptimizationResult result;
};

/// A completion that notes its result and counts its calls in `calls`.
inline Optimizer::Completion recordInto(const std::shared_ptr<Calls> &calls)
{
    return [calls](const OptimizationResult &result) {
        calls->result = result;
        ++calls->count;
    };
}

/// Sh code that notes the arguments it was given, one per line, in `argsFolder`/<pid>. svgo is
/// given its inputs through the optimizer's descriptors (/proc/<pid>/fd/<n>/<name>): an input is
/// noted as the path of the file it leads to, with links resolved.
inline QByteArray recordArguments(const QString &argsFolder)
{
    return QStringLiteral(
               "state=\n"
               "for a in \"$@\"; do\n"
               "  case \"$a\" in\n"
               "    -i) state=i;;\n"
               "    -o|--config) state=;;\n"
               "    /proc/*/fd/*/*) [ \"$state\" = i ] && b=$(readlink -f \"$a\") && a=$b;;\n"
               "  esac\n"
               "  printf '%s\\n' \"$a\"\n"
               "done > '%1/'$$\n")
        .arg(argsFolder)
        .toUtf8();
}

/// A stub body that notes its arguments (see `recordArguments`), then runs the real svgo with
/// them.
inline QByteArray recordingRealSvgoBody(const QString &argsFolder)
{
    return recordArguments(argsFolder) +
           QStringLiteral("exec '%1' \"$@\"\n").arg(realSvgo()).toUtf8();
}

/// A stub body that takes svgo's command line: it notes its arguments (see `recordArguments`),
/// runs `beforeOutput` (sh code that sees the inputs as $in_1 … $in_$n and the outputs as
/// $out_1 … $out_$m, as given), then gives each input's base name as its output: printed for
/// "-o -", written to the paired output file when there is one.
inline QByteArray batchStubBody(const QString &argsFolder, const QByteArray &beforeOutput = {})
{
    return recordArguments(argsFolder) +
           "n=0; m=0; state=\n"
           "for a in \"$@\"; do\n"
           "  case \"$a\" in -i) state=i; continue;; -o) state=o; continue;;"
           " --config) state=c; continue;; esac\n"
           "  case \"$state\" in\n"
           "    i) n=$((n+1)); eval \"in_$n=\\$a\";;\n"
           "    o) m=$((m+1)); eval \"out_$m=\\$a\";;\n"
           "  esac\n"
           "done\n" +
           beforeOutput +
           "\nk=1\n"
           "while [ $k -le $n ]; do\n"
           "  eval \"in=\\$in_$k; out=\\${out_$k:-}\"\n"
           "  name=${in##*/}; name=${name%.svg}\n"
           "  if [ \"$out\" = - ]; then printf '%s' \"$name\";\n"
           "  elif [ -n \"$out\" ]; then printf '%s' \"$name\" > \"$out\"; fi\n"
           "  k=$((k+1))\n"
           "done\n";
}

/// Sh code for `batchStubBody`: fail with status 4 and a line on standard error when any input's
/// name holds "bad". The line names that input, or (`namingIt` off) only the number of inputs.
inline QByteArray failWhenAnInputIsBad(bool namingIt = true)
{
    const QByteArray message = namingIt ? "cannot optimize $in" : "cannot optimize one of $n files";
    return "k=1\n"
           "while [ $k -le $n ]; do\n"
           "  eval \"in=\\$in_$k\"\n"
           "  case \"$in\" in *bad*) echo \"" +
           message +
           "\" >&2; exit 4;; esac\n"
           "  k=$((k+1))\n"
           "done\n";
}

/// Sh code that reads standard input, then waits on a long sleep whose pid it notes in
/// `sleepsFolder`/<pid>: a svgo that never ends, with a child of its own.
inline QByteArray hang(const QString &sleepsFolder)
{
    return QStringLiteral("cat > /dev/null\n"
                          "/bin/sleep 600 &\n"
                          "echo $! > '%1/'$$\n"
                          "wait\n")
        .arg(sleepsFolder)
        .toUtf8();
}

/// One process as /proc/<pid>/stat tells it.
struct ProcessStatus
{
    pid_t pid = 0;
    QByteArray name;
    char state = '?';
    pid_t parent = 0;
    double processorSeconds = 0;
};

inline std::optional<ProcessStatus> processStatus(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    // After the name: the state is field 3, the parent field 4, utime and stime fields 14 and 15.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (open < 0 || close < open || fields.size() < 13 || fields.at(0).isEmpty())
        return std::nullopt;
    ProcessStatus status;
    status.pid = pid;
    status.name = line.mid(open + 1, close - open - 1);
    status.state = fields.at(0).at(0);
    status.parent = pid_t(fields.at(1).toInt());
    status.processorSeconds = double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) /
                              double(::sysconf(_SC_CLK_TCK));
    return status;
}

/// Every process of the machine that is still there when its turn comes.
inline QList<ProcessStatus> allProcesses()
{
    QList<ProcessStatus> processes;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool isPid = false;
        const int pid = QFileInfo(it.next()).fileName().toInt(&isPid);
        if (!isPid)
            continue;
        if (const std::optional<ProcessStatus> status = processStatus(pid_t(pid)))
            processes.append(*status);
    }
    return processes;
}

inline bool commandLineNamesSvgo(pid_t pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("svgo");
}

/// Gone, or at most a zombie until its new parent reaps it.
inline bool processIsGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    const std::optional<ProcessStatus> status = processStatus(pid);
    return !status || status->state == 'Z';
}

/// The pids noted in the files of `folder` (one pid per file).
inline QList<pid_t> notedPids(const QString &folder)
{
    QList<pid_t> pids;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            const int pid = file.readAll().trimmed().toInt();
            if (pid > 0)
                pids.append(pid_t(pid));
        }
    }
    return pids;
}

/// The processor time `pid` has used so far, in seconds.
inline double processorSeconds(pid_t pid)
{
    const std::optional<ProcessStatus> status = processStatus(pid);
    return status ? status->processorSeconds : 0;
}

/// This process's living children. In the tests every child is svgo or a stub in its place; the
/// command line cannot tell, as it changes while a child goes from the fork through its execs.
inline QList<pid_t> svgoChildren()
{
    QList<pid_t> pids;
    for (const ProcessStatus &process : allProcesses()) {
        if (process.parent == ::getpid() && process.state != 'Z')
            pids.append(process.pid);
    }
    return pids;
}

/// The child of this process that has used the most processor time, and that time; no pid when
/// there is no child.
inline std::pair<pid_t, double> busiestChild()
{
    std::pair<pid_t, double> busiest{0, 0.0};
    for (const pid_t pid : svgoChildren()) {
        const double seconds = processorSeconds(pid);
        if (!busiest.first || seconds > busiest.second)
            busiest = {pid, seconds};
    }
    return busiest;
}

/// The names in `folder` that the optimizer's temporary folders take.
inline QStringList ourTemporaryFolders(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("quorvane-svgo-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

/// Whether an SVG file under `folder` was written after `since`: with the inputs and any earlier
/// outputs in place, whether svgo has begun writing one of its results.
inline bool fileWrittenUnder(const QString &folder, const QDateTime &since)
{
    QDirIterator it(folder, {QStringLiteral("*.svg")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().lastModified() > since)
            return true;
    }
    return false;
}

/// Makes `path` look written `secondsAgo`.
inline void setModified(const QString &path, qint64 secondsAgo)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    struct utimbuf times;
    times.actime = time_t(when);
    times.modtime = time_t(when);
    ::utime(QFile::encodeName(path).constData(), &times);
}

/// The processes of the machine whose command line holds `text`.
inline QList<pid_t> processesNaming(const QByteArray &text)
{
    QList<pid_t> found;
    for (const ProcessStatus &process : allProcesses()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process.pid));
        if (process.state != 'Z' && cmdline.open(QIODevice::ReadOnly) &&
            cmdline.readAll().contains(text))
            found.append(process.pid);
    }
    return found;
}

/// The private folders that file mode makes beside its targets, anywhere under `folder`.
inline QStringList ourPrivateFoldersUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral(".quorvane-svgo-*")},
                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace svgotest
