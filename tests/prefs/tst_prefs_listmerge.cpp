// Merging a list that two programs changed at the same time, entry by entry.

#include "PrefsTestSupport.h"

#include "prefs/ListMerge.h"

#include <QTest>

using Prefs::Object;
using Prefs::ObjectList;

namespace {

/// Lists written as "id=value" entries, one character per id: "a=1 b=2". An entry without "="
/// has no identity.
Object list(const QString &spec)
{
    // Empty parts are skipped, so an empty spec gives a list object with no entries, not one entry
    // of empty text. "a=1 b=2" becomes a list of two text objects.
    ObjectList entries;
    for (const QString &entry : spec.split(u' ', Qt::SkipEmptyParts))
        entries.append(Object(entry));
    return Object(entries);
}

// The inverse of list(): joins the text of each entry with one space. The order of entries is part
// of the text, so comparing two specs checks order as well as content.
QString spec(const Object &value)
{
    QStringList entries;
    for (const Object &entry : value.array())
        entries.append(entry.toString());
    return entries.join(u' ');
}

// The identity is the text before the first "=", so "a=1" and "a=2" are the same entry with
// different content. "loose" has no "=" and gives nullopt, which is distinct from the empty
// identity that "=1" would give.
std::optional<QString> identity(const Object &entry)
{
    const QString text = entry.toString();
    const qsizetype at = text.indexOf(u'=');
    if (at < 0)
        return std::nullopt;
    return text.left(at);
}

} // namespace

// The tables call the merge directly with a base, this side and the other side. The last test
// reaches the same merge through two suites that save to one file.
class TestPrefsListMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void merges_data()
    {
        // base is the state both sides started from. A side has changed an entry when its version
        // differs from the one in base, and that comparison decides each row.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<QString>("merged");
        // Only mine differs from base in a, and only theirs differs in c, so each change is taken
        // from the side that made it.
        QTest::newRow("changes of different entries") << "a=1 b=1 c=1"
                                                      << "a=2 b=1 c=1"
                                                      << "a=1 b=1 c=3"
                                                      << "a=2 b=1 c=3";
        QTest::newRow("a change there only") << "a=1 b=1"
                                             << "a=1 b=1"
                                             << "a=1 b=2"
                                             << "a=1 b=2";
        // Both sides differ from base, 1 to 2 here and 1 to 3 there, so the conflict goes to mine.
        QTest::newRow("one entry changed on both sides: this side wins") << "a=1"
                                                                         << "a=2"
                                                                         << "a=3"
                                                                         << "a=2";
        // x follows a in mine and y follows b in theirs. Both keep those places in the result.
        QTest::newRow("additions on both sides, each after its neighbour") << "a=1 b=1"
                                                                           << "a=1 x=1 b=1"
                                                                           << "a=1 b=1 y=1"
                                                                           << "a=1 x=1 b=1 y=1";
        // y has no entry before it in theirs, so it goes to the front, and the change of a made
        // here is kept.
        QTest::newRow("an addition there at the front") << "a=1 b=1"
                                                        << "a=2 b=1"
                                                        << "y=1 a=1 b=1"
                                                        << "y=1 a=2 b=1";
        // a still equals its base value here, so the removal there takes effect. The change of b
        // is unrelated and stays.
        QTest::newRow("removed there, unchanged here") << "a=1 b=1"
                                                       << "a=1 b=2"
                                                       << "b=1"
                                                       << "b=2";
        // A removal gives way to a change: a went from 1 to 2 here, so its absence in theirs does
        // not delete it.
        QTest::newRow("removed there, changed here: the change stays") << "a=1 b=1"
                                                                       << "a=2 b=1"
                                                                       << "b=1"
                                                                       << "a=2 b=1";
        QTest::newRow("removed here, unchanged there") << "a=1 b=1"
                                                       << "b=1"
                                                       << "a=1 b=2"
                                                       << "b=2";
        // The same rule the other way round. This side does not win here: the removal in mine
        // yields, and a=3 comes back in the place it has in theirs.
        QTest::newRow("removed here, changed there: the change stays") << "a=1 b=1"
                                                                       << "b=1"
                                                                       << "a=3 b=1"
                                                                       << "a=3 b=1";
        // Mine still has the order of base, so the new order comes from theirs while the content
        // of b comes from mine.
        QTest::newRow("reordered there, changed here") << "a=1 b=1 c=1"
                                                       << "a=1 b=2 c=1"
                                                       << "c=1 a=1 b=1"
                                                       << "c=1 a=1 b=2";
        // The order of mine is kept. c follows b in theirs, so it lands directly after b and not
        // at the end.
        QTest::newRow("reordered here, added there") << "a=1 b=1"
                                                     << "b=1 a=1"
                                                     << "a=1 b=1 c=1"
                                                     << "b=1 c=1 a=1";
        // "loose" is the same text in all three lists and counts as one entry, so it is not
        // doubled. "other" is an addition there.
        QTest::newRow("entries without identity match by value") << "a=1 loose"
                                                                 << "a=2 loose"
                                                                 << "a=1 loose other"
                                                                 << "a=2 loose other";
        // Both entries have the identity a. The second of mine is compared with the second of
        // base, so the change from 1 to 2 stays in second place.
        QTest::newRow("repeated identities are told apart by position") << "a=1 a=1"
                                                                        << "a=1 a=2"
                                                                        << "a=1 a=1 b=1"
                                                                        << "a=1 a=2 b=1";
        // Theirs equals base, so the result is mine: a stays removed and b stays added.
        QTest::newRow("nothing changed there") << "a=1"
                                               << "b=1"
                                               << "a=1"
                                               << "b=1";
    }
    void merges()
    {
        QFETCH(QString, base);
        QFETCH(QString, mine);
        QFETCH(QString, theirs);
        QFETCH(QString, merged);
        QCOMPARE(spec(Prefs::mergeListEntries(list(base), list(mine), list(theirs), identity)),
                 merged);
    }

    void withoutThreeListsThisSideWinsWhole_data()
    {
        QTest::addColumn<Object>("base");
        QTest::addColumn<Object>("mine");
        QTest::addColumn<Object>("theirs");
        // An empty Object stands for a key that has no value on that side. With one of the three
        // missing there is nothing to compare entry by entry.
        QTest::newRow("the key was new on both sides") << Object() << list("a=1") << list("b=1");
        QTest::newRow("removed there") << list("a=1") << list("a=2") << Object();
        // The result is absent although theirs changed a from 1 to 2. The rule that a change
        // outlives a removal holds for entries, not for the whole list.
        QTest::newRow("removed here") << list("a=1") << Object() << list("a=2");
    }
    void withoutThreeListsThisSideWinsWhole()
    {
        QFETCH(Object, base);
        QFETCH(Object, mine);
        QFETCH(Object, theirs);
        // Compares the objects themselves, not their spec() text, so an absent result is checked
        // as absent.
        QCOMPARE(Prefs::mergeListEntries(base, mine, theirs, identity), mine);
    }

    void twoSuitesOverOneFileKeepEachOthersEntries()
    {
        prefs_test::PrivateHome home;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shared.json"));
        auto first = platform::UserDefaults::openFile(file);
        auto second = platform::UserDefaults::openFile(file);
        Prefs::Key<QList<QString>> firstKey(QStringLiteral("list"), {}, first);
        Prefs::Key<QList<QString>> secondKey(QStringLiteral("list"), {}, second);
        // Gives both suites a common base: the first saves the list, then the second synchronizes
        // and takes it in. The edits below have to start from this state.
        firstKey.set({QStringLiteral("a=1"), QStringLiteral("b=1")});
        QVERIFY(first->synchronize());
        QVERIFY(second->synchronize());
        const Prefs::EntryIdentity id = identity;
        // Both suites get the handler, since either may be the one that finds the file changed. id
        // is copied into the lambda because the suites are declared before it and outlive it.
        for (const auto &suite : {first, second})
            suite->setMergeHandler(QStringLiteral("list"),
                                   [id](const Object &b, const Object &m, const Object &t) {
                                       return Prefs::mergeListEntries(b, m, t, id);
                                   });
        firstKey.set({QStringLiteral("a=2"), QStringLiteral("b=1")});
        secondKey.set({QStringLiteral("a=1"), QStringLiteral("b=3")});
        // The first call saves a=2 b=1. The second merges base a=1 b=1, its own a=1 b=3 and the
        // saved a=2 b=1 into a=2 b=3. The third brings that result back to the first suite, whose
        // own list still has b=1.
        QVERIFY(first->synchronize());
        QVERIFY(second->synchronize());
        QVERIFY(first->synchronize());
        const QStringList both{QStringLiteral("a=2"), QStringLiteral("b=3")};
        QCOMPARE(firstKey.get(), both);
        QCOMPARE(secondKey.get(), both);
    }
};

QTEST_GUILESS_MAIN(TestPrefsListMerge)
#include "tst_prefs_listmerge.moc"
