#include "app/settings/AdvancedSettingsView.h"
#include "app/shell/CircularIndicator.h"

#include "SettingsTestSupport.h"

#include "asyncbuttons/AsyncButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using quorvane::shell::CircularIndicator;
using settings::AdvancedSettingsView;

namespace {

constexpr int lookupBound = 20000;

} // namespace

class TestAdvancedSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;
    std::unique_ptr<AdvancedSettingsView> m_view;

    /// Shows the tab and waits for the lookups its appearance starts.
    void showTab()
    {
        if (!m_view)
            m_view = std::make_unique<AdvancedSettingsView>();
        QSignalSpy answered(m_view.get(), &AdvancedSettingsView::lookupFinished);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, lookupBound);
        // The field follows the stored path when the store announces it, a loop turn later.
        QTRY_COMPARE(m_view->pathField()->text(), Prefs::Keys::svgoExecutablePath().get());
    }

    /// Hides the tab and shows it again, as switching tabs does.
    void showAgain()
    {
        m_view->hide();
        showTab();
    }

private Q_SLOTS:
    void initTestCase() { m_environment = std::make_unique<testsupport::SettingsEnvironment>(); }
    void init()
    {
        m_environment->reset();
        m_environment->clearBrewLog();
    }
    void cleanup() { m_view.reset(); }
    void cleanupTestCase() { m_environment.reset(); }

    void pathThatIsNotSvgoIsSaidSo_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: the stored path stays empty
        QTest::addColumn<bool>("problem");
        QTest::newRow("a program that only exits 0") << QByteArray("exit 0\n") << true;
        QTest::newRow("a program that answers as svgo") << QByteArray("echo 4.1.0\n") << false;
        QTest::newRow("no path") << QByteArray() << false;
    }

    // The tab says of the stored path what the setup sheet's "Check" would: both agree.
    void pathThatIsNotSvgoIsSaidSo()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, problem);
        const QString path = m_environment->home() + QStringLiteral("/candidate/svgo");
        if (!script.isEmpty()) {
            QVERIFY(testsupport::writeScript(path, script));
            Prefs::Keys::svgoExecutablePath().set(path);
        }
        m_view = std::make_unique<AdvancedSettingsView>();
        QSignalSpy checked(m_view.get(), &AdvancedSettingsView::pathChecked);
        showTab();
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), lookupBound);
        QCOMPARE(checked.last().first().toBool(), !script.isEmpty() && !problem);
        QCOMPARE(m_view->pathProblem()->isVisible(), problem);

        // Typing a path that is svgo clears the warning, once typing pauses.
        if (problem) {
            const QString good = m_environment->home() + QStringLiteral("/good/svgo");
            QVERIFY(testsupport::writeScript(good, "echo 4.1.0\n"));
            checked.clear();
            m_view->pathField()->selectAll();
            QTest::keyClicks(m_view->pathField(), good);
            QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty() && checked.last().first().toBool(),
                                     lookupBound);
            QVERIFY(!m_view->pathProblem()->isVisible());
        }
    }

    void svgoFoundIsStoredIntoAnEmptyPath()
    {
        QVERIFY(m_environment->installSvgoStub());
        showTab();
        QCOMPARE(m_view->svgoStatus()->text(), QStringLiteral("Installed"));
        QCOMPARE(m_view->svgoLight()->targetColor(), CircularIndicator::colorFor(true, true));
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), m_environment->svgoStub());
        QCOMPARE(m_view->pathField()->text(), m_environment->svgoStub());
        QVERIFY(m_view->useInstalledButton()->isVisible());
        QVERIFY(!m_view->useInstalledButton()->isEnabled());
        QVERIFY(!m_view->installButton()->isVisible());
    }

    void customPathIsKeptAndUseInstalledRestoresTheFoundOne()
    {
        QVERIFY(m_environment->installSvgoStub());
        const QString custom = QStringLiteral("/opt/svgo-nightly/bin/svgo");
        Prefs::Keys::svgoExecutablePath().set(custom);
        showTab();
        // Showing the tab again does not replace it either.
        showAgain();
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), custom);
        QCOMPARE(m_view->pathField()->text(), custom);
        QPushButton *useInstalled = m_view->useInstalledButton();
        QVERIFY(useInstalled->isEnabled());
        QTest::mouseClick(useInstalled, Qt::LeftButton);
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), m_environment->svgoStub());
        QVERIFY(!useInstalled->isEnabled());

        // Typing another path enables the button again.
        m_view->pathField()->selectAll();
        QTest::keyClicks(m_view->pathField(), QStringLiteral("/usr/bin/svgo"));
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), QStringLiteral("/usr/bin/svgo"));
        QVERIFY(useInstalled->isEnabled());
    }

    void clearedPathIsFilledOnTheNextAppearance()
    {
        QVERIFY(m_environment->installSvgoStub());
        showTab();
        m_view->pathField()->selectAll();
        QTest::keyClick(m_view->pathField(), Qt::Key_Delete);
        QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());
        showAgain();
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), m_environment->svgoStub());
    }

    void svgoMissing_data()
    {
        QTest::addColumn<bool>("homebrew");
        QTest::newRow("with Homebrew an installation is offered") << true;
        QTest::newRow("without Homebrew nothing is offered") << false;
    }

    void svgoMissing()
    {
        QFETCH(bool, homebrew);
        if (homebrew)
            QVERIFY(m_environment->installBrewStub());
        showTab();
        QCOMPARE(m_view->svgoStatus()->text(), QStringLiteral("Not found"));
        QCOMPARE(m_view->svgoLight()->targetColor(), CircularIndicator::colorFor(false, true));
        QVERIFY(!m_view->useInstalledButton()->isVisible());
        QCOMPARE(m_view->installButton()->isVisible(), homebrew);
        QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());
        QCOMPARE(m_view->pathField()->placeholderText(), QStringLiteral("/usr/local/bin/svgo"));
    }

    void installSuccess()
    {
        QVERIFY(m_environment->installBrewStub(0));
        showTab();
        asyncbuttons::AsyncButton *install = m_view->installButton();
        install->press();
        QTRY_VERIFY_WITH_TIMEOUT(!install->isLoading(), lookupBound);
        QCOMPARE(install->errorCount(), 0);
        QCOMPARE(m_environment->brewLog(), QByteArray("install svgo\n"));
        QCOMPARE(m_view->svgoStatus()->text(), QStringLiteral("Installed"));
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), m_environment->svgoStub());
        QVERIFY(!install->isVisible());
        QVERIFY(m_view->useInstalledButton()->isVisible());
        QVERIFY(!m_view->useInstalledButton()->isEnabled());
    }

    void installFailure()
    {
        QVERIFY(m_environment->installBrewStub(1));
        showTab();
        asyncbuttons::AsyncButton *install = m_view->installButton();
        install->press();
        QTRY_VERIFY_WITH_TIMEOUT(!install->isLoading(), lookupBound);
        QCOMPARE(install->errorCount(), 1);
        QVERIFY(m_view->installFailure()->isVisible());
        QVERIFY2(m_view->installFailure()->text().contains(QStringLiteral("status 1")),
                 qPrintable(m_view->installFailure()->text()));
        QCOMPARE(m_view->svgoStatus()->text(), QStringLiteral("Not found"));
        QVERIFY(install->isVisible());
        QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());
    }

    void homebrewGoneBeforeThePressEndsTheRun()
    {
        QVERIFY(m_environment->installBrewStub(0));
        showTab();
        QFile::remove(m_environment->brewStub());
        asyncbuttons::AsyncButton *install = m_view->installButton();
        install->press();
        QTRY_VERIFY_WITH_TIMEOUT(!install->isLoading(), lookupBound);
        QCOMPARE(install->errorCount(), 1);
        QVERIFY(
            m_view->installFailure()->text().contains(QStringLiteral("Homebrew was not found")));
        // The row follows: without Homebrew nothing more is offered.
        QVERIFY(!install->isVisible());
    }
};

QTEST_MAIN(TestAdvancedSettingsView)
#include "tst_advancedsettingsview.moc"
