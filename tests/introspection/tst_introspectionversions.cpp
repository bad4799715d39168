/*
 * Checks how version constants compare with the running system, which versions the view types
 * offer, and which selector a platform predicate picks. The data functions store system versions
 * and deferred calls; the test functions then install a RunningSystem::Override where one is
 * needed, run the call and compare a short string, flag or number with the expected column. Qt
 * Test runs the slots in declaration order within one process, and the warning test depends on
 * that: later tests read the same unavailable constant, so it has to come first.
 */
#include "introspection/Introspection.h"

#include "platform/foundation/Output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace introspection;

namespace {

OperatingSystemVersion version(const QString &text)
{
    return OperatingSystemVersion::parse(text);
}

/// One letter per condition: Past, Current, Future, or "-" for another platform.
QString letters(std::initializer_list<PlatformVersion> versions)
{
    // Letters follow argument order, so a character's position identifies its version. With macOS
    // 11.0 running, the seven macOS constants give "PPCFFFF": both 10.15 entries are past, 11 is
    // current and the rest are future.
    QString text;
    for (const PlatformVersion &each : versions) {
        // The condition is an optional that is empty when the constant belongs to a platform that
        // isn't running, so this test must come before the dereferences below.
        if (!each.condition)
            text += QLatin1Char('-');
        else if (*each.condition == PlatformVersionCondition::past)
            text += QLatin1Char('P');
        else if (*each.condition == PlatformVersionCondition::current)
            text += QLatin1Char('C');
        else
            text += QLatin1Char('F');
    }
    return text;
}

/// Which constants of V are available (A) or unavailable (u): the six macOS versions, then the
/// seven Qt versions.
template<class V> QString availability()
{
    QString text;
    // Availability is a property of the view type and does not depend on the running system.
    // Reading an unavailable constant can print a warning, so a caller should hold an output
    // capture while this runs.
    for (bool available :
         {V::macOS10_15().isAvailable(), V::macOS11().isAvailable(), V::macOS12().isAvailable(),
          V::macOS13().isAvailable(), V::macOS14().isAvailable(), V::macOS15().isAvailable()})
        text += available ? QLatin1Char('A') : QLatin1Char('u');
    // The space separates the two groups, making a result such as "uAAAAA uuuuuuu": six macOS
    // letters, then seven Qt letters.
    text += QLatin1Char(' ');
    for (bool available :
         {V::qt6_4().isAvailable(), V::qt6_5().isAvailable(), V::qt6_6().isAvailable(),
          V::qt6_7().isAvailable(), V::qt6_8().isAvailable(), V::qt6_9().isAvailable(),
          V::qt6_10().isAvailable()})
        text += available ? QLatin1Char('A') : QLatin1Char('u');
    return text;
}

/// A selector that answers `answer` from its receiver half, to tell selectors apart.
template<class E> IntrospectionSelector<E> answering(E *answer)
{
    // The lambda ignores its host and hands back the captured pointer, so the object behind
    // `answer` must outlive the selector.
    return IntrospectionSelector<E>::defaultSelector().withReceiverSelector(
        [answer](IntrospectionPlatformViewController *) { return answer; });
}

} // namespace

class TestIntrospectionVersions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Keep this slot first. The warning is printed on the first read in the process, and
    // viewTypesDeclareTheirUnavailableVersions reads the same colour picker constant later.
    void unavailableConstantWarnsOnceNamingItsDeclaration();
    void unavailableWarningText();
    void macOSVersionTable_data();
    void macOSVersionTable();
    void qtVersionTable_data();
    void qtVersionTable();
    void byDefaultOnlyQtVersionsApply();
    void compactDatePickerCountsTheTenFifteenFourUpdate_data();
    void compactDatePickerCountsTheTenFifteenFourUpdate();
    void viewTypesDeclareTheirUnavailableVersions_data();
    void viewTypesDeclareTheirUnavailableVersions();
    void predicatesChooseForTheRunningSystem_data();
    void predicatesChooseForTheRunningSystem();
    void modifierTakesTheViewTypesScopeUnlessGivenOne_data();
    void modifierTakesTheViewTypesScopeUnlessGivenOne();

private:
    // Members rather than locals, because the rows capture pointers to these buttons and run after
    // the data function has returned. QTEST_MAIN creates the QApplication before the test object,
    // which widgets need.
    QPushButton m_answers[3];
};

void TestIntrospectionVersions::unavailableConstantWarnsOnceNamingItsDeclaration()
{
    // First in this process to read the constant: its warning is printed now, and only now.
    platform::Output::Capture output;
    const auto first = ColorPickerType::macOS10_15();
    QVERIFY(!first.isAvailable());
    QCOMPARE(output.lines().size(), 1);

    // The declaration's own source location supplies the expected line, so moving the constant
    // within its header does not break the test.
    const std::source_location declared = ColorPickerType::unavailableMacOS10_15;
    const QString place = QStringLiteral("ColorPicker.h:%1").arg(declared.line());
    QCOMPARE(output.lines().first(),
             detail::unavailableWarning(declared.file_name(), declared.line()));
    // These two checks pin the message without relying on detail::unavailableWarning: the place
    // has to appear in the sentence and again in the title of the link.
    QVERIFY(output.lines().first().contains(QStringLiteral("forgot to mark %1 as").arg(place)));
    QVERIFY(output.lines().first().contains(QStringLiteral("?title=`%1`+should").arg(place)));
    // The line named is the declaration's own.
    const QString fileName = QFileInfo(QString::fromUtf8(declared.file_name())).fileName();
    // The source tree's copy (the compiler may have named it relative to the build folder).
    QFile source(QDir::cleanPath(
        QStringLiteral(QUORVANE_TEST_DATA_DIR "/../../../introspection/types/") + fileName));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = source.readAll().split('\n');
    QVERIFY(lines.value(declared.line() - 1).contains("unavailableMacOS10_15"));

    // A second read gives the same unavailable constant, but the captured line count has to stay
    // at one.
    const auto second = ColorPickerType::macOS10_15();
    QVERIFY(!second.isAvailable());
    QVERIFY(!second.isCurrentOrPast());
    QCOMPARE(output.lines().size(), 1);
}

void TestIntrospectionVersions::unavailableWarningText()
{
    QCOMPARE(detail::unavailableWarning("ViewIntrospection/ColorPicker", 82),
             QStringLiteral(
                 "If you're seeing this, someone forgot to mark ColorPicker:82 as unavailable.\n\n"
                 "This won't have any effect, but it should be disallowed altogether.\n\n"
                 "Please report it upstream so we can properly fix it by using the following "
                 "link:\n\nhttps://talvenor.com/quorvane/issues/new"
                 "?title=`ColorPicker:82`+should+be+marked+unavailable"));
}

void TestIntrospectionVersions::macOSVersionTable_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("conditions"); // 10.15, 10.15.4, 11, 12, 13, 14, 15
    // 10.15 stays current through the whole 10.15 series, while 10.15.4 is future up to 10.15.3
    // and current from 10.15.4. From that update on, two constants are current at once, hence
    // "CC".
    QTest::newRow("10.15.0") << "10.15.0"
                             << "CFFFFFF";
    QTest::newRow("10.15.3") << "10.15.3"
                             << "CFFFFFF";
    QTest::newRow("10.15.4") << "10.15.4"
                             << "CCFFFFF";
    QTest::newRow("10.15.7") << "10.15.7"
                             << "CCFFFFF";
    // A new major version turns both 10.15 entries past together. From 11 on a minor release
    // changes nothing: 12.3 still counts as 12.
    QTest::newRow("11.0") << "11.0"
                          << "PPCFFFF";
    QTest::newRow("12.3") << "12.3"
                          << "PPPCFFF";
    QTest::newRow("13.6.1") << "13.6.1"
                            << "PPPPCFF";
    QTest::newRow("14.2") << "14.2"
                          << "PPPPPCF";
    QTest::newRow("15.1") << "15.1"
                          << "PPPPPPC";
    // Newer than the last listed version, so no constant is current and all seven are past.
    QTest::newRow("16.0") << "16.0"
                          << "PPPPPPP";
}

void TestIntrospectionVersions::macOSVersionTable()
{
    QFETCH(QString, running);
    QFETCH(QString, conditions);
    // The macOS version comes first and the Qt version second. The override is a local because
    // byDefaultOnlyQtVersionsApply, later in the same process, expects the real system again.
    const RunningSystem::Override system({version(running), version(QStringLiteral("6.4.2"))});
    QCOMPARE(letters({macOSVersion::macOS10_15(), macOSVersion::macOS10_15_4(),
                      macOSVersion::macOS11(), macOSVersion::macOS12(), macOSVersion::macOS13(),
                      macOSVersion::macOS14(), macOSVersion::macOS15()}),
             conditions);
}

void TestIntrospectionVersions::qtVersionTable_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("conditions"); // 6.4 … 6.10
    // For Qt the minor number decides: 6.5.0 already makes 6.4 past, while patch releases such as
    // 6.4.2 keep it current.
    QTest::newRow("6.4.2") << "6.4.2"
                           << "CFFFFFF";
    QTest::newRow("6.5.0") << "6.5.0"
                           << "PCFFFFF";
    QTest::newRow("6.8.3") << "6.8.3"
                           << "PPPPCFF";
    // Minor numbers have to compare as numbers here; compared as text, "10" would sort before "4"
    // and 6.10 would look older than 6.4.
    QTest::newRow("6.10.1") << "6.10.1"
                            << "PPPPPPC";
    QTest::newRow("7.0") << "7.0"
                         << "PPPPPPP";
}

void TestIntrospectionVersions::qtVersionTable()
{
    QFETCH(QString, running);
    QFETCH(QString, conditions);
    // Without a macOS version the Qt constants still get their conditions, so the two platforms
    // are judged independently.
    const RunningSystem::Override system({std::nullopt, version(running)});
    QCOMPARE(
        letters({QtVersion::qt6_4(), QtVersion::qt6_5(), QtVersion::qt6_6(), QtVersion::qt6_7(),
                 QtVersion::qt6_8(), QtVersion::qt6_9(), QtVersion::qt6_10()}),
        conditions);
}

void TestIntrospectionVersions::byDefaultOnlyQtVersionsApply()
{
    // qVersion() reports the Qt library loaded at run time, which can be newer than the headers
    // used for the build. No override is active in this test.
    const OperatingSystemVersion running = version(QString::fromLatin1(qVersion()));
    QCOMPARE(RunningSystem::current().qt, running);
    QVERIFY(!RunningSystem::current().macOS);
    // Six constants from four platforms, none of them running, give six dashes.
    QCOMPARE(letters({macOSVersion::macOS10_15(), macOSVersion::macOS14(), macOSVersion::macOS15(),
                      iOSVersion::iOS17(), tvOSVersion::tvOS18(), visionOSVersion::visionOS2()}),
             QStringLiteral("------"));
    // Qt 6.4 itself is the oldest this tree builds with: current or past, never future.
    QVERIFY(QtVersion::qt6_4().isCurrentOrPast());
    // The expected value is computed from the running version so that the test holds on newer Qt
    // too: on 6.8.3 both sides are false.
    QCOMPARE(QtVersion::qt6_4().isCurrent(), running.major == 6 && running.minor == 4);
}

void TestIntrospectionVersions::compactDatePickerCountsTheTenFifteenFourUpdate_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("tenFifteen");
    QTest::addColumn<bool>("tenFifteenFour");
    QTest::newRow("10.15.3: only 10.15") << "10.15.3" << true << false;
    QTest::newRow("10.15.4: both") << "10.15.4" << true << true;
    QTest::newRow("11.0: neither, both past") << "11.0" << false << false;
}

void TestIntrospectionVersions::compactDatePickerCountsTheTenFifteenFourUpdate()
{
    QFETCH(QString, running);
    QFETCH(bool, tenFifteen);
    QFETCH(bool, tenFifteenFour);
    const RunningSystem::Override system({version(running), version(QStringLiteral("6.4.2"))});
    // isCurrent() excludes past versions, which is why 11.0 expects false for both constants.
    QCOMPARE(DatePickerWithCompactStyleType::macOS10_15().isCurrent(), tenFifteen);
    QCOMPARE(DatePickerWithCompactStyleType::macOS10_15_4().isCurrent(), tenFifteenFour);
    // Checked on every row, including 10.15.3 where this version is still in the future: being
    // available says the view type offers the version, not that the system has reached it.
    QVERIFY(DatePickerWithCompactStyleType::macOS10_15_4().isAvailable());
}

void TestIntrospectionVersions::viewTypesDeclareTheirUnavailableVersions_data()
{
    // The column holds functions, not their results, so the constants are read inside the test
    // function while its capture is active.
    QTest::addColumn<std::function<QString()>>("read");
    QTest::addColumn<QString>("expected"); // macOS 10.15 … 15, then Qt 6.4 … 6.10
    const auto row = [](const char *name, std::function<QString()> read, const char *expected) {
        QTest::newRow(name) << read << QString::fromLatin1(expected);
    };
    row("button", availability<ButtonType>, "AAAAAA AAAAAAA");
    // Unavailable on 10.15 and on all seven Qt versions, available on macOS 11 to 15.
    row("colour picker", availability<ColorPickerType>, "uAAAAA uuuuuuu");
    row("grouped form", availability<FormWithGroupedStyleType>, "uuuAAA AAAAAAA");
    row("list cell", availability<ListCellType>, "AAAAAA uuuuuuu");
    row("bordered list", availability<ListWithBorderedStyleType>, "uuAAAA AAAAAAA");
    row("inset list", availability<ListWithInsetStyleType>, "uAAAAA AAAAAAA");
    row("map", availability<MapType>, "uAAAAA uuuuuuu");
    row("navigation split view", availability<NavigationSplitViewType>, "uuuAAA AAAAAAA");
    row("menu picker", availability<PickerWithMenuStyleType>, "uAAAAA AAAAAAA");
    row("table", availability<TableType>, "AAAAAA AAAAAAA");
    row("text editor", availability<TextEditorType>, "uAAAAA AAAAAAA");
    row("vertical text field", availability<TextFieldWithVerticalAxisType>, "uuuAAA AAAAAAA");
    row("button-style toggle", availability<ToggleWithButtonStyleType>, "uuAAAA AAAAAAA");
    row("video player", availability<VideoPlayerType>, "AAAAAA uuuuuuu");
    row("window", availability<WindowType>, "AAAAAA AAAAAAA");
}

void TestIntrospectionVersions::viewTypesDeclareTheirUnavailableVersions()
{
    QFETCH(std::function<QString()>, read);
    QFETCH(QString, expected);
    // Has to exist before read() is called, so that warnings from the unavailable constants are
    // collected here. Their text is not compared.
    const platform::Output::Capture warnings;
    QCOMPARE(read(), expected);
}

void TestIntrospectionVersions::predicatesChooseForTheRunningSystem_data()
{
    QTest::addColumn<QString>("running"); // macOS version; Qt is 6.4.2
    QTest::addColumn<std::function<QString()>>("choose");
    QTest::addColumn<QString>("chosen");

    // Tells which selector a predicate chose by running its receiver half on a fresh host.
    QPushButton *v13 = &m_answers[0];
    QPushButton *v14 = &m_answers[1];
    QPushButton *v15 = &m_answers[2];
    // The object names are what describe returns, so they must match the "chosen" column.
    v13->setObjectName(QStringLiteral("13"));
    v14->setObjectName(QStringLiteral("14"));
    v15->setObjectName(QStringLiteral("15"));
    // Three outcomes are told apart: "none" when no entry matched, a button's name when the
    // entry's own selector answered, and "default" when a selector was chosen but found nothing on
    // the bare host.
    const auto describe = [](const auto &predicate) -> QString {
        if (!predicate.selector)
            return QStringLiteral("none");
        IntrospectionPlatformViewController host(QUuid::createUuid(),
                                                 [](IntrospectionPlatformViewController *) {});
        auto *found = predicate.selector->receiverSelector(&host);
        return found ? found->objectName() : QStringLiteral("default");
    };
    using Button = PlatformViewVersion<macOSVersion, ButtonType, QAbstractButton>;
    // Takes the function that makes the constant, not the constant itself, so that it is made when
    // the row runs and the override is already in place.
    const auto own = [](macOSVersion (*made)(), QPushButton *answer) {
        return Button::available(made(), answering<QAbstractButton>(answer));
    };
    using Choose = std::function<QString()>;

    // On 14.2, 13 is past, 14 current and 15 future. A plain list matches current versions, so the
    // middle entry wins. The rows capture with [=] because they run after the locals here are
    // gone.
    QTest::newRow("list 13, 14, 15 on 14: the 14 entry") << "14.2" << Choose([=] {
        return describe(macOS(own(macOSVersion::macOS13, v13), own(macOSVersion::macOS14, v14),
                              own(macOSVersion::macOS15, v15)));
    }) << "14";
    QTest::newRow("list 13, 15 on 14: none") << "14.2" << Choose([=] {
        return describe(macOS(own(macOSVersion::macOS13, v13), own(macOSVersion::macOS15, v15)));
    }) << "none";
    // from() widens the match to past versions: 13 is past on 14.2, and its own selector answers
    // "13".
    QTest::newRow("range from 13 on 14: past counts")
        << "14.2" << Choose([=] { return describe(macOS(from(own(macOSVersion::macOS13, v13)))); })
        << "13";
    QTest::newRow("range from 15 on 14: future does not")
        << "14.2" << Choose([=] { return describe(macOS(from(own(macOSVersion::macOS15, v15)))); })
        << "none";
    QTest::newRow("available without its own selector: the default")
        << "14.2" << Choose([=] { return describe(macOS(ButtonType::macOS14())); }) << "default";
    // macOS 11 is the running version here, yet the bordered list declares both 10.15 and 11
    // unavailable, so being current is not enough to match.
    QTest::newRow("unavailable entries never match") << "11.0" << Choose([=] {
        return describe(
            macOS(ListWithBorderedStyleType::macOS10_15(), ListWithBorderedStyleType::macOS11()));
    }) << "none";
    QTest::newRow("bordered list from 12, on 13") << "13.1" << Choose([=] {
        return describe(macOS(from(ListWithBorderedStyleType::macOS12())));
    }) << "default";
    QTest::newRow("bordered list from 12, on 11") << "11.5" << Choose([=] {
        return describe(macOS(from(ListWithBorderedStyleType::macOS12())));
    }) << "none";
    // Three descriptions are joined, so the expected text is "none" three times.
    QTest::newRow("other platforms never match on macOS") << "14.2" << Choose([=] {
        return describe(iOS(from(MapType::iOS14()))) + describe(tvOS(MapType::tvOS18())) +
               describe(visionOS(from(MapType::visionOS1())));
    }) << "nonenonenone";
    // Qt 6.4.2 makes the 6.4 entry current. The macOS version set by the same override does not
    // get in its way.
    QTest::newRow("Qt versions match beside macOS ones")
        << "14.2" << Choose([=] { return describe(qt(ButtonType::qt6_4(), ButtonType::qt6_5())); })
        << "default";
}

void TestIntrospectionVersions::predicatesChooseForTheRunningSystem()
{
    QFETCH(QString, running);
    QFETCH(std::function<QString()>, choose);
    QFETCH(QString, chosen);
    const platform::Output::Capture warnings;
    // The override must be installed before choose() runs, since the row builds its constants and
    // its predicate inside that call.
    const RunningSystem::Override system({version(running), version(QStringLiteral("6.4.2"))});
    QCOMPARE(choose(), chosen);
}

void TestIntrospectionVersions::modifierTakesTheViewTypesScopeUnlessGivenOne_data()
{
    QTest::addColumn<std::function<IntrospectionScope(std::optional<IntrospectionScope>)>>("make");
    QTest::addColumn<std::optional<IntrospectionScope>>("given");
    QTest::addColumn<quintptr>("scope");
    using Make = std::function<IntrospectionScope(std::optional<IntrospectionScope>)>;
    // The argument serves to deduce the view type V. The returned function builds a modifier for V
    // with the given scope and reads back the scope it settled on.
    const auto scopeOf = []<class V>(V) {
        return Make([](std::optional<IntrospectionScope> given) {
            return IntrospectModifier<V, QWidget>({}, given, {}).scope;
        });
    };
    // A typed empty optional, since Qt Test requires each value to have exactly its column's type.
    const std::optional<IntrospectionScope> none;
    QTest::newRow("button: receiver") << scopeOf(ButtonType()) << none << quintptr(1);
    QTest::newRow("list cell: ancestor") << scopeOf(ListCellType()) << none << quintptr(2);
    QTest::newRow("sheet: ancestor") << scopeOf(SheetType()) << none << quintptr(2);
    QTest::newRow("popover: ancestor") << scopeOf(PopoverType()) << none << quintptr(2);
    QTest::newRow("full-screen cover: ancestor")
        << scopeOf(FullScreenCoverType()) << none << quintptr(2);
    // The raw value is a set of bits: receiver is 1, ancestor is 2, and both together are 3.
    QTest::newRow("view controller: both") << scopeOf(ViewControllerType()) << none << quintptr(3);
    // The given scope replaces the sheet's own one. Merging them would give 3 instead of 1.
    QTest::newRow("sheet, given receiver")
        << scopeOf(SheetType()) << std::optional(IntrospectionScope::receiver) << quintptr(1);
}

void TestIntrospectionVersions::modifierTakesTheViewTypesScopeUnlessGivenOne()
{
    QFETCH(std::function<IntrospectionScope(std::optional<IntrospectionScope>)>, make);
    QFETCH(std::optional<IntrospectionScope>, given);
    QFETCH(quintptr, scope);
    QCOMPARE(make(given).rawValue, scope);

    // Each modifier value pairs its own anchor and host.
    const IntrospectModifier<ButtonType, QAbstractButton> one({}, given, {});
    const IntrospectModifier<ButtonType, QAbstractButton> other({}, given, {});
    QVERIFY(one.id != other.id);
    QVERIFY(!one.selector);
}

QTEST_MAIN(TestIntrospectionVersions)
#include "tst_introspectionversions.moc"
