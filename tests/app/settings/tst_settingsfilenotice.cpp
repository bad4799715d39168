// The application tells its user, in the main window and in Settings, when its settings file
// cannot be written: once per cause, without a dialog, and no more once a write succeeds.

#include "SettingsFileNoticeSupport.h"
#include "StoreTestSupport.h"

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

    /// Opens a main window and Settings, then fails a write: both windows show the bar. The file
    /// is read-only, or else a value too large to store is set.
    void failWithBothWindowsOpen(quorvane::shell::MainWindow *&window,
                                 settings::SettingsView *&view, bool tooLarge = false)
    {
        window = m_app->openMainWindow();
        QVERIFY(window);
        view = m_app->openSettings();
        QVERIFY(view);
        if (tooLarge) {
            QVERIFY(makeReadOnly(NoticeEnvironment::settingsFile(), false));
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("storing \"%1\"").arg(tooLargeKey())));
            platform::UserDefaults::standard()->set(
                platform::PlistValue(QString(9 * 1024 * 1024, QLatin1Char('x'))), tooLargeKey());
        } else {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
            changeSomething();
        }
        QTRY_VERIFY(shownBar(window, notSaved));
        QTRY_VERIFY(shownBar(view, notSaved));
    }
    static QString tooLargeKey() { return QStringLiteral("noticeTestTooLarge"); }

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
        // Whatever a test left pending that cannot be stored.
        platform::UserDefaults::standard()->removeObject(tooLargeKey());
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

    void barIsAccessibleAndClosedWithTheKeyboardAlone_data()
    {
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("read-only file") << false;
        QTest::newRow("a value too large to store") << true;
    }
    void barIsAccessibleAndClosedWithTheKeyboardAlone()
    {
        QFETCH(bool, tooLarge);
        quorvane::shell::MainWindow *window = nullptr;
        settings::SettingsView *view = nullptr;
        failWithBothWindowsOpen(window, view, tooLarge);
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

        // The same cause again, however often it is tried, and whatever else changes meanwhile
        // (other keys not saved, a file of another size): nothing comes back.
        auto defaults = platform::UserDefaults::standard();
        for (const int length : {1, 3000, 90000}) {
            defaults->set(platform::PlistValue(QString(length, QLatin1Char('y'))),
                          QStringLiteral("noticeTestText"));
            QVERIFY(!defaults->synchronize());
            QCoreApplication::processEvents();
            m_app->notice()->refresh();
            QVERIFY(m_app->notice()->messages().isEmpty());
            QVERIFY(shownBars(window).isEmpty());
            QVERIFY(shownBars(view).isEmpty());
        }
        if (tooLarge) {
            // The other changes were saved meanwhile.
            QCOMPARE(platform::UserDefaults::openFile(NoticeEnvironment::settingsFile())
                         ->object(QStringLiteral("noticeTestText")),
                     platform::PlistValue(QString(90000, QLatin1Char('y'))));
        }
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
        // The bars may go with the write that was tried again, a moment before the one that
        // takes the new change.
        const auto onDisk = [&file](const QString &key) {
            return platform::UserDefaults::openFile(file)->object(key);
        };
        QTRY_COMPARE(onDisk(QStringLiteral("copyTextOutputAutomatically")),
                     platform::PlistValue(copy));
        QCOMPARE(onDisk(changedKey()), platform::UserDefaults::standard()->object(changedKey()));

        // Failing again after a success is news again.
        QVERIFY(makeReadOnly(file, true));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        changeSomething();
        QTRY_VERIFY(shownBar(window, notSaved));
        QTRY_VERIFY(shownBar(view, notSaved));
    }

    void cannotBeReadBarClearsOnceTheFileIsWrittenAgain()
    {
        // The file is unreadable by its permissions: one bar says so, also while writes fail.
        // Once it can be read again and a write takes it in, the bar goes; a later failure has
        // a bar of its own.
        const QString file = m_environment->settings().home() + QStringLiteral("/private.json");
        QVERIFY(writeFile(file, R"({"format":"com.talvenor.Quorvane.defaults","version":1,)"
                                R"("values":{"a":{"int":1}}})"));
        QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
        storetest::WithoutFileOverride asAUser;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("leaving the file as it is")));
        auto defaults = platform::UserDefaults::openFile(file);
        auto notice = std::make_unique<quorvane::shell::SettingsFileNotice>(defaults);
        QCOMPARE(notice->messages().size(), 1);
        QCOMPARE(notice->messages().constFirst().title, QStringLiteral("Settings cannot be read"));
        defaults->set(platform::PlistValue(2), QStringLiteral("b"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("it cannot be read")));
        QVERIFY(!defaults->synchronize());
        notice->refresh();
        QCOMPARE(notice->messages().size(), 1);

        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(defaults->synchronize());
        notice->refresh();
        QCOMPARE(notice->messages(), QList<quorvane::shell::SettingsFileNotice::Message>());

        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        defaults->set(platform::PlistValue(3), QStringLiteral("c"));
        QVERIFY(!defaults->synchronize());
        notice->refresh();
        QCOMPARE(notice->messages().size(), 1);
        QCOMPARE(notice->messages().constFirst().title, notSaved);
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(defaults->synchronize());
    }

    void fileLeftUnreadableWhileRunningIsToldAsItIs()
    {
        // Another program leaves the settings file unreadable while the application runs. The
        // next write moves it aside and writes what the application holds: the bar says where
        // the file went and what it holds, and does not claim that settings were reset.
        const QString folder = QFileInfo(NoticeEnvironment::settingsFile()).absolutePath();
        const QString file = folder + QStringLiteral("/running.json");
        auto defaults = platform::UserDefaults::openFile(file);
        defaults->set(platform::PlistValue(1), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        QVERIFY(writeFile(file, "{ broken by another program"));
        auto notice = std::make_unique<quorvane::shell::SettingsFileNotice>(defaults);
        QVERIFY(notice->messages().isEmpty());

        defaults->set(platform::PlistValue(2), QStringLiteral("b"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved it aside")));
        QVERIFY(defaults->synchronize());
        notice->refresh();
        QCOMPARE(notice->messages().size(), 1);
        const auto message = notice->messages().constFirst();
        const QStringList aside =
            QDir(folder).entryList({QStringLiteral("running.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const QString movedTo = folder + QLatin1Char('/') + aside.first();
        QCOMPARE(readAll(movedTo), QByteArray("{ broken by another program"));
        QCOMPARE(message.kind, MessageBar::Kind::Warning);
        QVERIFY2(message.text.contains(shownPath(movedTo)), qPrintable(message.text));
        QVERIFY2(message.text.contains(QStringLiteral("as it was")), qPrintable(message.text));
        QVERIFY(!message.text.contains(QStringLiteral("default settings")));
        QVERIFY(!message.text.contains(QStringLiteral("earlier settings")));
        QCOMPARE(platform::UserDefaults::openFile(file)->object(QStringLiteral("a")),
                 platform::PlistValue(1));
    }

    void folderThatOthersCanChangeIsTold()
    {
        const QString folder =
            QFileInfo(NoticeEnvironment::settingsFile()).absolutePath() + QStringLiteral("/open");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("Other users can change the folder")));
        auto defaults = platform::UserDefaults::openFile(folder + QStringLiteral("/prefs.json"));
        auto notice = std::make_unique<quorvane::shell::SettingsFileNotice>(defaults);
        QCOMPARE(notice->messages().size(), 1);
        const auto message = notice->messages().constFirst();
        QCOMPARE(message.kind, MessageBar::Kind::Warning);
        QCOMPARE(message.title, QStringLiteral("Settings folder is open to other users"));
        QVERIFY2(message.text.contains(shownPath(folder)), qPrintable(message.text));
        QVERIFY2(message.text.contains(QStringLiteral("every user can write to it")),
                 qPrintable(message.text));

        // Closed, it stays closed, also while settings are written there.
        notice->dismiss(message.cause);
        QVERIFY(notice->messages().isEmpty());
        defaults->set(platform::PlistValue(1), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        notice->refresh();
        QVERIFY(notice->messages().isEmpty());
    }

    void folderBarGoesOnceOnlyTheUserCanChangeTheFolder()
    {
        // The user closes the bar, and makes the folder their own alone as it asks: once a write
        // finds that, nothing is said. Should the folder be opened to others again, that is
        // news again, and the bar goes once the folder is the user's alone again.
        const QString folder = QFileInfo(NoticeEnvironment::settingsFile()).absolutePath() +
                               QStringLiteral("/reopened");
        QVERIFY(QDir().mkpath(folder));
        const auto open = [&folder](bool toOthers) {
            return QFile::setPermissions(folder,
                                         QFileDevice::Permissions(toOthers ? 0x7777 : 0x7700));
        };
        QVERIFY(open(true));
        const QRegularExpression told(QStringLiteral("Other users can change the folder"));
        QTest::ignoreMessage(QtWarningMsg, told);
        auto defaults = platform::UserDefaults::openFile(folder + QStringLiteral("/prefs.json"));
        auto notice = std::make_unique<quorvane::shell::SettingsFileNotice>(defaults);
        QCOMPARE(notice->messages().size(), 1);
        notice->dismiss(notice->messages().constFirst().cause);
        QVERIFY(notice->messages().isEmpty());

        QVERIFY(open(false));
        defaults->set(platform::PlistValue(1), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        notice->refresh();
        QVERIFY(notice->messages().isEmpty());

        QVERIFY(open(true));
        QTest::ignoreMessage(QtWarningMsg, told);
        defaults->set(platform::PlistValue(2), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        notice->refresh();
        QCOMPARE(notice->messages().size(), 1);
        QCOMPARE(notice->messages().constFirst().title,
                 QStringLiteral("Settings folder is open to other users"));

        QVERIFY(open(false));
        defaults->set(platform::PlistValue(3), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        notice->refresh();
        QVERIFY(notice->messages().isEmpty());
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
