#include "ShellTestSupport.h"

#include "app/shell/FileIntake.h"
#include "app/shell/Inspector.h"
#include "app/shell/TextOutputWindow.h"

#include "asyncbuttons/AsyncButton.h"
#include "platform/ui/SeamDoubles.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

using quorvane::shell::Inspector;
using quorvane::shell::MainWindow;
using quorvane::shell::TextOutputWindow;

namespace {

const QByteArray bulky = "<?xml version=\"1.0\"?>\n<!-- a comment svgo drops -->\n"
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">\n"
                         "  <g>\n    <rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" "
                         "fill=\"#ff0000\"/>\n  </g>\n</svg>\n";

QString make(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes = bulky)
{
    const QString path = dir.filePath(name);
    testsupport::writeFile(path, bytes);
    return path;
}

void useTextMode(const shelltest::App &app)
{
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    app.app->state()->profile().set(p);
}

/// Presses "Optimize" and waits until the run failed once.
bool optimizeUntilFailure(MainWindow *window)
{
    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    window->inspector()->optimizeButton()->press();
    if (!finished.wait(60000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (window->inspector()->optimizeButton()->errorCount() < 1 && clock.elapsed() < 5000)
        QTest::qWait(10);
    return window->inspector()->optimizeButton()->errorCount() == 1;
}

} // namespace

class tst_Optimize : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fileModeWritesOptimizedFilesAndOpensNothing();
    void fileModeWritesIntoTheOutputFolder();
    void textModeOpensAWindowWithTheJoinedOutput();
    void returnKeyPressesOptimize();
    void partialFailureInTextModeStillOpensTheOutputAndSaysWhichFailed();
    void failureWithoutSvgoIsAButtonErrorWithAReadableMessage();
    void equalResultsOpenAWindowEach();
    void folderToClipboardWithTheKeyboard_data();
    void folderToClipboardWithTheKeyboard();

private:
    testsupport::IsolatedHome m_home;
};

void tst_Optimize::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    if (shelltest::installedSvgo().isEmpty())
        QSKIP("svgo is not installed");
}

void tst_Optimize::init()
{
    shelltest::resetPreferences();
    Prefs::Keys::svgoExecutablePath().set(shelltest::installedSvgo());
}

void tst_Optimize::cleanup()
{
    shelltest::closeAllWindows();
}

void tst_Optimize::fileModeWritesOptimizedFilesAndOpensNothing()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    const QString a = make(dir, QStringLiteral("a.svg"));
    const QString b = make(dir, QStringLiteral("b.SVG"));
    window->intake()->handleImport({QUrl::fromLocalFile(dir.path())});
    QCOMPARE(window->files().size(), 2);

    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    window->inspector()->optimizeButton()->press();
    QTRY_VERIFY(window->inspector()->optimizeButton()->isLoading());
    // Disabled while it runs: a second press cannot start a second run.
    QVERIFY(!window->inspector()->optimizeButton()->control()->isEnabled());
    QVERIFY(finished.wait(60000));
    QTRY_VERIFY(!window->inspector()->optimizeButton()->isLoading());

    for (const QString &path : {a, b}) {
        const QByteArray written = testsupport::readAll(path);
        QVERIFY2(written.size() < bulky.size(), written.constData());
        QVERIFY(!written.contains("comment"));
        QVERIFY(written.contains("<svg"));
    }
    QCOMPARE(app.outputWindows().size(), 0);
    QCOMPARE(window->inspector()->optimizeButton()->errorCount(), 0);
    QVERIFY(window->inspector()->errorLabel()->isHidden());
}

void tst_Optimize::fileModeWritesIntoTheOutputFolder()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    const QString a = make(dir, QStringLiteral("a.svg"));
    const QString out = dir.filePath(QStringLiteral("out"));
    window->intake()->addFile(QUrl::fromLocalFile(a));
    Profile p = Profile::makeDefault();
    p.overwrite = false;
    app.app->state()->profile().set(p);
    QVERIFY(!window->inspector()->optimizeButton()->isEnabled());
    p.outputFolder = QUrl::fromLocalFile(out);
    app.app->state()->profile().set(p);
    QVERIFY(window->inspector()->optimizeButton()->isEnabled());

    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    window->inspector()->optimizeButton()->press();
    QVERIFY(finished.wait(60000));
    QCOMPARE(testsupport::readAll(a), bulky);
    const QByteArray written = testsupport::readAll(out + QStringLiteral("/a.svg"));
    QVERIFY(written.contains("<svg"));
    QVERIFY(written.size() < bulky.size());
}

void tst_Optimize::textModeOpensAWindowWithTheJoinedOutput()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    window->intake()->addFile(QUrl::fromLocalFile(make(dir, QStringLiteral("one.svg"))));
    window->intake()->addFile(QUrl::fromLocalFile(
        make(dir, QStringLiteral("two.svg"),
             "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"5\"/></svg>\n")));
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    p.wrapIndividual = true;
    p.wrapIndividualPrefix = QStringLiteral("<li>");
    p.wrapIndividualSuffix = QStringLiteral("</li>");
    app.app->state()->profile().set(p);

    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    window->inspector()->optimizeButton()->press();
    QVERIFY(finished.wait(60000));
    QTRY_COMPARE(app.outputWindows().size(), 1);
    auto *output = qobject_cast<TextOutputWindow *>(app.outputWindows().first());
    QVERIFY(output);
    QVERIFY(QTest::qWaitForWindowExposed(output));
    const QString text = output->text();
    const QString expected = *finished.first().first().value<OptimizationResult>().text;
    QCOMPARE(text, expected);
    QVERIFY(text.startsWith(QStringLiteral("<li><svg")));
    QVERIFY(text.contains(QStringLiteral("<circle")));
    QCOMPARE(text.count(QStringLiteral("<li>")), 2);
    // The input files are left as they were.
    QCOMPARE(testsupport::readAll(dir.filePath(QStringLiteral("one.svg"))), bulky);
}

void tst_Optimize::returnKeyPressesOptimize()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    app.app->state()->profile().set(p);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->table()->setFocus();
    // Disabled without files: Return does nothing.
    QTest::keyClick(window->table(), Qt::Key_Return);
    QVERIFY(!window->inspector()->optimizeButton()->isLoading());

    window->intake()->addFile(QUrl::fromLocalFile(make(dir, QStringLiteral("a.svg"))));
    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    QTest::keyClick(window->table(), Qt::Key_Return);
    QVERIFY(finished.wait(60000));
    QTRY_COMPARE(app.outputWindows().size(), 1);
}

void tst_Optimize::partialFailureInTextModeStillOpensTheOutputAndSaysWhichFailed()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    window->intake()->addFile(QUrl::fromLocalFile(make(dir, QStringLiteral("good.svg"))));
    const QString bad = make(dir, QStringLiteral("bad.svg"), "this is <<< not svg");
    window->intake()->addFile(QUrl::fromLocalFile(bad));
    useTextMode(app);

    QVERIFY(optimizeUntilFailure(window));
    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    const QString message =
        window->inspector()->optimizeButton()->lastError()->localizedDescription();
    QVERIFY2(message.contains(QStringLiteral("1 of 2 files")), qPrintable(message));
    QVERIFY2(message.contains(bad), qPrintable(message));
    QCOMPARE(window->inspector()->errorLabel()->text(), message);
    QVERIFY(!window->inspector()->errorLabel()->isHidden());

    QTRY_COMPARE(app.outputWindows().size(), 1);
    auto *output = qobject_cast<TextOutputWindow *>(app.outputWindows().first());
    QVERIFY2(output->text().contains(QStringLiteral("<svg")), qPrintable(output->text()));

    // The next run clears the message.
    window->removeFile(window->files().last());
    QCOMPARE(window->files().size(), 1);
    QVERIFY(window->inspector()->optimizeButton()->isEnabled());
    QTRY_VERIFY(!window->inspector()->optimizeButton()->isLoading());
    finished.clear();
    window->inspector()->optimizeButton()->press();
    QVERIFY(window->inspector()->optimizeButton()->isLoading());
    QVERIFY(finished.wait(60000));
    QVERIFY(window->inspector()->errorLabel()->isHidden());
}

void tst_Optimize::failureWithoutSvgoIsAButtonErrorWithAReadableMessage()
{
    Prefs::Keys::svgoExecutablePath().set(QStringLiteral("/nonexistent/svgo"));
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    // The lookup may have stored the real svgo when no path was set; keep the broken one.
    Prefs::Keys::svgoExecutablePath().set(QStringLiteral("/nonexistent/svgo"));
    QTemporaryDir dir;
    window->intake()->addFile(QUrl::fromLocalFile(make(dir, QStringLiteral("a.svg"))));
    useTextMode(app);
    QVERIFY(optimizeUntilFailure(window));
    const QString message = window->inspector()->errorLabel()->text();
    QVERIFY2(message.startsWith(QStringLiteral("The file could not be optimized.")),
             qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("svgo could not be started")));
    // Nothing made it: no output window.
    QCOMPARE(app.outputWindows().size(), 0);
}

void tst_Optimize::equalResultsOpenAWindowEach()
{
    platform::ui::RecordingClipboard clipboard;
    Prefs::Keys::copyTextOutputAutomatically().set(true);
    shelltest::App app;
    app.app->openTextOutput(QStringLiteral("<svg/>"));
    app.app->openTextOutput(QStringLiteral("<svg/>"));
    QCOMPARE(app.outputWindows().size(), 2);
    for (QWidget *window : app.outputWindows())
        QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(clipboard.writes(), (QStringList{"<svg/>", "<svg/>"}));
}

void tst_Optimize::folderToClipboardWithTheKeyboard_data()
{
    QTest::addColumn<bool>("throughDialog");
    QTest::newRow("folder typed into the file dialog") << true;
    QTest::newRow("folder dropped on the window") << false;
}

// The road a person takes: a folder of SVGs comes in, Return optimizes it in text mode, the
// output window opens and Ctrl+Shift+C puts its text on the clipboard.
void tst_Optimize::folderToClipboardWithTheKeyboard()
{
    QFETCH(bool, throughDialog);
    Prefs::Keys::copyTextOutputAutomatically().set(false);
    platform::ui::RecordingClipboard clipboard;
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    useTextMode(app);
    QTemporaryDir dir;
    make(dir, QStringLiteral("one.svg"));
    make(dir, QStringLiteral("TWO.SVG"));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));

    if (throughDialog) {
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<QFileDialog *>()) && dialog->isVisible());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(dir.path());
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(!dialog->isVisible());
    } else {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dir.path())});
        QVERIFY(window->intake()->handleDrop(&data));
    }
    QTRY_COMPARE(window->files().size(), 2);

    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->table()->setFocus();
    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    QTest::keyClick(window->table(), Qt::Key_Return);
    QVERIFY(finished.wait(60000));
    QTRY_COMPARE(app.outputWindows().size(), 1);
    auto *output = qobject_cast<TextOutputWindow *>(app.outputWindows().first());
    QVERIFY(output);
    QVERIFY(QTest::qWaitForWindowActive(output));
    QVERIFY(clipboard.writes().isEmpty());
    QTest::keyClick(output, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(clipboard.writes().size(), 1);
    const QString copied = clipboard.writes().first();
    QCOMPARE(copied, output->text());
    QCOMPARE(copied.count(QStringLiteral("<svg")), 2);
}

QTEST_MAIN(tst_Optimize)
#include "tst_optimize.moc"
