// Measures the optimizer against svgo driven directly, in the same run, over the same files:
// file mode against one `svgo -i … -o folder/`, text mode against
// `xargs -P $(nproc) -n 1 svgo -i {} -o -`. Also watches how many svgo processes the optimizer
// keeps alive at once.

#include "app/core/Optimizer.h"
#include "app/core/SettingsKeys.h"

#include "tests/app/core/SvgFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const QString svgo = [] {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("svgo"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/svgo") : found;
}();
constexpr int fileRounds = 7;
constexpr int textRounds = 3;

QByteArray smallSvg(QRandomGenerator &random)
{
    QByteArray svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                     "width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">\n  <!-- icon -->\n";
    for (int i = 0; i < 6; ++i) {
        svg += QStringLiteral(
                   "  <path fill=\"#%1\" stroke=\"#000000\" d=\"M %2.000 %3.000 L %4.000 %5.000 "
                   "L %6.000 %7.000 Z\"/>\n")
                   .arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0'))
                   .arg(random.bounded(24))
                   .arg(random.bounded(24))
                   .arg(random.bounded(24))
                   .arg(random.bounded(24))
                   .arg(random.bounded(24))
                   .arg(random.bounded(24))
                   .toUtf8();
    }
    return svg + "</svg>\n";
}

// Runs the two sides of one round, alternating who goes first, so that a change of machine load
// hits both alike.
template<typename Ours, typename Theirs> void alternate(int round, Ours &&ours, Theirs &&theirs)
{
    if (round % 2 == 0) {
        ours();
        theirs();
    } else {
        theirs();
        ours();
    }
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Runs a command to its end with its output drained (as the optimizer drains its own).
void runPeer(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
    (void)process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("peer run failed: %s", process.readAllStandardError().constData());
}

// Counts this process's svgo children while alive, keeping the highest count seen.
class ChildWatcher
{
public:
    ChildWatcher()
        : m_thread([this] {
              const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
              while (!m_stop.load()) {
                  int count = 0;
                  QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
                  while (it.hasNext()) {
                      const QString dir = it.next();
                      QFile stat(dir + QStringLiteral("/stat"));
                      if (!stat.open(QIODevice::ReadOnly))
                          continue;
                      const QByteArray line = stat.readAll();
                      const qsizetype close = line.lastIndexOf(')');
                      const QList<QByteArray> fields = line.mid(close + 2).split(' ');
                      if (fields.size() < 2 || fields.at(1) != self)
                          continue;
                      QFile cmd(dir + QStringLiteral("/cmdline"));
                      if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains("svgo"))
                          ++count;
                  }
                  m_peak.store(std::max(m_peak.load(), count));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~ChildWatcher() { stop(); }
    int stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        return m_peak.load();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_peak{0};
    std::thread m_thread;
};

// svgo's own progress lines in file mode go to the application's standard output; keep them out
// of the report while our side runs.
class QuietStandardOutput
{
public:
    QuietStandardOutput()
    {
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStandardOutput()
    {
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// Rounds alternate who goes first; the median keeps one round disturbed by other work on the
// machine from deciding the figure.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char *name, const std::vector<double> &oursRounds,
            const std::vector<double> &peerRounds)
{
    for (std::size_t i = 0; i < oursRounds.size(); ++i)
        std::printf("# %s round %zu: ours %.1f ms, peer %.1f ms\n", name, i + 1, oursRounds[i],
                    peerRounds[i]);
    const double ours = median(oursRounds);
    const double peer = median(peerRounds);
    std::printf("BENCH %s ours_ms=%.1f peer_ms=%.1f ratio=%.3f\n", name, ours, peer, ours / peer);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // Keep the svgo path setting away from the user's own preferences.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    Prefs::Keys::svgoExecutablePath().set(svgo);

    const QString inputs = home.path() + QStringLiteral("/in");
    QDir().mkpath(inputs);
    QRandomGenerator random(7);
    QList<SVGFile> files;
    QStringList paths;
    auto add = [&](const QString &name, const QByteArray &content) {
        const QString path = inputs + u'/' + name;
        write(path, content);
        files.append(SVGFile{path, name, QUrl::fromLocalFile(path)});
        paths.append(path);
    };
    for (int i = 0; i < 200; ++i)
        add(QStringLiteral("icon-%1.svg").arg(i, 3, 10, QLatin1Char('0')), smallSvg(random));
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("large-%1.svg").arg(i), svgfixtures::drawing(random, 6000));

    const int ideal = Optimizer::maximumConcurrentProcesses();
    std::printf(
        "# %lld files (200 small, 3 large), median of %d file-mode and %d text-mode rounds, "
        "ideal thread count %d\n",
        static_cast<long long>(files.size()), fileRounds, textRounds, ideal);

    // File mode: each side writes into a folder of its own, so the inputs stay the same.
    {
        std::vector<double> ours;
        std::vector<double> peer;
        for (int round = 0; round < fileRounds; ++round) {
            const QString oursOut = home.path() + QStringLiteral("/out-ours-%1").arg(round);
            const QString peerOut = home.path() + QStringLiteral("/out-peer-%1").arg(round);
            Profile profile = Profile::makeDefault();
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(oursOut);

            auto runOurs = [&] {
                QElapsedTimer timer;
                timer.start();
                OptimizationResult result;
                {
                    QuietStandardOutput quiet;
                    result = Optimizer::shared().run(files, profile);
                }
                ours.push_back(double(timer.nsecsElapsed()) / 1e6);
                if (!result.succeeded())
                    qFatal("file mode failed: %s", qPrintable(result.errorDescription()));
            };
            auto runTheirs = [&] {
                QDir().mkpath(peerOut);
                QElapsedTimer timer;
                timer.start();
                runPeer(svgo, QStringList{QStringLiteral("-i")} + paths +
                                  QStringList{QStringLiteral("-o"), peerOut + u'/'});
                peer.push_back(double(timer.nsecsElapsed()) / 1e6);
            };
            alternate(round, runOurs, runTheirs);
        }
        report("file_mode", ours, peer);
    }

    // Text mode.
    {
        const QString list = home.path() + QStringLiteral("/files.txt");
        write(list, paths.join(u'\n').toUtf8() + '\n');
        std::vector<double> ours;
        std::vector<double> peer;
        int peak = 0;
        Profile profile = Profile::makeDefault();
        profile.mode = OperationMode::Text;
        for (int round = 0; round < textRounds; ++round) {
            auto runOurs = [&] {
                QElapsedTimer timer;
                timer.start();
                const OptimizationResult result = Optimizer::shared().run(files, profile);
                ours.push_back(double(timer.nsecsElapsed()) / 1e6);
                if (!result.succeeded())
                    qFatal("text mode failed: %s", qPrintable(result.errorDescription()));
            };
            auto runTheirs = [&] {
                QElapsedTimer timer;
                timer.start();
                runPeer(QStringLiteral("xargs"),
                        {QStringLiteral("-a"), list, QStringLiteral("-d"), QStringLiteral("\n"),
                         QStringLiteral("-P"), QString::number(QThread::idealThreadCount()),
                         QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-I"),
                         QStringLiteral("{}"), svgo, QStringLiteral("-i"), QStringLiteral("{}"),
                         QStringLiteral("-o"), QStringLiteral("-")});
                peer.push_back(double(timer.nsecsElapsed()) / 1e6);
            };
            alternate(round, runOurs, runTheirs);
        }
        report("text_mode", ours, peer);

        // Counting processes scans /proc, which costs time of its own: it gets a run of its own,
        // outside the timed ones.
        ChildWatcher watcher;
        (void)Optimizer::shared().run(files, profile);
        peak = watcher.stop();
        std::printf("# peak svgo processes at once in text mode: %d (ideal thread count %d)\n",
                    peak, ideal);
    }
    return 0;
}
