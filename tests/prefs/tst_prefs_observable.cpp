// The observable value, the Pref wrapper and the flag toggle, on both system-version branches.

#include "PrefsTestSupport.h"

#include "platform/foundation/PlatformTraits.h"
#include "prefs/Observable.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

using namespace prefs_test;
using Prefs::Key;

// Tests that depend on the system version take their rows from branches() and run once per
// version. Announcements pass through the event loop, so they are awaited with spy.wait() or QTRY,
// while stored values can be compared right after a write.
class TestPrefsObservable : public SuiteTestCase
{
    Q_OBJECT

    static void branches()
    {
        // Kept outside the private slots so that Qt Test does not run it as a test. 15 and 12 lie
        // on either side of the boundary at 13, so each row takes a different branch.
        QTest::addColumn<int>("major");
        QTest::newRow("stream branch (macOS 13 on)") << 15;
        QTest::newRow("prior-notification branch (before macOS 13)") << 12;
    }

private Q_SLOTS:
    void announcesOnTheGuiThreadAfterAWriteFromAnyThread_data() { branches(); }
    void announcesOnTheGuiThreadAfterAWriteFromAnyThread()
    {
        QFETCH(int, major);
        // Set before the observable is built, because observation starts in its constructor and
        // the version has to be in force by then.
        platform::PlatformTraits::Override version(major);
        Key<int> key(QStringLiteral("n"), 0, suite);
        Prefs::Observable<int> observable(key);
        QThread *announcedOn = nullptr;
        // -1 is neither the default 0 nor the written 5, so it cannot pass for a value read in the
        // handler.
        int valueSeen = -1;
        connect(&observable, &Prefs::ObservableBase::objectWillChange, this, [&] {
            announcedOn = QThread::currentThread();
            // Read while the signal is being delivered: the new value 5 is already readable at
            // that moment, despite the "will" in the signal's name.
            valueSeen = observable.value();
        });
        QSignalSpy spy(&observable, &Prefs::ObservableBase::objectWillChange);
        // The join makes sure the write is complete before the count is checked. A count of 0 then
        // shows that the signal is queued and not emitted from inside set().
        std::thread([&] { key.set(5); }).join();
        QCOMPARE(spy.count(), 0); // announced through the GUI thread's event loop
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(announcedOn, qApp->thread());
        QCOMPARE(valueSeen, 5);
    }

    void valuePresentAtStartIsNotAnnounced_data() { branches(); }
    void valuePresentAtStartIsNotAnnounced()
    {
        QFETCH(int, major);
        platform::PlatformTraits::Override version(major);
        Key<int> key(QStringLiteral("n"), 0, suite);
        // Stored before observation starts, so 3 is a value already present. The single
        // announcement expected below belongs to the write of 4.
        key.set(3);
        Prefs::Observable<int> observable(key);
        QSignalSpy spy(&observable, &Prefs::ObservableBase::objectWillChange);
        observable.setValue(4);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(observable.value(), 4);
    }

    void replacingTheKey()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        Prefs::Observable<int> observable(key);
        QCOMPARE(observable.observationStarts(), 1);
        // An equal key, with the same name and suite, does not restart observation, so the count
        // stays at 1.
        observable.setKey(Key<int>(QStringLiteral("n"), 0, suite));
        QCOMPARE(observable.observationStarts(), 1);
        auto other = freshSuite(files);
        // The same name in another suite is a different key, so observation starts again and the
        // count becomes 2.
        observable.setKey(Key<int>(QStringLiteral("n"), 0, other));
        QCOMPARE(observable.observationStarts(), 2);
        QSignalSpy spy(&observable, &Prefs::ObservableBase::objectWillChange);
        key.set(1); // the old suite is no longer observed
        // Written after the value in the old suite. One signal and the value 2 show that only the
        // new suite is followed.
        Key<int>(QStringLiteral("n"), 0, other).set(2);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(observable.value(), 2);
    }

    void everyWrapperOfAKeyIsAnnounced()
    {
        Key<QString> key(QStringLiteral("path"), QString(), suite);
        Prefs::Pref<QString> first(key);
        Prefs::Pref<QString> second(key);
        QSignalSpy spyFirst(&first.observable(), &Prefs::ObservableBase::objectWillChange);
        QSignalSpy spySecond(&second.observable(), &Prefs::ObservableBase::objectWillChange);
        // Each wrapper has its own observable. The write made through the first has to reach the
        // second, and the first as well.
        first.set(QStringLiteral("/usr/bin/svgo"));
        QTRY_COMPARE_WITH_TIMEOUT(spySecond.count(), 1, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(spyFirst.count(), 1, 2000);
        QCOMPARE(second.get(), QStringLiteral("/usr/bin/svgo"));
    }

    void projectedBindingReadsWritesAndReports()
    {
        Key<int> key(QStringLiteral("width"), 4, suite);
        Prefs::Pref<int> pref(key);
        platform::ui::Binding<int> binding = pref.projectedValue();
        QCOMPARE(binding.get(), 4);
        QList<int> reported;
        auto subscription = binding.onChange([&](const int &v) { reported.append(v); });
        // The write goes straight to the key, which reads 8 at once, while the report to onChange
        // arrives later through the event loop.
        binding.set(8);
        QCOMPARE(key.get(), 8);
        QTRY_COMPARE_WITH_TIMEOUT(reported, QList<int>{8}, 2000);
        // Written only after the report of 8 has arrived, so the two writes give two separate
        // reports.
        key.set(2); // a write elsewhere reaches the binding too
        QTRY_COMPARE_WITH_TIMEOUT(reported, (QList<int>{8, 2}), 2000);
    }

    void modifyAndReset()
    {
        Key<QList<int>> key(QStringLiteral("list"), {1}, suite);
        Prefs::Pref<QList<int>> pref(key);
        // Starts from the default [1], as nothing is stored yet, and writes back [1, 2]. The
        // default itself is not altered: reset() below returns to [1].
        pref.modify([](QList<int> &l) { l.append(2); });
        QCOMPARE(key.get(), (QList<int>{1, 2}));
        QVERIFY(!pref.isDefaultValue());
        pref.reset();
        QCOMPARE(pref.get(), QList<int>{1});
        QVERIFY(pref.isDefaultValue());
        QCOMPARE(pref.defaultValue(), QList<int>{1});
    }

    void publisherStartsWithTheCurrentValue()
    {
        Key<int> key(QStringLiteral("n"), 6, suite);
        Prefs::Pref<int> pref(key);
        QList<int> seen;
        auto subscription =
            pref.publisher().sink([&](const Prefs::KeyChange<int> &c) { seen.append(c.newValue); });
        // No event loop runs in this test: 6 arrives during the subscription and 7 during set(),
        // unlike the queued signals of the observable.
        pref.set(7);
        QCOMPARE(seen, (QList<int>{6, 7}));
    }

    void updateHandsTheKeyToTheObservable()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        Prefs::Pref<int> pref(key);
        pref.update(Key<int>(QStringLiteral("n"), 0, suite));
        QCOMPARE(pref.observable().observationStarts(), 1);
        // A different name counts as a different key: observation restarts, and get() gives the
        // default 9 of the new key because nothing is stored under "m".
        pref.update(Key<int>(QStringLiteral("m"), 9, suite));
        QCOMPARE(pref.observable().observationStarts(), 2);
        QCOMPARE(pref.get(), 9);
    }

    void toggle_data()
    {
        QTest::addColumn<bool>("inverted");
        QTest::newRow("plain") << false;
        QTest::newRow("inverted") << true;
    }
    void toggle()
    {
        QFETCH(bool, inverted);
        Key<bool> key(QStringLiteral("copy"), false, suite);
        Prefs::Toggle toggle(QStringLiteral("Copy automatically"), key, inverted);
        QList<bool> handled;
        toggle.onChange([&](bool shown) { handled.append(shown); });
        // The toggle shows the stored flag, negated when inverted. Stored false is therefore off
        // when plain and on when inverted.
        QCOMPARE(toggle.isChecked(), inverted); // stored false
        QCOMPARE(toggle.text(), QStringLiteral("Copy automatically"));

        // A click flips the shown state and stores it with the same negation. Plain goes from off
        // to on and stores true; inverted goes from on to off and also stores true.
        toggle.click(); // the user switches it
        QCOMPARE(toggle.isChecked(), !inverted);
        QCOMPARE(key.get(), true); // off to on when plain, on to off when inverted
        // The handler is given the shown state and not the stored flag, so the inverted row
        // reports false although true was stored.
        QTRY_COMPARE_WITH_TIMEOUT(handled, QList<bool>{!inverted}, 2000);

        // Stores false again, which brings back the first shown state. The handler runs for this
        // change too, and the earlier click is reported just once.
        key.set(!key.get()); // a change made elsewhere
        QTRY_COMPARE_WITH_TIMEOUT(toggle.isChecked(), inverted, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(handled, (QList<bool>{!inverted, inverted}), 2000);
    }

    void invertedToggleSwitchedOnStoresFalse()
    {
        // Nothing is stored, so the default true decides: inverted, it shows off. Clicking shows
        // on, stores false and hands true to the handler.
        Key<bool> key(QStringLiteral("hide"), true, suite);
        Prefs::Toggle toggle(QStringLiteral("Show"), QStringLiteral("view-visible"), key, true);
        QList<bool> handled;
        toggle.onChange([&](bool shown) { handled.append(shown); });
        QVERIFY(!toggle.isChecked()); // stored true shows off
        toggle.click();
        QVERIFY(toggle.isChecked());
        QCOMPARE(key.get(), false);
        QTRY_COMPARE_WITH_TIMEOUT(handled, QList<bool>{true}, 2000);
    }

    void toggleWithoutHandlerStoresTheFlag()
    {
        Key<bool> key(QStringLiteral("flag"), true, suite);
        Prefs::Toggle toggle(key);
        QVERIFY(toggle.isChecked());
        // Storing the flag does not depend on onChange() having been called.
        toggle.click();
        QCOMPARE(key.get(), false);
    }
};

QTEST_MAIN(TestPrefsObservable)
#include "tst_prefs_observable.moc"
