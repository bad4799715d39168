// Measures the optimizer against svgo driven directly, in the same run, over the same files:
// file mode against one `svgo -i … -o folder/`; text mode against the same one process
// (`svgo -i <all files> -o <folder>/`, the least a batch run can cost) and against one process per
// file (`xargs -P $(nproc) -n 1 svgo -i {} -o -`). Also watches how many svgo processes each side
// keeps alive at once and how much memory they hold together. Last, what one invalid file among
// 300 costs, in text and in file mode: the run with it against the same run without it.

#include "app/core/Optimizer.h"
#include "app/core/SettingsKeys.h"

#include "tests/app/core/SvgFixtures.h"
#include "tests/app/core/SvgoTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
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

// The path is looked up during static initialisation, before main runs, and then serves both
// sides: main stores it in the preference the optimizer reads, and the peer commands start it
// directly.
const QString svgo = svgotest::realSvgo();
// The three round counts are odd, so that median has a true middle value to pick.
constexpr int fileRounds = 7;
constexpr int textRounds = 3;
constexpr int badFileRounds = 5;

// Builds one small icon with six random triangles. The generator is taken by reference and
// advances with each call, so the content of a file depends on how many draws came before it.
QByteArray smallSvg(QRandomGenerator &random)
{
    QByteArray svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                     "width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">\n  <!-- icon -->\n";
    for (int i = 0; i < 6; ++i) {
        // bounded(0x1000000) yields 0 to 0xFFFFFF, padded to six hex digits, so a draw of 255
        // becomes "#0000ff". Coordinates are whole numbers from 0 to 23 and stay inside the view
        // box; a draw of 5 is written "5.000".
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
    // Even rounds start with our side, odd rounds with the peer. With seven rounds ours therefore
    // goes first four times and the peer three times.
    if (round % 2 == 0) {
        ours();
        theirs();
    } else {
        theirs();
        ours();
    }
}

// A file that cannot be opened or is written only in part ends the whole program, since timings
// over incomplete inputs would mean nothing.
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
    // With the null device as standard input, a command that tries to read from it gets end of
    // file at once instead of waiting for input that never comes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // The argument -1 turns off the default limit of 30 seconds. While it waits, QProcess keeps
    // moving the child's output into its own buffer, so the child does not block on a full pipe.
    process.waitForFinished(-1);
    (void)process.readAllStandardOutput();
    // A crash or a non-zero exit code aborts the benchmark. For the xargs peer this covers the
    // single files too, because xargs itself exits with a non-zero code when one of its commands
    // fails.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("peer run failed: %s", process.readAllStandardError().constData());
}

// Watches this process's svgo descendants (node running svgo, however deep: xargs starts them
// for the peer) while alive, keeping the highest count and the highest sum of resident memory.
class SvgoWatcher
{
public:
    SvgoWatcher()
        : m_thread([this] {
              const qint64 self = QCoreApplication::applicationPid();
              const qint64 page = ::sysconf(_SC_PAGESIZE);
              while (!m_stop.load()) {
                  // The process table is read afresh for each sample, because processes come and
                  // go and their numbers can be reused.
                  QHash<qint64, qint64> parents;
                  QList<qint64> candidates;
                  for (const svgotest::ProcessStatus &process : svgotest::allProcesses()) {
                      parents.insert(process.pid, process.parent);
                      // A zombie has finished and only waits to be reaped, so it does not count as
                      // alive. The name test comes first, so that the command line is looked at
                      // for node processes only.
                      if (process.name == "node" && process.state != 'Z' &&
                          svgotest::commandLineNamesSvgo(process.pid))
                          candidates.append(process.pid);
                  }
                  int count = 0;
                  qint64 bytes = 0;
                  // Ancestry is resolved in a second pass, when the map of parents is complete;
                  // during the first pass a child may be listed before its parent.
                  for (const qint64 pid : candidates) {
                      qint64 ancestor = parents.value(pid, 0);
                      // Climbs from the parent towards this process, at most eight steps. For a
                      // node started by xargs, the first ancestor is xargs and one step more
                      // reaches self. A process absent from the snapshot gives 0, which ends the
                      // climb, as does process 1.
                      for (int depth = 0; depth < 8 && ancestor > 1 && ancestor != self; ++depth)
                          ancestor = parents.value(ancestor, 0);
                      if (ancestor != self)
                          continue;
                      // The process may have exited since the snapshot was taken. Its statm file
                      // then cannot be opened or read, and it is left out of both the count and
                      // the sum.
                      QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
                      if (!statm.open(QIODevice::ReadOnly))
                          continue;
                      const QList<QByteArray> pages = statm.readAll().split(' ');
                      if (pages.size() < 2)
                          continue;
                      ++count;
                      // The second field of statm is the resident size in pages. With pages of
                      // 4096 bytes, 20000 pages make 81920000 bytes, which peakMegabytes gives as
                      // 78.125. Pages shared between processes are counted once for each of them.
                      bytes += pages.at(1).toLongLong() * page;
                  }
                  // Only this thread writes the peaks, so a separate load and store lose no
                  // update. The two maxima are kept apart and may come from different samples.
                  m_peak.store(std::max(m_peak.load(), count));
                  m_peakBytes.store(std::max(m_peakBytes.load(), bytes));
                  // Sampling leaves gaps of at least 5 ms plus the time of the scan, so a process
                  // that starts and ends between two samples is not seen.
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~SvgoWatcher() { stop(); }
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // call from the destructor does nothing further. Call it before reading the peaks, so that the
    // last sample is included.
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    int peak() const { return m_peak.load(); }
    double peakMegabytes() const { return double(m_peakBytes.load()) / (1024.0 * 1024.0); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_peak{0};
    std::atomic<qint64> m_peakBytes{0};
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread starts using the stop flag and the peaks as soon as it is constructed.
    std::thread m_thread;
};

// svgo's own progress lines in file mode go to the application's standard output; keep them out
// of the report while our side runs.
class QuietStandardOutput
{
public:
    QuietStandardOutput()
    {
        // Text still held in the stdio buffer has to leave before the descriptor is switched, or
        // it would end up in the null device.
        std::fflush(stdout);
        // The redirection works on descriptor 1 itself and not on the stdio stream, so child
        // processes that inherit the descriptor are silenced as well. The duplicate kept here is
        // what the destructor puts back.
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
    // The vector is a copy, so sorting it leaves the caller's rounds in the order they ran. For
    // seven values the result is index 3, for three index 1. The vector must not be empty.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Both vectors need one entry per round, since the peer's values are read with the index of ours.
// A ratio below 1 means our side was faster: 300 ms against 400 ms gives 0.750.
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
    // The environment has to be changed before the first preference is touched below, so that the
    // store is looked for under the temporary folder.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    Prefs::Keys::svgoExecutablePath().set(svgo);

    const QString inputs = home.path() + QStringLiteral("/in");
    QDir().mkpath(inputs);
    // The fixed seed makes the generated files the same on every run, so figures from different
    // runs refer to the same input.
    QRandomGenerator random(7);
    QList<SVGFile> files;
    QStringList paths;
    // Appends to both lists together, which keeps them in the same order: the optimizer takes the
    // file records, the peers take the plain paths.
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
        // Each round has its own pair of output folders, so no round finds files left by an
        // earlier one.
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
                    // The inner block restores standard output before the timer is read and before
                    // anything else is printed; the result is declared outside so that it outlives
                    // the block.
                    QuietStandardOutput quiet;
                    result = Optimizer::shared().run(files, profile);
                }
                ours.push_back(double(timer.nsecsElapsed()) / 1e6);
                if (!result.succeeded())
                    qFatal("file mode failed: %s", qPrintable(result.errorDescription()));
            };
            auto runTheirs = [&] {
                // The folder is made before the timer starts, so the peer is not charged for it.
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
        // One path per line, with a newline after the last one as well, in the form the xargs call
        // below reads.
        write(list, paths.join(u'\n').toUtf8() + '\n');
        std::vector<double> ours;
        std::vector<double> onePeer;
        std::vector<double> perFilePeer;
        Profile profile = Profile::makeDefault();
        profile.mode = OperationMode::Text;
        // Splitting at newlines only makes xargs take spaces and quotes in a path literally. Each
        // svgo gets one file and writes to standard output, which runPeer collects, so this peer
        // leaves no files behind.
        const QStringList xargs{QStringLiteral("-a"),
                                list,
                                QStringLiteral("-d"),
                                QStringLiteral("\n"),
                                QStringLiteral("-P"),
                                QString::number(QThread::idealThreadCount()),
                                QStringLiteral("-n"),
                                QStringLiteral("1"),
                                QStringLiteral("-I"),
                                QStringLiteral("{}"),
                                svgo,
                                QStringLiteral("-i"),
                                QStringLiteral("{}"),
                                QStringLiteral("-o"),
                                QStringLiteral("-")};
        auto onePeerArguments = [&](int round) {
            const QString out = home.path() + QStringLiteral("/text-peer-%1/").arg(round);
            QDir().mkpath(out);
            return QStringList{QStringLiteral("-i")} + paths +
                   QStringList{QStringLiteral("-o"), out};
        };
        for (int round = 0; round < textRounds; ++round) {
            auto runOurs = [&] {
                QElapsedTimer timer;
                timer.start();
                const OptimizationResult result = Optimizer::shared().run(files, profile);
                ours.push_back(double(timer.nsecsElapsed()) / 1e6);
                if (!result.succeeded())
                    qFatal("text mode failed: %s", qPrintable(result.errorDescription()));
            };
            // Both peers run back to back within one turn, the single process first. Folder
            // creation happens before the timer starts, and restart sets it to zero again, so the
            // second figure holds only the xargs run.
            auto runPeers = [&] {
                const QStringList arguments = onePeerArguments(round);
                QElapsedTimer timer;
                timer.start();
                runPeer(svgo, arguments);
                onePeer.push_back(double(timer.nsecsElapsed()) / 1e6);
                timer.restart();
                runPeer(QStringLiteral("xargs"), xargs);
                perFilePeer.push_back(double(timer.nsecsElapsed()) / 1e6);
            };
            alternate(round, runOurs, runPeers);
        }
        // The same rounds of ours are set against both peers.
        report("text_mode_vs_one_process", ours, onePeer);
        report("text_mode", ours, perFilePeer);

        // Counting processes scans /proc, which costs time of its own: each side gets a run of
        // its own, outside the timed ones.
        SvgoWatcher oursWatched;
        (void)Optimizer::shared().run(files, profile);
        // Each watcher is stopped before the next run begins. It counts every svgo below this
        // process, whoever started it, so an overlap would mix the sides.
        oursWatched.stop();
        SvgoWatcher oneWatched;
        // The timed rounds used the folder numbers 0 to textRounds - 1, so this number gives the
        // watched run an unused folder.
        runPeer(svgo, onePeerArguments(textRounds));
        oneWatched.stop();
        SvgoWatcher perFileWatched;
        runPeer(QStringLiteral("xargs"), xargs);
        perFileWatched.stop();
        std::printf("# text mode, svgo processes at once (ideal thread count %d): ours %d, one "
                    "process %d, per-file peer %d\n",
                    ideal, oursWatched.peak(), oneWatched.peak(), perFileWatched.peak());
        std::printf("# text mode, peak memory of svgo processes together: ours %.0f MB, one "
                    "process %.0f MB, per-file peer (%d at once) %.0f MB\n",
                    oursWatched.peakMegabytes(), oneWatched.peakMegabytes(), perFileWatched.peak(),
                    perFileWatched.peakMegabytes());
    }

    // One invalid file in the middle of 300 icons, against the same run without it.
    {
        const QString folder = home.path() + QStringLiteral("/one-bad");
        QDir().mkpath(folder);
        QList<SVGFile> withBad;
        QList<SVGFile> withoutBad;
        constexpr int count = 300;
        // Index 150 of 0 to 299, so valid files stand on both sides of the invalid one.
        constexpr int bad = count / 2;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("icon-%1.svg").arg(i, 3, 10, QLatin1Char('0'));
            const QString path = folder + u'/' + name;
            // The invalid file breaks off inside the path's start tag, so neither the path nor the
            // svg element is ever closed.
            write(path, i == bad ? QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><path "
                                              "d=\"M0 0\"")
                                 : smallSvg(random));
            const SVGFile file{path, name, QUrl::fromLocalFile(path)};
            // The two lists share the same files on disk and differ in one entry: 300 against 299.
            withBad.append(file);
            if (i != bad)
                withoutBad.append(file);
        }
        for (const OperationMode mode : {OperationMode::Text, OperationMode::File}) {
            std::vector<double> ours;
            std::vector<double> peer;
            for (int round = 0; round < badFileRounds; ++round) {
                auto timed = [&](const QList<SVGFile> &files, const QString &out,
                                 std::vector<double> &into) {
                    Profile profile = Profile::makeDefault();
                    profile.mode = mode;
                    profile.overwrite = false;
                    profile.outputFolder = QUrl::fromLocalFile(out);
                    QElapsedTimer timer;
                    timer.start();
                    OptimizationResult result;
                    {
                        QuietStandardOutput quiet;
                        result = Optimizer::shared().run(files, profile);
                    }
                    into.push_back(double(timer.nsecsElapsed()) / 1e6);
                    // The list's size tells which run this is: 300 files must give exactly one
                    // failure, 299 must give none. Any other number aborts, as the time would then
                    // not show the cost of a single bad file.
                    const qsizetype expected = files.size() == count ? 1 : 0;
                    if (result.failures.size() != expected)
                        qFatal("the run with %lld files failed unexpectedly: %s",
                               static_cast<long long>(files.size()),
                               qPrintable(result.errorDescription()));
                };
                // Mode, round and the suffix added below make each folder name unique, for example
                // "/out-text-0-bad".
                const QString tag = QStringLiteral("/out-%1-%2-")
                                        .arg(mode == OperationMode::Text ? QStringLiteral("text")
                                                                         : QStringLiteral("file"))
                                        .arg(round);
                // Here both sides are the optimizer: the "ours" column is the run with the invalid
                // file, "peer" the run without it. The ratio is thus the price of that file, and
                // 1.0 would mean it costs nothing.
                alternate(
                    round, [&] { timed(withBad, home.path() + tag + QStringLiteral("bad"), ours); },
                    [&] { timed(withoutBad, home.path() + tag + QStringLiteral("clean"), peer); });
            }
            report(mode == OperationMode::Text ? "one_bad_file_text" : "one_bad_file_file", ours,
                   peer);
        }
    }
    return 0;
}
