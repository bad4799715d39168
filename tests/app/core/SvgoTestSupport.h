#pragma once

// Helpers for the tests that run svgo, real or stubbed: the real program, stub bodies that
// understand svgo's batch form, and a look at this process's children.

#include "app/core/SVGFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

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

/// A stub body that takes svgo's command line: it notes its arguments, one per line, in
/// `argsFolder`/<pid>, runs `beforeOutput` (sh code that sees the inputs as $in_1 … $in_$n), then
/// gives each input's base name as its output: printed for "-o -", written to the paired output
/// file when there is one.
inline QByteArray batchStubBody(const QString &argsFolder, const QByteArray &beforeOutput = {})
{
    return QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/'$$\n")
               .arg(argsFolder)
               .toUtf8() +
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
           "  elif [ -n \"$out\" ] && [ $m -gt 1 ]; then printf '%s' \"$name\" > \"$out\"; fi\n"
           "  k=$((k+1))\n"
           "done\n";
}

/// Sh code for `batchStubBody`: fail with status 4 and a line on standard error when any input's
/// name holds "bad".
inline QByteArray failWhenAnInputIsBad()
{
    return "k=1\n"
           "while [ $k -le $n ]; do\n"
           "  eval \"in=\\$in_$k\"\n"
           "  case \"$in\" in *bad*) echo \"cannot optimize $in\" >&2; exit 4;; esac\n"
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

/// Gone, or at most a zombie until its new parent reaps it.
inline bool processIsGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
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
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

/// This process's living children whose command line names svgo.
inline QList<pid_t> svgoChildren()
{
    QList<pid_t> pids;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool isPid = false;
        const int pid = QFileInfo(dir).fileName().toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(dir + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields.at(0) == "Z" || fields.at(1) != self)
            continue;
        QFile cmdline(dir + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("svgo"))
            pids.append(pid_t(pid));
    }
    return pids;
}

/// The names in `folder` that the optimizer's temporary folders take.
inline QStringList ourTemporaryFolders(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("quorvane-svgo-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace svgotest
