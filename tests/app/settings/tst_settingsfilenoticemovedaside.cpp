// A settings file that could not be read at start is moved aside; the application says so in its
// windows, naming where the file went, until the user closes the bar.

#include "SettingsFileNoticeSupport.h"

#include "app/core/SettingsKeys.h"

#include "platform/foundation/UserDefaults.h"

#include <QRegularExpression>

using platform::ui::MessageBar;
using namespace testsupport;

namespace {

const QString reset = QStringLiteral("Settings were reset");

} // namespace

class TestSettingsFileNoticeMovedAside : public QObject
{
    Q_OBJECT

    std::unique_ptr<NoticeEnvironment> m_environment;
    QByteArray m_corrupt = "{\"format\":\"com.talvenor.Quorvane.defaults\",\"values\":{<b>";

private Q_SLOTS:
    void initTestCase()
    {
        m_environment = std::make_unique<NoticeEnvironment>();
        QVERIFY(writeFile(NoticeEnvironment::settingsFile(), m_corrupt));
    }
    void cleanupTestCase() { m_environment.reset(); }

    void movedAsideFileIsToldWithWhereItWent()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved it aside to")));
        NoticeApplication app;
        quorvane::shell::MainWindow *window = app.openMainWindow();
        QVERIFY(window);
        MessageBar *bar = shownBar(window, reset);
        QVERIFY(bar);
        QCOMPARE(shownBars(window).size(), 1);
        QCOMPARE(bar->kind(), MessageBar::Kind::Warning);

        const QString file = NoticeEnvironment::settingsFile();
        const QFileInfo info(file);
        const QStringList aside =
            info.dir().entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const QString movedTo = info.dir().filePath(aside.first());
        QCOMPARE(readAll(movedTo), m_corrupt);
        QVERIFY2(bar->text().contains(shownPath(movedTo)), qPrintable(bar->text()));
        QVERIFY(!bar->text().contains(QChar(0x202E)));
        QVERIFY(bar->text().contains(QStringLiteral("default settings")));

        settings::SettingsView *view = app.openSettings();
        QVERIFY(view);
        MessageBar *inSettings = shownBar(view, reset);
        QVERIFY(inSettings);
        QCOMPARE(inSettings->text(), bar->text());

        // Saving works: what was said stays true, and stays said.
        Prefs::Keys::selectedProfile().set(QStringLiteral("x"));
        QVERIFY(platform::UserDefaults::standard()->synchronize());
        app.notice()->refresh();
        QVERIFY(shownBar(window, reset));
        QVERIFY(shownBar(view, reset));

        // Closed in Settings, it is gone from every window, also from one opened later.
        QTest::mouseClick(inSettings->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(shownBars(view).isEmpty());
        QTRY_VERIFY(shownBars(window).isEmpty());
        quorvane::shell::MainWindow *another = app.openMainWindow();
        QVERIFY(another);
        QVERIFY(shownBars(another).isEmpty());
    }
};

QTEST_MAIN(TestSettingsFileNoticeMovedAside)
#include "tst_settingsfilenoticemovedaside.moc"
