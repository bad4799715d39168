// The application tells its user, in the main window and in Settings, when its settings file
// cannot be written: once per cause, without a dialog, and no more once a write succeeds.

#include "SettingsFileNoticeSupport.h"

#include "app/core/SettingsKeys.h"

#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QVBoxLayout>

using platform::ui::MessageBar;
using namespace testsupport;

namespace {

const QString notSaved = QStringLiteral("Settings are not being saved");

bool makeReadOnly(const QString &file, bool readOnly)
{
    return QFile::setPermissions(file, readOnly ? QFile::ReadOwner | QFile::ReadGroup
                                                : QFile::ReadOwner | QFile::WriteOwner);
}

/// Moves the keyboard focus on with Tab until `target` has it; false when a whole round of the
/// window's controls goes by without it.
bool tabTo(QWidget *window, QWidget *target)
{
    for (int i = 0; i < 200; ++i) {
        if (target->hasFocus())
            return true;
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
    }
    return target->hasFocus();
}

} // namespace

class TestSettingsFileNotice : public QObject
{
    Q_OBJECT

    std::unique_ptr<NoticeEnvironment> m_environment;
    std::unique_ptr<NoticeApplication> m_app;

    /// Changes a value of the application's suite, one the file does not hold yet.
    static qint64 changeSomething()
    {
        static qint64 count = 0;
        platform::UserDefaults::standard()->set(platform::PlistValue(++count), changedKey());
        return count;
    }
    static QString changedKey() { return QStringLiteral("noticeTestCount"); }

    /// Opens a main window and Settings, then fails a write: both windows show the bar.
    void failWithBothWindowsOpen(quorvane::shell::MainWindow *&window,
                                 settings::SettingsView *&view)
    {
        window = m_app->openMainWindow();
        QVERIFY(window);
        view = m_app->openSettings();
        QVERIFY(view);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        changeSomething();
        QTRY_VERIFY(shownBar(window, notSaved));
        QTRY_VERIFY(shownBar(view, notSaved));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_environment = std::make_unique<NoticeEnvironment>();
        // A settings file the user made read-only, before the application reads it.
        const QString file = NoticeEnvironment::settingsFile();
        QVERIFY(writeFile(file, R"({"format":"com.talvenor.Quorvane.defaults","version":1,)"
                                R"("values":{"svgoExecutablePath":{"string":")" +
                                    m_environment->settings().svgoStub().toUtf8() + R"("}}})"));
        QVERIFY(makeReadOnly(file, true));
        QCOMPARE(platform::UserDefaults::standard()->filePath(), file);
    }
    void init()
    {
        QVERIFY(makeReadOnly(NoticeEnvironment::settingsFile(), true));
        m_app = std::make_unique<NoticeApplication>();
    }
    void cleanup()
    {
        m_app.reset();
        // Leaves the file writable and saved, with no failure left over for the next test.
        QVERIFY(makeReadOnly(NoticeEnvironment::settingsFile(), false));
        QVERIFY(platform::UserDefaults::standard()->synchronize());
    }
    void cleanupTestCase() { m_environment.reset(); }

    void readOnlyFileIsToldInTheMainWindowAndInSettings()
    {
        quorvane::shell::MainWindow *window = m_app->openMainWindow();
        QVERIFY(window);
        QVERIFY(shownBars(window).isEmpty());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        changeSomething();
        QTRY_VERIFY(shownBar(window, notSaved));
        MessageBar *bar = shownBar(window, notSaved);
        QCOMPARE(bar->kind(), MessageBar::Kind::Error);
        const QString file = NoticeEnvironment::settingsFile();
        const QString error = platform::UserDefaults::standard()->lastWriteError();
        QVERIFY(!error.isEmpty());
        // The file and the reason as they are, set apart for their direction, and what becomes
        // of the changes.
        QCOMPARE(error, file + QStringLiteral(" is read-only"));
        QVERIFY2(bar->text().contains(QStringLiteral("its settings file ") + shownPath(file) +
                                      QStringLiteral(": ") + QChar(0x2068) +
                                      QStringLiteral("the file is read-only") + QChar(0x2069) +
                                      QStringLiteral(". ")),
                 qPrintable(bar->text()));
        QVERIFY(!bar->text().contains(QChar(0x202E)));
        QVERIFY(bar->text().contains(QStringLiteral("lost when")));
        QCOMPARE(bar->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(bar->titleLabel()->text(), notSaved);

        settings::SettingsView *view = m_app->openSettings();
        QVERIFY(view);
        MessageBar *inSettings = shownBar(view, notSaved);
        QVERIFY(inSettings);
        QCOMPARE(inSettings->text(), bar->text());
        // Above the tabs, within the window.
        QVERIFY(inSettings->mapTo(view, QPoint()).y() < view->tabs()->mapTo(view, QPoint()).y());
        QVERIFY(view->rect().contains(
            inSettings->geometry().translated(inSettings->parentWidget()->mapTo(view, QPoint()))));
    }

    void barIsAccessibleAndClosedWithTheKeyboardAlone()
    {
        quorvane::shell::MainWindow *window = nullptr;
        settings::SettingsView *view = nullptr;
        failWithBothWindowsOpen(window, view);
        if (QTest::currentTestFailed())
            return;
        MessageBar *bar = shownBar(window, notSaved);

        // A reader finds a notification named by the title that says the whole text.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Notification);
        QCOMPARE(accessible->text(QAccessible::Name), notSaved);
        QCOMPARE(accessible->text(QAccessible::Description), bar->text());
        QAccessibleInterface *text = QAccessible::queryAccessibleInterface(bar->textView());
        QVERIFY(text);
        QCOMPARE(text->role(), QAccessible::StaticText);
        QCOMPARE(text->text(QAccessible::Name), bar->text());
        QAccessibleInterface *close = QAccessible::queryAccessibleInterface(bar->closeButton());
        QVERIFY(close);
        QCOMPARE(close->role(), QAccessible::Button);
        QCOMPARE(close->text(QAccessible::Name), QStringLiteral("Close"));

        // Tab reaches the close button, before the controls below the bar; Space closes the
        // bar: in every window, for this cause.
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QVERIFY(tabTo(window, bar->closeButton()));
        QTest::keyClick(bar->closeButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window->table());
        QTest::keyClick(window->table(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), bar->closeButton());
        view->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), view);
        MessageBar *settingsBar = shownBar(view, notSaved);
        view->tabs()->tabBar()->setFocus();
        QTest::keyClick(view->tabs()->tabBar(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), settingsBar->closeButton());
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window);
        bar->closeButton()->setFocus();
        QTest::keyClick(bar->closeButton(), Qt::Key_Space);
        QTRY_VERIFY(shownBars(window).isEmpty());
        QTRY_VERIFY(shownBars(view).isEmpty());
        // The focus went on to another control of the window, not to nowhere.
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->window(), window);

        // The same cause again, however often it is tried: nothing comes back.
        changeSomething();
        QVERIFY(!platform::UserDefaults::standard()->synchronize());
        m_app->notice()->refresh();
        QVERIFY(m_app->notice()->messages().isEmpty());
        QVERIFY(shownBars(window).isEmpty());
        QVERIFY(shownBars(view).isEmpty());
    }

    void barClearsWhenAWriteSucceedsAndComesBackWithTheNextFailure()
    {
        quorvane::shell::MainWindow *window = nullptr;
        settings::SettingsView *view = nullptr;
        failWithBothWindowsOpen(window, view);
        if (QTest::currentTestFailed())
            return;

        // The user makes the file writable; the next change of a setting is saved, with the
        // earlier one.
        const QString file = NoticeEnvironment::settingsFile();
        QVERIFY(makeReadOnly(file, false));
        const bool copy = !Prefs::Keys::copyTextOutputAutomatically().get();
        Prefs::Keys::copyTextOutputAutomatically().set(copy);
        QTRY_VERIFY(shownBars(window).isEmpty());
        QTRY_VERIFY(shownBars(view).isEmpty());
        QVERIFY(m_app->notice()->messages().isEmpty());
        auto onDisk = platform::UserDefaults::openFile(file);
        QCOMPARE(onDisk->object(QStringLiteral("copyTextOutputAutomatically")),
                 platform::PlistValue(copy));
        QCOMPARE(onDisk->object(changedKey()),
                 platform::UserDefaults::standard()->object(changedKey()));

        // Failing again after a success is news again.
        QVERIFY(makeReadOnly(file, true));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        changeSomething();
        QTRY_VERIFY(shownBar(window, notSaved));
        QTRY_VERIFY(shownBar(view, notSaved));
    }

    void windowsOpenedLaterShowWhatIsAlreadyKnown()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        changeSomething();
        QVERIFY(!platform::UserDefaults::standard()->synchronize());
        QTRY_COMPARE(m_app->notice()->messages().size(), 1);
        quorvane::shell::MainWindow *window = m_app->openMainWindow();
        QVERIFY(window);
        QVERIFY(shownBar(window, notSaved));
        settings::SettingsView *view = m_app->openSettings();
        QVERIFY(view);
        QVERIFY(shownBar(view, notSaved));
    }

    void longOrControlLadenTextIsShownWithinBounds()
    {
        // A corrupt file that the reader quotes at length, under a name with a line break and a
        // direction mark: the bar keeps the start and the end of the reason, writes the
        // characters out, and stays a few lines tall.
        const QString folder = m_environment->settings().home() + QStringLiteral("/line\nbreak");
        const QString file =
            folder + QStringLiteral("/two\nlines") + QChar(0x200F) + QStringLiteral(".json");
        QVERIFY(writeFile(file, "{\"" + QByteArray(200000, 'a')));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved it aside")));
        auto defaults = platform::UserDefaults::openFile(file);
        auto notice = std::make_unique<quorvane::shell::SettingsFileNotice>(defaults);
        QCOMPARE(notice->messages().size(), 1);
        const QString text = notice->messages().constFirst().text;
        QVERIFY2(text.size() < 2000, qPrintable(QString::number(text.size())));
        QVERIFY(text.contains(QChar(0x2026)));
        QVERIFY(!text.contains(QLatin1Char('\n')));
        QVERIFY(!text.contains(QChar(0x200F)));
        QVERIFY(text.contains(QStringLiteral("two<U+000A>lines<U+200F>.json.corrupt-")));

        auto window = std::make_unique<QWidget>();
        window->resize(600, 400);
        new QVBoxLayout(window.get());
        window->layout()->addWidget(notice->makeArea(window.get()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QList<MessageBar *> bars = shownBars(window.get());
        QCOMPARE(bars.size(), 1);
        // Wrapped within the window, however long its words.
        QVERIFY(bars.first()->width() <= window->width());
        QVERIFY(bars.first()->sizeHint().width() <= window->width());
        QVERIFY(bars.first()->height() < window->height());
    }

    void unreadableFileLeftInPlaceIsToldAlone()
    {
        // A file that stays where it is (its ".corrupt-…" name would be too long): nothing is
        // written, and that is what the one bar says.
        const QString file = m_environment->settings().home() + QLatin1Char('/') +
                             QString(236, QLatin1Char('x')) + QStringLiteral(".json");
        QVERIFY(writeFile(file, "precious but unreadable"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not move it aside")));
        auto defaults = platform::UserDefaults::openFile(file);
        auto notice = std::make_unique<quorvane::shell::SettingsFileNotice>(defaults);
        QCOMPARE(notice->messages().size(), 1);
        const auto message = notice->messages().constFirst();
        QCOMPARE(message.kind, MessageBar::Kind::Error);
        QCOMPARE(message.title, QStringLiteral("Settings cannot be read"));
        QVERIFY(message.text.contains(shownPath(file)));
        QVERIFY(message.text.contains(QStringLiteral("not saved")));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not be read nor moved")));
        defaults->set(platform::PlistValue(1), QStringLiteral("a"));
        QVERIFY(!defaults->synchronize());
        notice->refresh();
        QCOMPARE(notice->messages(), QList{message});

        auto window = std::make_unique<QWidget>();
        new QVBoxLayout(window.get());
        window->layout()->addWidget(notice->makeArea(window.get()));
        window->show();
        QCOMPARE(shownBars(window.get()).size(), 1);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Could not save")));
        window.reset();
        notice.reset();
        defaults.reset();
        QCOMPARE(readAll(file), QByteArray("precious but unreadable"));
    }
};

QTEST_MAIN(TestSettingsFileNotice)
#include "tst_settingsfilenotice.moc"
