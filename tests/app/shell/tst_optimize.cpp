/*
 * Drives the main window's Optimize action end to end: files go in through the intake, a profile
 * is put into the app's state, the button or the Return key starts a run, and the checks read the
 * written files, the output windows, the error label or the clipboard. A run is asynchronous, so a
 * QSignalSpy is attached before the key or button press and waited on afterwards. Each test builds
 * its own App, while preferences and the login shell path outlast a test and are set again by
 * init() and cleanup(). Text helpers compare shown messages with full ones, whatever their line
 * breaks and shortened names. Without an installed svgo the whole suite is skipped.
 */
#include "ShellTestSupport.h"

#include "app/shell/FileIntake.h"
#include "app/shell/Inspector.h"
#include "app/shell/TextOutputWindow.h"

#include "app/shell/ProfileEditor.h"
#include "app/shell/ProfileMenu.h"
#include "app/shell/SegmentedPicker.h"

#include "app/core/Utilities.h"

#include "asyncbuttons/AsyncButton.h"
#include "platform/ui/SeamDoubles.h"
#include "platform/ui/Sheet.h"

#include <QAccessible>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

using quorvane::shell::Inspector;
using quorvane::shell::MainWindow;
using quorvane::shell::TextOutputWindow;

namespace {

// The comment and the indentation give svgo something to remove. That lets the tests use these
// bytes in two ways: a file smaller than this was optimized, and a file equal to this was not
// touched.
const QByteArray bulky = "<?xml version=\"1.0\"?>\n<!-- a comment svgo drops -->\n"
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">\n"
                         "  <g>\n    <rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" "
                         "fill=\"#ff0000\"/>\n  </g>\n</svg>\n";

// Writes `bytes` to `name` inside `dir` and returns the full path. The file lives no longer than
// `dir`, so the QTemporaryDir has to stay in scope until the run that reads the file is over.
QString make(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes = bulky)
{
    const QString path = dir.filePath(name);
    testsupport::writeFile(path, bytes);
    return path;
}

// Replaces the whole profile by the default one in text mode, so settings made before this call
// are lost. Tests that need more than the mode build their own Profile instead.
void useTextMode(const shelltest::App &app)
{
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    app.app->state()->profile().set(p);
}

/// Presses "Optimize" and waits until the run failed once.
bool optimizeUntilFailure(MainWindow *window)
{
    // Attached before the press, so that the signal cannot arrive unseen. The wait gives up after
    // 60 seconds, and the caller's QVERIFY then fails.
    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    window->inspector()->optimizeButton()->press();
    if (!finished.wait(60000))
        return false;
    // The signal does not prove that the button has counted its error yet, so the count is polled
    // for up to 5 seconds. qWait keeps the event loop turning in between, which a plain sleep
    // would not.
    QElapsedTimer clock;
    clock.start();
    while (window->inspector()->optimizeButton()->errorCount() < 1 && clock.elapsed() < 5000)
        QTest::qWait(10);
    // Exactly one error is expected in total, not one more than before. The helper therefore fits
    // a button that has not failed yet: with an earlier error on it the loop above would end at
    // once.
    return window->inspector()->optimizeButton()->errorCount() == 1;
}

/// `text` without its white space: a line broken anywhere reads the same.
QString squeezed(const QString &text)
{
    // For example, "and 9\nmore" becomes "and9more". Texts compared with the result have to be
    // squeezed as well, or be written without spaces.
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

/// Whether `shown` names the file `path`: by its whole name, or by its start and its end (with
/// something of the name before its extension) around an ellipsis; never by an ellipsis alone.
bool namesFile(const QString &shown, const QString &path)
{
    // The part after the last slash. Without a slash lastIndexOf gives -1, so the name starts at 0
    // and is the whole path.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (shown.contains(name))
        return true;
    const QChar ellipsis(0x2026);
    // The lower-case extension marks where a shortened name ends inside a longer token, such as
    // one followed by a line and column number. A shortened name with another extension is not
    // recognized.
    const QString extension = QStringLiteral(".svg");
    for (QString token :
         shown.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // Brackets before a name belong to the sentence around it and would spoil the comparison
        // with the start of the name.
        while (token.startsWith(u'('))
            token.remove(0, 1);
        // An ellipsis with a slash after it stands for the folders that were left out. It has to
        // go first: otherwise it would be the ellipsis found below, at position 0, and the token
        // would be passed over although the name itself follows.
        if (token.startsWith(QString(ellipsis) + u'/'))
            token.remove(0, 2);
        // -1 means that the token is not shortened, and 0 that nothing of the name's start is
        // left. Neither identifies a file.
        const qsizetype cut = token.indexOf(ellipsis);
        if (cut <= 0)
            continue;
        const QString start = token.left(cut);
        const QString rest = token.mid(cut + 1);
        // For "an-icon…56.svg:1:8" the start is "an-icon" and the rest is "56.svg:1:8". The
        // extension is found at 2, so the first 2 + 4 characters, "56.svg", are compared with the
        // end of the name. A position of 0 would mean that nothing of the name stands before the
        // extension.
        const qsizetype end = rest.indexOf(extension);
        if (end <= 0)
            continue;
        if (name.startsWith(start) && name.endsWith(rest.left(end + extension.size())))
            return true;
    }
    return false;
}

/// Whether `shown` holds all of `reason`, in order, whatever its lines: the words of the reason
/// whole, and the files it names at least by their shortened names.
bool holdsReason(const QString &shown, const QString &reason, const QStringList &paths)
{
    // The reason is cut at each path, since the label may shorten those. "SvgoParserError:
    // /x/icon.svg:1:8: Unclosed root tag" leaves "SvgoParserError: " and ":1:8: Unclosed root
    // tag", which must appear unshortened.
    QStringList pieces{reason};
    for (const QString &path : paths) {
        QStringList split;
        for (const QString &piece : pieces)
            split.append(piece.split(path));
        pieces = split;
    }
    const QString all = squeezed(shown);
    // Each piece is searched from the end of the one before it, which is what enforces the order.
    // An empty piece, left when the reason starts or ends with a path, matches where the search
    // stands.
    qsizetype from = 0;
    for (const QString &piece : pieces) {
        const qsizetype at = all.indexOf(squeezed(piece), from);
        if (at < 0)
            return false;
        from = at + squeezed(piece).size();
    }
    // The paths were taken out of the pieces, so they are checked on their own here. A path that
    // the reason does not mention is not asked for.
    for (const QString &path : paths) {
        if (reason.contains(path) && !namesFile(shown, path))
            return false;
    }
    return true;
}

// A setup sheet reduced to a label, handed to the app state as its factory. The object name is
// what the test searches for to learn that the sheet came up, so the two strings have to stay the
// same.
QWidget *placeholderSheet()
{
    auto *sheet = new QLabel(QStringLiteral("setup"));
    sheet->setObjectName(QStringLiteral("setupSheet"));
    return sheet;
}

} // namespace

// Qt Test runs the private slots as tests in the order of their declaration. initTestCase runs
// once, init and cleanup run around each test and around each row of its data, and a slot ending
// in _data supplies the rows for the test of the same name.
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
    void closingTheWindowAtEachStageOfARunIsSafe_data();
    void closingTheWindowAtEachStageOfARunIsSafe();
    void returnOnAFocusedControlGoesToThatControl_data();
    void returnOnAFocusedControlGoesToThatControl();
    void returnInTheWidthFieldRunsWithTheWidthItShows();
    void manyFailuresKeepTheWindowsHeightAndListThemOnDemand();
    void longNamesInTheSummaryFitItsWidthByWholeCharacters_data();
    void longNamesInTheSummaryFitItsWidthByWholeCharacters();
    void closedSetupSheetLeavesOptimizeSayingSvgoIsMissing_data();
    void closedSetupSheetLeavesOptimizeSayingSvgoIsMissing();
    void storedSvgoIsCheckedOnceAndNeverBesideARun();

private:
    // Built together with the test object, so it is in place before initTestCase runs and stays
    // until the last test is over.
    testsupport::IsolatedHome m_home;
};

void tst_Optimize::initTestCase()
{
    // Has to come before anything asks QStandardPaths for a folder, so that the tests work in the
    // test locations and not in the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // QSignalSpy keeps signal arguments as QVariants. The width test reads the Profile back out of
    // optimizationStarted, which needs the type to be known to the meta-type system.
    qRegisterMetaType<Profile>();
    // A skip in initTestCase skips all tests of the class, including those that would not start
    // svgo.
    if (shelltest::installedSvgo().isEmpty())
        QSKIP("svgo is not installed");
}

// The svgo path is itself a preference, so it is stored after the reset. Tests that need a missing
// or a different svgo overwrite it themselves before they open a window.
void tst_Optimize::init()
{
    shelltest::resetPreferences();
    Prefs::Keys::svgoExecutablePath().set(shelltest::installedSvgo());
}

// Runs after a failed test as well. That matters because a failing QVERIFY leaves its function at
// once, so a test that set its own login shell could not reliably put the old one back itself.
void tst_Optimize::cleanup()
{
    shelltest::closeAllWindows();
    Utilities::setLoginShellPath(QStringLiteral("/bin/zsh"));
}

// In file mode the results replace the inputs and no output window appears. The folder is imported
// as a whole, and "b.SVG" checks that an upper-case extension is picked up too.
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
    // The signal and the end of the loading state are two events, so the button is waited for
    // separately after the spy.
    QVERIFY(finished.wait(60000));
    QTRY_VERIFY(!window->inspector()->optimizeButton()->isLoading());

    // Smaller alone would also hold for an empty or cut-off file, so the result must still contain
    // the root element, and the XML comment must be gone.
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
    // The folder is not created here. The result is read from it below, so the run has to make it.
    const QString out = dir.filePath(QStringLiteral("out"));
    window->intake()->addFile(QUrl::fromLocalFile(a));
    Profile p = Profile::makeDefault();
    p.overwrite = false;
    app.app->state()->profile().set(p);
    // With overwriting off and no folder chosen there is nowhere to write, so the button is
    // disabled. `p` is a local copy: changing it has no effect until set() is called again.
    QVERIFY(!window->inspector()->optimizeButton()->isEnabled());
    p.outputFolder = QUrl::fromLocalFile(out);
    app.app->state()->profile().set(p);
    QVERIFY(window->inspector()->optimizeButton()->isEnabled());

    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    window->inspector()->optimizeButton()->press();
    QVERIFY(finished.wait(60000));
    // The input has to stay byte for byte the same while the optimized copy appears under the same
    // file name in the output folder.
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
    // The two files have different content, so that each can be recognized in the joined text: the
    // circle exists in the second one alone.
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
    // The first argument of optimizationFinished is the result. The window has to show exactly the
    // text it carries, so this comparison catches changes made on the way to the window.
    const QString expected = *finished.first().first().value<OptimizationResult>().text;
    QCOMPARE(text, expected);
    QVERIFY(text.startsWith(QStringLiteral("<li><svg")));
    QVERIFY(text.contains(QStringLiteral("<circle")));
    // One prefix for each file shows that the wrapping is applied to every input and not once
    // around the joined text.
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
    // Key events and focus depend on the window being active, which the window system grants later
    // than activateWindow() returns.
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->table()->setFocus();
    // Disabled without files: Return does nothing.
    QTest::keyClick(window->table(), Qt::Key_Return);
    QVERIFY(!window->inspector()->optimizeButton()->isLoading());

    window->intake()->addFile(QUrl::fromLocalFile(make(dir, QStringLiteral("a.svg"))));
    // Created after the Return on the disabled button, so the signal it records belongs to the
    // second key press.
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

    // This helper uses a spy of its own, so the one created on the next line serves the second run
    // further down.
    QVERIFY(optimizeUntilFailure(window));
    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    // The button's own error gives the full text with the whole path. The label below it carries a
    // shorter form of the same problem.
    const QString message =
        window->inspector()->optimizeButton()->lastError()->localizedDescription();
    QVERIFY2(message.contains(QStringLiteral("1 of 2 files")), qPrintable(message));
    QVERIFY2(message.contains(bad), qPrintable(message));
    // Under the button: the count and the failed file, without the output's word on it.
    const QString shown = window->inspector()->errorLabel()->text();
    QVERIFY2(shown.startsWith(QStringLiteral("1 of 2 files")), qPrintable(shown));
    // The file by its name, in the inspector's width; readers get its whole path.
    QVERIFY2(shown.contains(QStringLiteral("/bad.svg")), qPrintable(shown));
    QVERIFY(window->inspector()->errorLabel()->accessibleDescription().contains(bad));
    QVERIFY(!window->inspector()->errorLabel()->isHidden());

    // One good file is enough for an output window, even though the run as a whole counts as
    // failed.
    QTRY_COMPARE(app.outputWindows().size(), 1);
    auto *output = qobject_cast<TextOutputWindow *>(app.outputWindows().first());
    QVERIFY2(output->text().contains(QStringLiteral("<svg")), qPrintable(output->text()));

    // The next run clears the message.
    window->removeFile(window->files().last());
    QCOMPARE(window->files().size(), 1);
    QVERIFY(window->inspector()->optimizeButton()->isEnabled());
    // A press is ignored while the button is still loading, so the failed run has to be completely
    // over before the next one is started.
    QTRY_VERIFY(!window->inspector()->optimizeButton()->isLoading());
    // Drops signals recorded since the spy was created, so that the wait below ends with the
    // second run and not with a leftover.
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
    // With one file in the run the message speaks of "The file". The count, as in "1 of 2 files",
    // appears when there are more.
    QVERIFY2(message.startsWith(QStringLiteral("The file could not be optimized.")),
             qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("svgo could not be started")));
    // Nothing made it: no output window.
    QCOMPARE(app.outputWindows().size(), 0);
}

void tst_Optimize::equalResultsOpenAWindowEach()
{
    // Declared before the App and so destroyed after it: the recorder is still there while the app
    // and its windows are torn down.
    platform::ui::RecordingClipboard clipboard;
    Prefs::Keys::copyTextOutputAutomatically().set(true);
    shelltest::App app;
    app.app->openTextOutput(QStringLiteral("<svg/>"));
    app.app->openTextOutput(QStringLiteral("<svg/>"));
    QCOMPARE(app.outputWindows().size(), 2);
    // The clipboard is checked after both windows are on screen, so that automatic copies tied to
    // their opening have had their chance to happen.
    for (QWidget *window : app.outputWindows())
        QVERIFY(QTest::qWaitForWindowExposed(window));
    // Two writes of the same text are expected. Treating an equal result as one already shown
    // would leave one window and one write.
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
    // Automatic copying would fill the clipboard as soon as the window opens. With it off, the
    // single write found below has to come from the shortcut.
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
        // The assignment inside the macro is deliberate: the condition is evaluated anew on each
        // poll, so `dialog` is looked up until it exists and is visible.
        QTRY_VERIFY((dialog = window->findChild<QFileDialog *>()) && dialog->isVisible());
        // This is the object name of the name field in Qt's own file dialog. A native dialog has
        // no such child, so the lookup depends on the Qt one being used.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(dir.path());
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(!dialog->isVisible());
    } else {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dir.path())});
        // The drop goes straight to the handler with the data a drag would carry. No drag events
        // are simulated.
        QVERIFY(window->intake()->handleDrop(&data));
    }
    QTRY_COMPARE(window->files().size(), 2);

    // The file dialog may have taken the activation, so the window and its table get it back
    // before Return is sent.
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
    // Checked just before the shortcut, so that the one write afterwards can be put down to it.
    QVERIFY(clipboard.writes().isEmpty());
    QTest::keyClick(output, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(clipboard.writes().size(), 1);
    const QString copied = clipboard.writes().first();
    QCOMPARE(copied, output->text());
    // One root element for each input proves that the copied text holds both files, "TWO.SVG"
    // included.
    QCOMPARE(copied.count(QStringLiteral("<svg")), 2);
}

void tst_Optimize::closingTheWindowAtEachStageOfARunIsSafe_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("textMode");
    QTest::addColumn<bool>("byKey");
    // Three stages, two modes and two ways to close give 3 × 2 × 2 = 12 rows, named like "pressed,
    // file mode, Ctrl+W".
    for (const char *stage : {"pressed", "running", "finished"}) {
        for (const bool textMode : {false, true}) {
            for (const bool byKey : {true, false}) {
                QTest::addRow("%s, %s mode, %s", stage, textMode ? "text" : "file",
                              byKey ? "Ctrl+W" : "close()")
                    << QString::fromLatin1(stage) << textMode << byKey;
            }
        }
    }
}

// Return, then the window closes: right away (before the run's action began), while svgo runs,
// or after the result came. Nothing may touch the closed window, and the run ends either way.
void tst_Optimize::closingTheWindowAtEachStageOfARunIsSafe()
{
    QFETCH(QString, stage);
    QFETCH(bool, textMode);
    QFETCH(bool, byKey);
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    QStringList paths;
    for (const QString &name : {QStringLiteral("a.svg"), QStringLiteral("b.svg")})
        paths.append(make(dir, name));
    window->intake()->handleImport({QUrl::fromLocalFile(dir.path())});
    QCOMPARE(window->files().size(), 2);
    if (textMode)
        useTextMode(app);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->table()->setFocus();

    // QPointer turns null when the window is destroyed, so this shows that closing deletes the
    // window and does not merely hide it. `window` itself must not be used after that.
    QPointer<MainWindow> guard(window);
    // Fetched while the window is alive, because the button cannot be asked for it later. The
    // loading state and the error count are read through it after the window is gone.
    const auto core = window->inspector()->optimizeButton()->core();
    QSignalSpy started(window->inspector(), &Inspector::optimizationStarted);
    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    QTest::keyClick(window->table(), Qt::Key_Return);
    // The button is loading as soon as the key press returns, before the run has reported its
    // start. The "pressed" stage closes the window in that gap.
    QVERIFY(core->isLoading());
    // The two waits build on each other: "pressed" skips both, "running" takes the first, and
    // "finished" takes both.
    if (stage != QStringLiteral("pressed"))
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 60000);
    if (stage == QStringLiteral("finished"))
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    if (byKey) {
        // A result's window came to the front meanwhile: Ctrl+W goes to the main window.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    } else
        window->close();
    QTRY_VERIFY(guard.isNull());
    // The svgo processes may outlast the window, so the end of the run gets the same 60 seconds as
    // a normal one.
    QTRY_VERIFY_WITH_TIMEOUT(!core->isLoading(), 60000);

    if (stage == QStringLiteral("pressed")) {
        // The run never began: no file was touched and nothing opens.
        for (const QString &path : paths)
            QCOMPARE(testsupport::readAll(path), bulky);
        QCOMPARE(core->errorCount(), 0);
        QCOMPARE(app.outputWindows().size(), 0);
    } else {
        // A run that began ends as usual; a text result still gets its window.
        QTRY_COMPARE(app.outputWindows().size(), textMode ? 1 : 0);
        // File mode results are polled as well, since the closed window offers no signal to wait
        // for any more. Each file must end up smaller than the original text.
        if (!textMode) {
            for (const QString &path : paths)
                QTRY_VERIFY(testsupport::readAll(path).size() < bulky.size());
        }
    }
}

void tst_Optimize::returnOnAFocusedControlGoesToThatControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("Choose… button") << "choose";
    QTest::newRow("profile button in the toolbar") << "profileButton";
    QTest::newRow("Overwrite Files check box") << "overwrite";
    QTest::newRow("Prefix field") << "prefix";
    QTest::newRow("a segment of Mode") << "segment";
}

// One stray Return on a focused control must not run "Optimize" (in file mode it rewrites the
// originals): the control takes the key.
void tst_Optimize::returnOnAFocusedControlGoesToThatControl()
{
    QFETCH(QString, control);
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    const QString a = make(dir, QStringLiteral("a.svg"));
    window->intake()->addFile(QUrl::fromLocalFile(a));
    Profile p = Profile::makeDefault();
    // Two of the controls need a profile that makes them usable: "Choose…" needs overwriting off,
    // and the prefix field needs text mode with wrapping on. The output folder is set as well
    // because Optimize would be disabled without it.
    if (control == QStringLiteral("choose")) {
        p.overwrite = false;
        p.outputFolder = QUrl::fromLocalFile(dir.filePath(QStringLiteral("out")));
    } else if (control == QStringLiteral("prefix")) {
        p.mode = OperationMode::Text;
        p.wrapOutput = true;
    }
    app.app->state()->profile().set(p);
    // If Optimize were disabled, Return could not start a run in any case and the checks below
    // would prove nothing.
    QVERIFY(window->inspector()->optimizeButton()->isEnabled());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));

    quorvane::shell::ProfileEditor *editor = window->inspector()->editor();
    QWidget *target = nullptr;
    if (control == QStringLiteral("choose"))
        target = editor->outputFolderChooseButton();
    else if (control == QStringLiteral("profileButton"))
        target = window->profileMenuButton();
    else if (control == QStringLiteral("overwrite"))
        target = editor->overwriteToggle();
    else if (control == QStringLiteral("prefix"))
        target = editor->wrapOutputPrefixField();
    else
        target = editor->modePicker()->segment(0);
    QVERIFY(target);
    // Focus can only be given to a visible widget that accepts it. Waiting until it has really
    // arrived makes sure that the key is judged on the intended control.
    QTRY_VERIFY(target->isVisible());
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // The profile menu opens in a loop of its own: close it as soon as it shows.
    bool menuShown = false;
    // keyClick does not return while the menu's own loop runs, so code after it could not close
    // the menu. The timer keeps firing inside that loop and closes it, and `menuShown` remembers
    // that it was open.
    QTimer closeMenu;
    connect(&closeMenu, &QTimer::timeout, this, [&] {
        if (window->profileMenu()->isVisible()) {
            menuShown = true;
            window->profileMenu()->close();
        }
    });
    closeMenu.start(10);

    // Connected before the key press, so a run started by mistake is recorded even if it begins
    // later, when events are processed.
    QSignalSpy started(window->inspector(), &Inspector::optimizationStarted);
    QTest::keyClick(target, Qt::Key_Return);
    QVERIFY(!window->inspector()->optimizeButton()->isLoading());

    // Each branch checks that the control did its own work, not merely that Optimize stayed idle.
    // The prefix field has no branch: for it the checks that no run started are enough.
    if (control == QStringLiteral("choose")) {
        QFileDialog *chooser = nullptr;
        QTRY_VERIFY((chooser = window->findChild<QFileDialog *>()) && chooser->isVisible());
        chooser->reject();
    } else if (control == QStringLiteral("profileButton")) {
        QTRY_VERIFY(menuShown);
    } else if (control == QStringLiteral("overwrite")) {
        QCOMPARE(app.app->state()->profile().get().overwrite, false);
    } else if (control == QStringLiteral("segment")) {
        QCOMPARE(app.app->state()->profile().get().mode, OperationMode::File);
    }
    // Lets queued events through first. An optimization that was only posted by the key press
    // would show up here instead of after the test.
    QCoreApplication::processEvents();
    QVERIFY(!window->inspector()->optimizeButton()->isLoading());
    QCOMPARE(started.size(), 0);
    // The last line of defence: the original is compared byte for byte, because in file mode a
    // stray run would have rewritten it.
    QCOMPARE(testsupport::readAll(a), bulky);
}

// The width typed but not yet committed is the one the run uses.
void tst_Optimize::returnInTheWidthFieldRunsWithTheWidthItShows()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    window->intake()->addFile(QUrl::fromLocalFile(make(dir, QStringLiteral("a.svg"))));
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    p.prettyPrint = true;
    p.indentationStyle = IndentationStyle::Spaces;
    p.indentationWidth = 2;
    // The wrapper puts the SVG one level deep, so the indentation width can be read directly from
    // the start of its line.
    p.wrapOutput = true;
    p.wrapOutputPrefix = QStringLiteral("<ul>");
    p.wrapOutputSuffix = QStringLiteral("</ul>");
    app.app->state()->profile().set(p);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QSpinBox *width = window->inspector()->editor()->indentationWidthField();
    QTRY_VERIFY(width->isVisible());
    width->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), width);
    // With the old value selected, the typed 7 replaces the 2. Otherwise the digit would be added
    // to it and the field would hold a two-digit number.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("7"));
    // Typing alone leaves the profile at 2. This shows that the 7 below was committed by Return
    // and not by the key before it.
    QCOMPARE(app.app->state()->profile().get().indentationWidth, 2);

    QSignalSpy started(window->inspector(), &Inspector::optimizationStarted);
    QSignalSpy finished(window->inspector(), &Inspector::optimizationFinished);
    QTest::keyClick(width, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(started.size(), 1);
    // The started signal carries the profile the run was given. It must already hold 7, so the
    // field has to be committed before the run takes its copy, and the stored profile has to
    // follow as well.
    QCOMPARE(started.first().first().value<Profile>().indentationWidth, 7);
    QCOMPARE(app.app->state()->profile().get().indentationWidth, 7);
    QTRY_COMPARE(app.outputWindows().size(), 1);
    auto *output = qobject_cast<TextOutputWindow *>(app.outputWindows().first());
    // The item is indented by the seven spaces the field showed.
    QVERIFY2(output->text().contains(QStringLiteral("<ul>\r\n       <svg")),
             qPrintable(output->text()));
}

// Sixty failures are a count, three lines and a "Show Details" away from the rest: the window
// is as tall as with four, and the full list scrolls in a view of fixed height.
void tst_Optimize::manyFailuresKeepTheWindowsHeightAndListThemOnDemand()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    Inspector *inspector = window->inspector();
    // Builds a result with `count` failures of one file each, named icon-0.svg, icon-1.svg and so
    // on. The problems can thus be shown without starting svgo.
    const auto failures = [](int count) {
        OptimizationResult result;
        for (int i = 0; i < count; ++i) {
            OptimizationFailure failure;
            failure.kind = OptimizationFailure::Kind::ExitStatus;
            failure.exitStatus = 1;
            failure.position = i;
            failure.paths = {QStringLiteral("/icons/icon-%1.svg").arg(i)};
            failure.detail = QStringLiteral("Error: not an SVG");
            result.failures.append(failure);
        }
        return result;
    };

    inspector->showRunProblems(failures(4), 100);
    QVERIFY(!inspector->errorLabel()->isHidden());
    // The minimum size hint is the height the layout asks for. It changes with the content even
    // when the window itself is not resized.
    const int fourHigh = window->minimumSizeHint().height();
    inspector->showRunProblems(failures(60), 100);
    const int sixtyHigh = window->minimumSizeHint().height();
    QCOMPARE(sixtyHigh, fourHigh);

    const QString summary = Inspector::failureSummary(failures(60), 100);
    QVERIFY2(summary.startsWith(QStringLiteral("60 of 100 files could not be optimized.")),
             qPrintable(summary));
    // Counting starts at 0, so three named files are icon-0 to icon-2. The remaining 60 - 3 = 57
    // are what the summary calls "57 more".
    QVERIFY(summary.contains(QStringLiteral("icon-2.svg")));
    QVERIFY(!summary.contains(QStringLiteral("icon-3.svg")));
    // The label shows it in the inspector's width, each file still by its name.
    QVERIFY(inspector->errorLabel()->text().contains(QStringLiteral("/icon-2.svg")));
    QVERIFY2(summary.contains(QStringLiteral("57 more")), qPrintable(summary));
    // A screen reader gets the message, not only the label's name.
    QAccessibleInterface *accessible =
        QAccessible::queryAccessibleInterface(inspector->errorLabel());
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Optimization problems"));
    QCOMPARE(accessible->text(QAccessible::Description), summary);

    // The whole list, on demand, in a view that scrolls.
    QVERIFY(!inspector->errorDetailsButton()->isHidden());
    QVERIFY(inspector->errorDetails()->isHidden());
    inspector->errorDetailsButton()->click();
    QVERIFY(!inspector->errorDetails()->isHidden());
    // Sixty entries on a line each are separated by 59 line breaks, with none after the last.
    QCOMPARE(inspector->errorDetails()->toPlainText().count(u'\n'), 59);
    QVERIFY(inspector->errorDetails()->toPlainText().contains(QStringLiteral("icon-59.svg")));
    // Taken with sixty entries open and compared below with four entries open. Equal heights show
    // that the view does not grow with its list.
    const int withDetails = window->minimumSizeHint().height();
    inspector->showRunProblems(failures(4), 100);
    inspector->errorDetailsButton()->click();
    QCOMPARE(window->minimumSizeHint().height(), withDetails);

    // A run without problems hides all of it.
    inspector->showRunProblems(OptimizationResult(), 100);
    QVERIFY(inspector->errorLabel()->isHidden());
    QVERIFY(inspector->errorDetailsButton()->isHidden());
    QVERIFY(inspector->errorDetails()->isHidden());
}

void tst_Optimize::longNamesInTheSummaryFitItsWidthByWholeCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<int>("kind");
    // "%1" stands for the first file's path, as svgo names it in its message.
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("reason");
    // The kinds travel through the table as plain integers and are turned back into the enum in
    // the test.
    const int exitStatus = int(OptimizationFailure::Kind::ExitStatus);
    const int launchFailed = int(OptimizationFailure::Kind::LaunchFailed);
    const QString parserError = QStringLiteral("SvgoParserError: %1:1:8: Unclosed root tag");
    const QString parserReason = QStringLiteral("svgo ended with status 1: ") + parserError;
    const QString noSvgo = QStringLiteral("No svgo executable is set.");
    const QString noSvgoReason = QStringLiteral("svgo could not be started: ") + noSvgo;
    const QString seventy =
        QStringLiteral("an-icon-whose-file-name-runs-to-seventy-characters-in-all-0123456.svg");
    // Three emoji joined by two zero-width joiners read as one character but take 3 × 2 + 2 = 8
    // UTF-16 units. A cut at one of the seven places inside would tear it apart, which the
    // boundary check in the test detects.
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    QTest::newRow("a short name") << QStringLiteral("icon.svg") << 1 << exitStatus << parserError
                                  << parserReason;
    QTest::newRow("seventy characters")
        << seventy << 1 << exitStatus << parserError << parserReason;
    QTest::newRow("twelve files without svgo")
        << QStringLiteral("icon.svg") << 12 << launchFailed << noSvgo << noSvgoReason;
    QTest::newRow("twelve files of seventy characters without svgo")
        << seventy << 12 << launchFailed << noSvgo << noSvgoReason;
    QTest::newRow("emoji families") << family.repeated(30) + QStringLiteral(".svg") << 1
                                    << exitStatus << parserError << parserReason;
    // Hebrew letters test that shortening and measuring also work for text that runs from right to
    // left. 14 repetitions of five characters make the name far longer than a usual one.
    QTest::newRow("right to left")
        << QString(QStringLiteral("\u05E9\u05DC\u05D5\u05DD-")).repeated(14) +
               QStringLiteral(".svg")
        << 1 << exitStatus << parserError << parserReason;
    // One word far wider than the column: it is broken over lines, between whole characters.
    QTest::newRow("a long message of emoji")
        << QStringLiteral("icon.svg") << 1 << exitStatus
        << QStringLiteral("Error: ") + family.repeated(30)
        << QStringLiteral("svgo ended with status 1: Error: ") + family.repeated(30);
}

// A problem shows its reason first and whole, in the inspector's width (the column is not
// widened, nothing is cut off at its edge); only the files' names are shortened, in their middle
// and by whole characters, and each file named keeps something of its name. "Show Details" offers
// all of it.
void tst_Optimize::longNamesInTheSummaryFitItsWidthByWholeCharacters()
{
    QFETCH(QString, name);
    QFETCH(int, fileCount);
    QFETCH(int, kind);
    QFETCH(QString, detail);
    QFETCH(QString, reason);
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    Inspector *inspector = window->inspector();
    // Measured before a problem is shown, so that the comparison below can tell whether a long
    // name has pushed the column wider.
    const int inspectorWidth = inspector->width();
    OptimizationResult result;
    OptimizationFailure failure;
    failure.kind = OptimizationFailure::Kind(kind);
    failure.exitStatus = failure.kind == OptimizationFailure::Kind::ExitStatus ? 1 : -1;
    // With several files the names get a two-digit number in front, such as "01-icon.svg" to
    // "12-icon.svg", which keeps them distinct. A single file keeps the plain name.
    for (int i = 1; i <= fileCount; ++i)
        failure.paths.append(
            QStringLiteral("/home/someone/icons/") +
            (fileCount > 1 ? QStringLiteral("%1-").arg(i, 2, 10, QLatin1Char('0')) : QString()) +
            name);
    const QString first = failure.paths.first();
    // arg() prints a warning for a string without a place marker, so it is called just for the
    // rows that name the file in their text.
    failure.detail = detail.contains(QStringLiteral("%1")) ? detail.arg(first) : detail;
    reason = reason.contains(QStringLiteral("%1")) ? reason.arg(first) : reason;
    result.failures.append(failure);
    // The total is one more than the failed files, so the run counts as a partial failure: 1 of 2
    // or 12 of 13.
    inspector->showRunProblems(result, fileCount + 1);
    QLabel *label = inspector->errorLabel();
    QTRY_VERIFY(label->isVisible());
    QCOMPARE(inspector->width(), inspectorWidth);
    QVERIFY(label->minimumSizeHint().width() <= inspector->width());
    // The label's rectangle is translated into the inspector's coordinates. This shows that the
    // label is not cut off at an edge, which its size alone would not tell.
    const QRect labelPlace(label->mapTo(inspector, QPoint()), label->size());
    QVERIFY(inspector->rect().contains(labelPlace));
    // At most three files are named one by one. With a single file mid() simply gives that one.
    const QStringList named = failure.paths.mid(0, 3);

    // Readers get the reason first and whole, then every file named by its whole path.
    const QStringList described = label->accessibleDescription().split(u'\n');
    // One line for the count and one for the single failure. This form is not wrapped, so a
    // further line break would mean that the message was split.
    QCOMPARE(described.size(), 2);
    const QString problem = described.at(1);
    QVERIFY2(problem.startsWith(reason), qPrintable(problem));
    for (const QString &path : named)
        QVERIFY2(problem.contains(path), qPrintable(path));

    // The label shows the same in its width: the reason whole, each file at least by the start
    // and the end of its name.
    const QStringList lines = label->text().split(u'\n');
    QVERIFY(lines.size() >= 2);
    const int room = label->contentsRect().width();
    // Every line is measured in the label's own font, because the number of characters says little
    // about the width of emoji or Hebrew.
    for (const QString &line : lines)
        QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= room, qPrintable(line));
    // The first line holds the count. The rest is joined again and compared without regard to
    // where the lines were broken.
    const QString shown = lines.mid(1).join(u'\n');
    QVERIFY2(holdsReason(shown, reason, failure.paths), qPrintable(shown));
    // The reason comes first there too.
    QVERIFY2(squeezed(shown).startsWith(squeezed(reason.left(reason.indexOf(first)))),
             qPrintable(shown));
    for (const QString &path : named)
        QVERIFY2(namesFile(shown, path), qPrintable(path + QStringLiteral(" in ") + shown));
    // With twelve files three are named and the other nine are counted. The text is squeezed, so
    // the expected form is "and9more".
    if (fileCount > 3)
        QVERIFY2(squeezed(shown).contains(QStringLiteral("and%1more").arg(fileCount - 3)),
                 qPrintable(shown));

    // What is left of the problem are pieces of it between whole characters.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, problem);
    for (const QString &line : lines.mid(1)) {
        // A line is cut at its ellipses into the pieces that were kept. Each must occur in the
        // full message and both start and end on a character boundary: a piece ending four units
        // into an eight-unit emoji family fails the second check.
        for (const QString &piece : line.trimmed().split(u'\u2026', Qt::SkipEmptyParts)) {
            const qsizetype at = problem.indexOf(piece);
            QVERIFY2(at >= 0, qPrintable(piece));
            characters.setPosition(at);
            QVERIFY2(characters.isAtBoundary(), qPrintable(shown));
            characters.setPosition(at + piece.size());
            QVERIFY2(characters.isAtBoundary(), qPrintable(shown));
        }
    }
    // All of it, a click away, whenever the label leaves anything out.
    if (squeezed(shown) != squeezed(problem)) {
        // The comparison ignores white space, so a message that was merely broken over lines does
        // not require the button. Once opened, the details have to equal the full description,
        // shortened names included.
        QVERIFY(inspector->errorDetailsButton()->isVisible());
        inspector->errorDetailsButton()->click();
        QCOMPARE(inspector->errorDetails()->toPlainText(), result.errorDescription());
    }
}

void tst_Optimize::closedSetupSheetLeavesOptimizeSayingSvgoIsMissing_data()
{
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<QString>("name");
    QTest::newRow("one short name") << 1 << QStringLiteral("a.svg");
    QTest::newRow("twelve files") << 12 << QStringLiteral("icon.svg");
    QTest::newRow("twelve names of seventy characters")
        << 12 << QStringLiteral("an-icon-whose-file-name-runs-to-seventy-characters-in-all-01.svg");
}

// Without svgo the setup sheet comes up; closed, it leaves a window that works, and Optimize says
// what is missing, first and whole, however many files the run had and however long their names.
void tst_Optimize::closedSetupSheetLeavesOptimizeSayingSvgoIsMissing()
{
    QFETCH(int, fileCount);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString shell = dir.filePath(QStringLiteral("zsh"));
    // Takes the place of the login shell and fails, so asking it for svgo gives no path. Together
    // with the replaced preference below this leads to the setup sheet, even on a machine that has
    // svgo installed.
    QVERIFY(testsupport::writeScript(shell, "echo \"svgo not found\"\nexit 1\n"));
    Utilities::setLoginShellPath(shell);
    Prefs::Keys::svgoExecutablePath().set(QString());
    shelltest::App app;
    // The factory has to be set before the window opens, because the sheet is created after that
    // without further action by the test.
    app.app->state()->setSetupSheetFactory(&placeholderSheet);
    MainWindow *window = app.openMainWindow();
    QLabel *content = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((content = window->findChild<QLabel *>(QStringLiteral("setupSheet"))),
                             20000);
    // The label is just the content. The sheet around it is the widget that is shown and that
    // receives Escape.
    platform::ui::Sheet *sheet = platform::ui::Sheet::enclosing(content);
    QTRY_VERIFY(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!window->isSetupPresented());
    // A modal widget left behind would block input to the window, even with the sheet no longer
    // visible.
    QVERIFY(!QApplication::activeModalWidget());

    QStringList paths;
    // Numbered names such as "01-icon.svg" keep twelve files from overwriting one another in the
    // same folder.
    for (int i = 1; i <= fileCount; ++i) {
        const QString file =
            fileCount > 1 ? QStringLiteral("%1-").arg(i, 2, 10, QLatin1Char('0')) + name : name;
        paths.append(make(dir, file));
        window->intake()->addFile(QUrl::fromLocalFile(paths.last()));
    }
    QTRY_COMPARE(window->files().size(), fileCount);
    useTextMode(app);
    QVERIFY(optimizeUntilFailure(window));
    const QString reason = QStringLiteral("No svgo executable is set.");
    QLabel *label = window->inspector()->errorLabel();
    // Readers get the reason whole and every file named by its whole path.
    const QString message = label->accessibleDescription();
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The label shows it whole in the inspector's width, before the files, each of them at least
    // by the start and the end of its name.
    const QString shown = label->text();
    QVERIFY2(squeezed(shown).contains(squeezed(reason)), qPrintable(shown));
    // The message names the first three files, so the later ones are not looked for.
    for (const QString &path : paths.mid(0, 3)) {
        QVERIFY2(message.contains(path), qPrintable(message));
        QVERIFY2(namesFile(shown, path), qPrintable(shown));
        // The first two characters are enough to find a file, as its name may be shortened after
        // them: "01" for a numbered file, "a." for the short one. The reason has to stand before
        // that place.
        QVERIFY2(squeezed(shown).indexOf(squeezed(reason)) <
                     squeezed(shown).indexOf(QFileInfo(path).fileName().left(2)),
                 qPrintable(shown));
    }
    for (const QString &line : shown.split(u'\n'))
        QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(),
                 qPrintable(line));
    QCOMPARE(app.outputWindows().size(), 0);
}

// A window checks the stored svgo when it first shows, but a path already answered for is not run
// again while its file stays the same, and no check starts while an optimization is under way:
// it waits for the run to end.
void tst_Optimize::storedSvgoIsCheckedOnceAndNeverBesideARun()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("svgo.log"));
    const QString hold = dir.filePath(QStringLiteral("hold"));
    const QString svgo = dir.filePath(QStringLiteral("bin/svgo"));
    // The script notes in the log what it was started for and then hands over to the real svgo, so
    // its answers are genuine. A run waits while the `hold` file exists, at most 600 × 0.1 = 60
    // seconds, so a failed test cannot leave it hanging. The three-argument arg() fills all
    // markers in one pass and leaves percent signs in the paths alone.
    QVERIFY(testsupport::writeScript(
        svgo, QStringLiteral("case \"$1$2\" in\n"
                             "  --version*) echo version >> '%1' ;;\n"
                             "  *check.svg) echo image >> '%1' ;;\n"
                             "  *) echo run >> '%1'\n"
                             "     i=0; while [ -e '%2' ] && [ $i -lt 600 ]; do\n"
                             "       sleep 0.1; i=$((i+1)); done ;;\n"
                             "esac\n"
                             "exec '%3' \"$@\"\n")
                  .arg(log, hold, shelltest::installedSvgo())
                  .toUtf8()));
    // Overrides the path from init() and must come before the first window, which checks whatever
    // path is stored when it shows.
    Prefs::Keys::svgoExecutablePath().set(svgo);
    shelltest::App app;
    app.app->state()->setSetupSheetFactory(&placeholderSheet);
    useTextMode(app);

    MainWindow *first = app.app->openMainWindow();
    QSignalSpy firstChecked(first, &MainWindow::lookupFinished);
    QVERIFY(firstChecked.wait(30000));
    QVERIFY(!first->isSetupPresented());
    // How often svgo was started for its version, for the check's image and for a run (the
    // check starts its two at once).
    const auto starts = [&log] {
        // Counts whole log lines and returns them in the order version, image, run. The expected
        // lists below are read the same way.
        const QByteArray text = testsupport::readAll(log);
        return QList<qsizetype>{text.count("version\n"), text.count("image\n"),
                                text.count("run\n")};
    };
    QCOMPARE(starts(), (QList<qsizetype>{1, 1, 0}));

    // Another window: the answer stands.
    MainWindow *second = app.app->openMainWindow();
    QSignalSpy secondChecked(second, &MainWindow::lookupFinished);
    // A remembered answer can arrive before the wait begins. Waiting for another signal would then
    // time out, so the recorded count is looked at first.
    QVERIFY(secondChecked.count() > 0 || secondChecked.wait(30000));
    QVERIFY(!second->isSetupPresented());
    // The counts are the same as after the first window, so the second one was answered without
    // starting svgo.
    QCOMPARE(starts(), (QList<qsizetype>{1, 1, 0}));

    // A run under way, and the file changed meanwhile (as an upgrade would).
    QVERIFY(testsupport::writeFile(hold, {}));
    first->intake()->addFile(QUrl::fromLocalFile(make(dir, QStringLiteral("a.svg"))));
    QSignalSpy optimized(first->inspector(), &Inspector::optimizationFinished);
    first->inspector()->optimizeButton()->press();
    // Once the run has written its line, the script is in or about to enter its waiting loop, and
    // the optimization is certainly under way.
    QTRY_VERIFY_WITH_TIMEOUT(starts().last() == 1, 30000);
    {
        // Only the modification time changes, not the content. Ten seconds ahead makes it differ
        // from the earlier time even where the file system stores times coarsely. setFileTime
        // needs the file to be open, and the block closes it again.
        QFile file(svgo);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(10),
                                 QFileDevice::FileModificationTime));
    }
    MainWindow *third = app.app->openMainWindow();
    QSignalSpy thirdChecked(third, &MainWindow::lookupFinished);
    QVERIFY(QTest::qWaitForWindowExposed(third));
    // That something does not happen can only be shown by giving it time. A check that wrongly
    // began beside the run would have a second and a half to reach the log.
    QTest::qWait(1500);
    QCOMPARE(thirdChecked.count(), 0);
    // The 1 at the end is the run still being held. The version and image counts have not moved,
    // although the file has changed and a new window is open.
    QCOMPARE(starts(), (QList<qsizetype>{1, 1, 1}));

    // The run ends; then the changed file is asked again.
    QVERIFY(QFile::remove(hold));
    QVERIFY(optimized.count() > 0 || optimized.wait(60000));
    QVERIFY(thirdChecked.count() > 0 || thirdChecked.wait(30000));
    QVERIFY(!third->isSetupPresented());
    // The changed file was checked exactly once more, with one further version and image start
    // each, and the run was not repeated.
    QCOMPARE(starts(), (QList<qsizetype>{2, 2, 1}));
}

// Provides main(), with the application object created before the test object. The .moc file is
// included below because a class with Q_OBJECT that is defined in a .cpp file needs its generated
// code in the same translation unit.
QTEST_MAIN(tst_Optimize)
#include "tst_optimize.moc"
