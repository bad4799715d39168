/*
 * Checks spelling against the installed Enchant en_US dictionary: which parts of a text count as
 * words, how learned and ignored words change the verdict, and how sets of text ranges follow
 * edits. Before each test row init() builds a new checker with an unused word list file, and
 * cleanup() drops it, so a word learned in one row cannot affect the next. Tests that use just the
 * range set or the word finder go through init() as well, so they also fail when the dictionary is
 * missing.
 */
#include "platform/spelling/PersonalWordList.h"
#include "platform/spelling/RangeSet.h"
#include "platform/spelling/SpellChecker.h"
#include "platform/spelling/SpellingWords.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <enchant.h>
#include <glib.h>

using spelling::PersonalWordList;
using spelling::RangeSet;
using spelling::SpellChecker;
using textkit::CharRange;

namespace {

// Comparing words instead of offsets makes a failure readable, and a range that is off by a
// character usually still shows up as a different word.
QStringList wordsOf(const QString &text, const QList<CharRange> &ranges)
{
    QStringList out;
    for (const CharRange &r : ranges)
        out << text.mid(r.location, r.length);
    return out;
}

QList<CharRange> rangesOf(const RangeSet &set)
{
    return QList<CharRange>(set.ranges().cbegin(), set.ranges().cend());
}

// Enchant's own suggestions for a word, asked without our checker in between.
QStringList enchantSuggestions(const QString &word)
{
    QStringList out;
    // Broker, dictionary and suggestion list are released in the reverse order of their creation,
    // because each belongs to the one before it.
    EnchantBroker *broker = enchant_broker_init();
    EnchantDict *dict = enchant_broker_request_dict(broker, "en_US");
    if (dict) {
        const QByteArray utf8 = word.toUtf8();
        size_t count = 0;
        // Enchant takes the length in bytes of UTF-8, not in characters. The byte array is a named
        // variable so that the pointer stays valid during the call.
        char **list = enchant_dict_suggest(dict, utf8.constData(), utf8.size(), &count);
        for (size_t i = 0; i < count; ++i)
            out << QString::fromUtf8(list[i]);
        // With no suggestions the list can be null, and then there is nothing to free.
        if (list)
            enchant_dict_free_string_list(dict, list);
        enchant_broker_free_dict(broker, dict);
    }
    enchant_broker_free(broker);
    return out;
}

} // namespace

class TestSpellChecker : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SpellChecker> m_checker;
    // Counts up over the whole run and is never reset, so the files are words-1.txt, words-2.txt
    // and so on, and no row meets a list left by an earlier one.
    int m_lists = 0;

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the writable standard paths to a test location. This runs once, before init()
        // creates the first checker, so that the tests stay out of the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        m_checker = std::make_unique<SpellChecker>();
        // A fresh word list for every test and row.
        m_checker->setPersonalWordListPath(
            m_dir.filePath(QStringLiteral("words-%1.txt").arg(++m_lists)));
        // A missing dictionary stops the row here with the checker's own reason, instead of
        // showing up later as wrong verdicts.
        QVERIFY2(m_checker->hasDictionary(), qPrintable(m_checker->unavailableReason()));
    }

    void cleanup() { m_checker.reset(); }

    void dictionaryIsAmericanEnglish()
    {
        QCOMPARE(m_checker->language(), QStringLiteral("en_US"));
        QVERIFY(m_checker->unavailableReason().isEmpty());
        QVERIFY(m_checker->availableLanguages().contains(QStringLiteral("en_US")));
    }

    void misspelledWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("prose") << QStringLiteral("This sentense has one mistake.")
                               << QStringList{QStringLiteral("sentense")};
        QTest::newRow("svg markup") << QStringLiteral("<path fill=\"nnone\" stroke=\"red\"/>")
                                    << QStringList{QStringLiteral("nnone")};
        // The name inkscap-zoom is misspelled on purpose, and the blank before its equals sign
        // must not make it look like prose. Only the text between the tags is reported.
        QTest::newRow("tag and attribute names")
            << QStringLiteral("<svg xmlns:xlink=\"x\"><sodipodi:namedview inkscap-zoom = \"1\"/>"
                              "<desc>Teh</desc></svg>")
            << QStringList{QStringLiteral("Teh")};
        // Here a comma stands between the word and the equals sign, unlike in the row above, so
        // the word is not taken for an attribute name.
        QTest::newRow("equals sign in prose keeps the word before a blank")
            << QStringLiteral("wrod, = sign") << QStringList{QStringLiteral("wrod")};
        // The name is cut where a small letter meets a capital, and only the wrong part is
        // reported: Widht, not strokeWidht.
        QTest::newRow("camel case is split")
            << QStringLiteral("viewBox strokeWidht") << QStringList{QStringLiteral("Widht")};
        // The last capital of a run belongs to the word after it, so this splits into XML and
        // Httpp, not XMLH and ttpp.
        QTest::newRow("run of capitals then a word")
            << QStringLiteral("XMLHttpp") << QStringList{QStringLiteral("Httpp")};
        QTest::newRow("abbreviation") << QStringLiteral("the XQZW format") << QStringList{};
        QTest::newRow("url") << QStringLiteral("see https://exampel.org/pathh now")
                             << QStringList{};
        QTest::newRow("hex colour")
            << QStringLiteral("fill=\"#abcdef\" stroke=\"#fed\"") << QStringList{};
        QTest::newRow("identifiers and numbers")
            << QStringLiteral("foo_barr x2yy 12px") << QStringList{};
        QTest::newRow("address") << QStringLiteral("write to qwzx@example.com") << QStringList{};
        QTest::newRow("apostrophe inside a word")
            << QStringLiteral("it doesn't worrk") << QStringList{QStringLiteral("worrk")};
        QTest::newRow("typographic apostrophe")
            << QStringLiteral("it doesn\u2019t matter") << QStringList{};
        // Quotes around a word are not part of it, whereas the apostrophe inside doesn't, two rows
        // up, is.
        QTest::newRow("quoted word")
            << QStringLiteral("'hello' and 'wrold'") << QStringList{QStringLiteral("wrold")};
        QTest::newRow("run longer than a word")
            << QStringLiteral("data:") + QString(200, QLatin1Char('q')) << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
    }

    void misspelledWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(wordsOf(text, m_checker->misspelledWords(text, CharRange{0, text.size()})),
                 expected);
    }

    void rangeCuttingAWordChecksTheWholeWord()
    {
        // The word covers positions 5 to 12, and the range {8, 2} covers just the letters "ta"
        // within it.
        const QString text = QStringLiteral("good mistakke good");
        // A range that starts and ends inside the word still finds it, whole.
        QCOMPARE(wordsOf(text, m_checker->misspelledWords(text, CharRange{8, 2})),
                 QStringList{QStringLiteral("mistakke")});
    }

    void nextMisspelledWordWrapsAround()
    {
        const QString text = QStringLiteral("frist good secnd good");
        // Position 6 is the start of the first "good", so "secnd" at 11 comes next. Searching on
        // from its end at 16 finds nothing up to the end of the text and has to start over at 0,
        // where "frist" is. A text without mistakes must end the search with no result instead of
        // going round again.
        const auto first = m_checker->nextMisspelledWord(text, 6);
        QVERIFY(first);
        QCOMPARE(text.mid(first->location, first->length), QStringLiteral("secnd"));
        const auto wrapped = m_checker->nextMisspelledWord(text, first->end());
        QVERIFY(wrapped);
        QCOMPARE(text.mid(wrapped->location, wrapped->length), QStringLiteral("frist"));
        QVERIFY(!m_checker->nextMisspelledWord(QStringLiteral("all good here"), 0));
    }

    void guessesAreEnchants_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("transposed letters") << QStringLiteral("teh");
        QTest::newRow("doubled letter") << QStringLiteral("mistakke");
        QTest::newRow("capitalized") << QStringLiteral("Recieve");
    }

    void guessesAreEnchants()
    {
        QFETCH(QString, word);
        // The expected list is asked for at run time because suggestions depend on the dictionary
        // installed. The order is compared too, so the checker may not sort or filter them.
        const QStringList expected = enchantSuggestions(word);
        // Without this, two empty lists would compare equal and the test would prove nothing.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(m_checker->guesses(word), expected);
    }

    void learnedWordIsCorrectAndStoredInOurOwnFile_data()
    {
        QTest::addColumn<QString>("learned");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("correct");
        QTest::newRow("as learned")
            << QStringLiteral("quorvane") << QStringLiteral("quorvane") << true;
        QTest::newRow("capital first letter")
            << QStringLiteral("quorvane") << QStringLiteral("Quorvane") << true;
        QTest::newRow("all capitals")
            << QStringLiteral("Quorvane") << QStringLiteral("QUORVANE") << true;
        // Capitals in a learned word are binding: Quorvane also allows QUORVANE but not quorvane.
        // A word learned in small letters allows a capital first letter or all capitals, but no
        // other mix.
        QTest::newRow("lower case of a capitalized word")
            << QStringLiteral("Quorvane") << QStringLiteral("quorvane") << false;
        QTest::newRow("odd capitals")
            << QStringLiteral("quorvane") << QStringLiteral("qUorvane") << false;
    }

    void learnedWordIsCorrectAndStoredInOurOwnFile()
    {
        QFETCH(QString, learned);
        QFETCH(QString, written);
        QFETCH(bool, correct);
        // The written form must be wrong beforehand, or the dictionary itself could make the later
        // check pass.
        QVERIFY(!m_checker->isCorrect(written));
        QSignalSpy accepted(m_checker.get(), &SpellChecker::wordAccepted);
        QVERIFY(m_checker->learnWord(learned));
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(m_checker->isCorrect(written), correct);

        QFile file(m_checker->personalWordList().path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds the spelling that was learned, not the one being checked, as a single
        // UTF-8 line. An exact comparison works because the list was new for this row.
        QCOMPARE(file.readAll(), learned.toUtf8() + '\n');

        // Enchant's own personal dictionary, which other programs share, is neither read nor
        // written: Enchant looks for it in a folder of the tests' own.
        const QString enchantFolder = QString::fromUtf8(g_get_user_config_dir());
        QCOMPARE(enchantFolder,
                 QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        // A missing file and an empty one both pass: what matters is that no word has been put
        // there.
        QVERIFY(!QFile::exists(enchantFolder + QStringLiteral("/enchant/en_US.dic")) ||
                !QFile(enchantFolder + QStringLiteral("/enchant/en_US.dic")).size());

        QVERIFY(m_checker->unlearnWord(learned));
        QVERIFY(!m_checker->isCorrect(written));
    }

    void personalWordListLivesInTheDataFolder()
    {
        // The slash is part of the prefix so that a sibling folder whose name merely begins the
        // same way does not pass.
        QVERIFY(PersonalWordList::defaultPath().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QLatin1Char('/')));
    }

    void learnedWordThatCannotBeStoredStillCounts()
    {
        // The folder of the list is a file: nothing can be written there.
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_checker->setPersonalWordListPath(blocker + QStringLiteral("/words.txt"));
        // The expected warning has to be announced before the call that causes it. The test also
        // fails if the warning never comes.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("Could not store the learned word")));
        // The result reports whether the word was stored, not whether it was accepted: false here,
        // yet the word counts as correct in this checker.
        QVERIFY(!m_checker->learnWord(QStringLiteral("zorblax")));
        QVERIFY(m_checker->isCorrect(QStringLiteral("zorblax")));
        QVERIFY(m_checker->hasLearnedWord(QStringLiteral("zorblax")));
    }

    void wordListKeepsLinesItDidNotWrite()
    {
        const QString path = m_dir.filePath(QStringLiteral("shared-words.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A Latin-1 line from another program, and no line break at the end.
        file.write("caf\xe9\r\nfirst");
        // Closing writes out the buffered bytes, so the list below reads the complete file.
        file.close();
        PersonalWordList list(path);
        QVERIFY(list.contains(QStringLiteral("first")));
        QVERIFY(list.add(QStringLiteral("second")));
        QVERIFY(list.remove(QStringLiteral("first")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The byte e9 on its own is not valid UTF-8, so decoding and rewriting the whole file
        // would damage that line; it must stay byte for byte, with its CR LF. The old last line
        // had no line break, so add() has to supply one, or the file would read "firstsecond" and
        // removing "first" would go wrong.
        QCOMPARE(file.readAll(), QByteArray("caf\xe9\r\nsecond\n"));
    }

    void wordListRefusesWhatIsNotAWord_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
        // The file keeps one word per line, so a word with a line break in it would come back as
        // two.
        QTest::newRow("two lines") << QStringLiteral("one\ntwo");
    }

    void wordListRefusesWhatIsNotAWord()
    {
        QFETCH(QString, word);
        const QString path = m_dir.filePath(QStringLiteral("refusing.txt"));
        PersonalWordList list(path);
        QString error;
        QVERIFY(!list.add(word, &error));
        QVERIFY(!error.isEmpty());
        // All rows share this path, which works only because a refused word must not even create
        // the file.
        QVERIFY(!QFile::exists(path));
    }

    void ignoredWordsBelongToOneDocument()
    {
        const int one = m_checker->uniqueSpellDocumentTag();
        const int two = m_checker->uniqueSpellDocumentTag();
        QVERIFY(one != two);
        m_checker->ignoreWord(QStringLiteral("blorf"), one);
        QVERIFY(m_checker->isCorrect(QStringLiteral("blorf"), one));
        QVERIFY(!m_checker->isCorrect(QStringLiteral("blorf"), two));
        // Closing a document drops the words ignored under its tag, so the same tag no longer
        // accepts the word.
        m_checker->closeSpellDocument(one);
        QVERIFY(!m_checker->isCorrect(QStringLiteral("blorf"), one));
    }

    void missingDictionaryIsAStateNotACrash()
    {
        // The dots in the pattern stand for whatever quotation mark the message puts around the
        // language.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no dictionary for .xx_XX.")));
        QSignalSpy changed(m_checker.get(), &SpellChecker::wordsChanged);
        m_checker->setLanguage(QStringLiteral("xx_XX"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m_checker->hasDictionary());
        QVERIFY(m_checker->language().isEmpty());
        QVERIFY(m_checker->unavailableReason().contains(QStringLiteral("xx_XX")));
        const QString text = QStringLiteral("sentense mistakke");
        // Without a dictionary nothing counts as misspelled, so a text is left unmarked instead of
        // being marked from end to end. Learning a word still works, since the personal list does
        // not depend on the dictionary.
        QVERIFY(m_checker->misspelledWords(text, CharRange{0, text.size()}).isEmpty());
        QVERIFY(m_checker->guesses(QStringLiteral("teh")).isEmpty());
        QVERIFY(!m_checker->nextMisspelledWord(text, 0));
        QVERIFY(m_checker->learnWord(QStringLiteral("mistakke")));

        // The failed state must not stick: another language change has to bring a dictionary back
        // and clear the reason.
        m_checker->setLanguage(QString());
        QVERIFY(m_checker->hasDictionary());
        QVERIFY(m_checker->unavailableReason().isEmpty());
    }

    void repeatedWordsAreLookedUpOnce()
    {
        const QString text = QStringLiteral("fill stroke fill stroke fill stroke");
        m_checker->misspelledWords(text, CharRange{0, text.size()});
        // Six words, but only two different ones, so the dictionary is asked twice. The count
        // starts from zero because init() made a new checker.
        QCOMPARE(m_checker->dictionaryLookups(), 2);
    }

    // ---- Words --------------------------------------------------------------------------------

    void checkableWordAt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside") << QStringLiteral("one two") << 5 << QStringLiteral("two");
        // Index 3 is the blank right after "one". A position at the end of a word still belongs to
        // it, as when the cursor stands behind the last letter.
        QTest::newRow("just after") << QStringLiteral("one two") << 3 << QStringLiteral("one");
        // Index 4 is both the end of "view" and the start of "Box"; the part that starts there
        // wins.
        QTest::newRow("camel case seam") << QStringLiteral("viewBox") << 4 << QStringLiteral("Box");
        // Index 4 lies between the two blanks: "one" ends at 3 and "two" starts at 5, so neither
        // touches it.
        QTest::newRow("blank") << QStringLiteral("one  two") << 4 << QString();
        QTest::newRow("identifier") << QStringLiteral("x_y1") << 1 << QString();
        QTest::newRow("past the end") << QStringLiteral("one") << 9 << QString();
    }

    void checkableWordAt()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(QString, expected);
        const std::optional<CharRange> found = spelling::checkableWordAt(text, index);
        // No result becomes an empty string, so rows that expect an empty string mean that no word
        // is found.
        QCOMPARE(found ? text.mid(found->location, found->length) : QString(), expected);
    }

    // ---- What is checked ----------------------------------------------------------------------

    void rangeSetFollowsEdits_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<QList<CharRange>>("expected");
        // The set holds [10, 20) and [30, 40).
        QTest::newRow("insertion before moves both")
            << 0 << 0 << 5 << QList<CharRange>{{15, 10}, {35, 10}};
        // Inserted text does not join the set. [10, 20) is cut at 15, its second half moves by 3
        // to [18, 23), and the later range moves to [33, 43).
        QTest::newRow("insertion inside splits")
            << 15 << 0 << 3 << QList<CharRange>{{10, 5}, {18, 5}, {33, 10}};
        // Removing [15, 35) leaves [10, 15) and [35, 40). The latter moves back by 20 to [15, 20),
        // touches the former and joins it.
        QTest::newRow("deletion across both joins what is left")
            << 15 << 20 << 0 << QList<CharRange>{{10, 10}};
        // The first range vanishes with its text, and the two new characters are not added. The
        // second range moves by 2 - 10 = -8, from 30 to 22.
        QTest::newRow("replacement of a whole range")
            << 10 << 10 << 2 << QList<CharRange>{{22, 10}};
        QTest::newRow("insertion after changes nothing")
            << 50 << 0 << 4 << QList<CharRange>{{10, 10}, {30, 10}};
    }

    void rangeSetFollowsEdits()
    {
        QFETCH(int, at);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        QFETCH(QList<CharRange>, expected);
        RangeSet set;
        // Added back to front on purpose: the set has to return its ranges in ascending order
        // whatever the order of the calls.
        set.add({30, 10});
        set.add({10, 10});
        set.applyEdit(at, removed, inserted);
        QCOMPARE(rangesOf(set), expected);
    }

    void rangeSetAddsSubtractsAndTakes()
    {
        RangeSet set;
        set.add({0, 10});
        set.add({10, 5}); // touching ranges join
        QCOMPARE(rangesOf(set), (QList<CharRange>{{0, 15}}));
        set.subtract({4, 2});
        QCOMPARE(rangesOf(set), (QList<CharRange>{{0, 4}, {6, 9}}));
        // Of [2, 12) just the hole [4, 6) made by the subtraction is not covered.
        QCOMPARE(set.uncovered({2, 10}), (QList<CharRange>{{4, 2}}));
        QVERIFY(set.contains({6, 9}));
        // [3, 7) starts and ends in covered text but crosses the hole, and a range counts as
        // contained only if all of it is covered.
        QVERIFY(!set.contains({3, 4}));
        // Takes at most three characters from the front and removes them from the set. What is
        // left is [3, 4) and [6, 15), 1 + 9 = 10 characters.
        QCOMPARE(set.takeFirst(3), std::optional<CharRange>(CharRange{0, 3}));
        QCOMPARE(set.totalLength(), 10);
    }
};

QTEST_MAIN(TestSpellChecker)
#include "tst_spellchecker.moc"
