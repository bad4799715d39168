/*
 * Checks line output in two settings: caught in memory by Output::Capture, and written to the real
 * stdout. The capture tests run inside this process, including from several threads at once. For
 * the stdout test the binary starts itself with an environment variable set, and main() then
 * prints two lines and exits without running any test.
 */
#include "platform/foundation/Executor.h"
#include "platform/foundation/Output.h"
#include "platform/foundation/Process.h"

#include <QCoreApplication>
#include <QTest>

#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

const char childVariable[] = "QUORVANE_OUTPUT_TEST_CHILD";

} // namespace

class TestOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void captureCollectsLinesInOrder();
    void capturesNestAndRestore();
    void linesFromManyThreadsStayWhole();
    void defaultSinkWritesFlushedLinesToStdout();
};

void TestOutput::captureCollectsLinesInOrder()
{
    Output::Capture capture;
    Output::printLine(QStringLiteral("first"));
    // An empty line must be kept as an entry of its own.
    Output::printLine(QString());
    Output::printLine(QStringLiteral("third"));
    QCOMPARE(capture.lines(),
             (QStringList{QStringLiteral("first"), QString(), QStringLiteral("third")}));
    capture.clear();
    QVERIFY(capture.lines().isEmpty());
}

// The innermost capture takes the lines, and the outer one must neither see them nor lose its own.
// Leaving the inner scope makes the outer one current again.
void TestOutput::capturesNestAndRestore()
{
    Output::Capture outer;
    Output::printLine(QStringLiteral("to outer"));
    {
        Output::Capture inner;
        Output::printLine(QStringLiteral("to inner"));
        QCOMPARE(inner.lines(), QStringList{QStringLiteral("to inner")});
    }
    Output::printLine(QStringLiteral("to outer again"));
    QCOMPARE(outer.lines(),
             (QStringList{QStringLiteral("to outer"), QStringLiteral("to outer again")}));
}

void TestOutput::linesFromManyThreadsStayWhole()
{
    Output::Capture capture;
    constexpr int threads = 4;
    constexpr int perThread = 200;
    QList<Task<void>> printing;
    for (int t = 0; t < threads; ++t) {
        printing << runAsync([t] {
            for (int i = 0; i < perThread; ++i)
                Output::printLine(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    }
    // Waiting for the tasks first means the list below is complete.
    QVERIFY(whenAll(printing).waitFor(10s).has_value());
    const QStringList lines = capture.lines();
    QCOMPARE(lines.size(), threads * perThread);
    // Lines of different threads may mix, but within one thread the numbers must run 0, 1, 2 and
    // so on. A torn, lost or reordered line breaks the comparison or the final count.
    for (int t = 0; t < threads; ++t) {
        int next = 0;
        for (const QString &line : lines) {
            if (line.startsWith(QStringLiteral("thread %1 ").arg(t)))
                QCOMPARE(line, QStringLiteral("thread %1 line %2").arg(t).arg(next++));
        }
        QCOMPARE(next, perThread);
    }
}

void TestOutput::defaultSinkWritesFlushedLinesToStdout()
{
    // The child prints and leaves with _exit(), which skips stdio's buffers: the lines only arrive
    // when each one was flushed as it was printed.
    ProcessOptions options;
    options.timeout = 30s;
    // The child gets the full environment plus the one variable that switches main() to printing.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    options.environment = environment;
    const Result<ProcessResult> result =
        runProcess(QCoreApplication::applicationFilePath(), {}, options);
    QVERIFY2(result.hasValue(), qPrintable(result ? QString() : result.error().fullDescription()));
    QCOMPARE(result->standardOutput, QStringLiteral("first line\nGrüße ✓\n").toUtf8());
}

int main(int argc, char **argv)
{
    // This comes before the tests start; otherwise the child would run them too and start itself
    // again.
    if (qEnvironmentVariableIsSet(childVariable)) {
        Output::printLine(QStringLiteral("first line"));
        Output::printLine(QStringLiteral("Grüße ✓"));
        _exit(0);
    }
    QCoreApplication app(argc, argv);
    TestOutput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_output.moc"
