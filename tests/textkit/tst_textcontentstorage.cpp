#include "tests/textkit/CopyThreadGate.h"
#include "TextKitFixture.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

using namespace textkit;

namespace {

/// Paragraph ranges found by scanning the whole text: the reference for the local index.
QList<TextRange> scanParagraphs(const QString &s)
{
    QList<TextRange> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
            continue;
        if (c == u'\n' || c == u'\r' || c == QChar(0x2029)) {
            out.append(TextRange::fromOffsets(start, i + 1));
            start = i + 1;
        }
    }
    if (start < s.size())
        out.append(TextRange::fromOffsets(start, s.size()));
    return out;
}

QList<TextRange> indexedParagraphs(const TextContentStorage &s)
{
    QList<TextRange> out;
    for (qsizetype i = 0; i < s.paragraphCount(); ++i)
        out.append(s.paragraphRange(i));
    return out;
}

/// Keeps every thread of the global pool busy until released, so that work started meanwhile
/// waits in its queue.
class PoolHold
{
public:
    PoolHold()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool->start([this] {
                m_started.release();
                m_go.acquire();
            });
        m_started.acquire(m_threads);
    }
    ~PoolHold() { release(); }
    void release() { m_go.release(std::exchange(m_threads, 0)); }

private:
    int m_threads = 0;
    QSemaphore m_started;
    QSemaphore m_go;
};

/// An element that is not attributed text.
class OpaqueElement : public TextElement
{
};

} // namespace

class TestTextContentStorage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void paragraphs_data();
    void paragraphs();
    void editsKeepTheIndexInStep_data();
    void editsKeepTheIndexInStep();
    void randomEditsKeepTheIndexInStep();
    void terminatorsAnywhereInALongLine_data();
    void terminatorsAnywhereInALongLine();
    void paragraphContentRangeExcludesTheTerminator();
    void textElementsOverRange();
    void enumerateElementsBackwardsFromTheEnd();
    void replaceContentsJoinsParagraphsAsOneEdit();
    void replaceContentsRefusesElementsThatAreNotText();
    void replaceContentsRefusesARangeOutsideTheDocument();
    void transactionsNest();
    void attributeEditsKeepParagraphs();
    void editReportsTouchedParagraphs();
    void aLayoutManagerMovesToTheStorageItJoins();
    void aLongTextTakenWholeIsEditedApartFromItsGiver_data();
    void aLongTextTakenWholeIsEditedApartFromItsGiver();
    void theCopyOfALongTextKeepsToWhatItWasGiven_data();
    void theCopyOfALongTextKeepsToWhatItWasGiven();
    void theFinishedCopyIsTakenInAndTheGiversTextLetGo();
    void anEditDoesNotWaitForAPieceAThreadTookAndNeverWrites();
    void anEditGoesOnWithoutTheCopyWhenAThreadStopsInTheMiddleOfAChunk();
};

void TestTextContentStorage::paragraphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("empty document") << QString() << 0;
    QTest::newRow("one line") << QStringLiteral("abc") << 1;
    QTest::newRow("ab LF cd") << QStringLiteral("ab\ncd") << 2;
    QTest::newRow("CR LF is one terminator") << QStringLiteral("ab\r\ncd\r\n") << 2;
    QTest::newRow("lone CR") << QStringLiteral("a\rb") << 2;
    QTest::newRow("LF CR is two terminators") << QStringLiteral("a\n\rb") << 3;
    QTest::newRow("paragraph separator")
        << QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b") << 2;
    QTest::newRow("final line break adds no paragraph") << QStringLiteral("abc\n") << 1;
    QTest::newRow("only a line break") << QStringLiteral("\n") << 1;
    QTest::newRow("empty lines") << QStringLiteral("\n\n\n") << 3;
}

void TestTextContentStorage::paragraphs()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    TextKitFixture f(text);
    QCOMPARE(f.storage->paragraphCount(), count);
    QCOMPARE(indexedParagraphs(*f.storage), scanParagraphs(text));
}

void TestTextContentStorage::editsKeepTheIndexInStep_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::newRow("LF after CR joins into CR LF")
        << QStringLiteral("a\rb") << 2 << 0 << QStringLiteral("\n");
    QTest::newRow("text between CR and LF splits them")
        << QStringLiteral("a\r\nb") << 2 << 0 << QStringLiteral("x");
    QTest::newRow("delete the CR of CR LF") << QStringLiteral("a\r\nb") << 1 << 1 << QString();
    QTest::newRow("delete the LF of CR LF") << QStringLiteral("a\r\nb") << 2 << 1 << QString();
    QTest::newRow("CR before LF") << QStringLiteral("a\nb") << 1 << 0 << QStringLiteral("\r");
    QTest::newRow("join two lines") << QStringLiteral("ab\ncd\nef") << 2 << 1 << QString();
    QTest::newRow("split a line") << QStringLiteral("abcd") << 2 << 0 << QStringLiteral("\n\n");
    QTest::newRow("replace across lines")
        << QStringLiteral("ab\ncd\nef\ngh") << 1 << 6 << QStringLiteral("X\r\nY");
    QTest::newRow("delete everything") << QStringLiteral("a\nb\n") << 0 << 4 << QString();
    QTest::newRow("insert into empty") << QString() << 0 << 0 << QStringLiteral("x\ny\n");
    QTest::newRow("remove final line break") << QStringLiteral("ab\n") << 2 << 1 << QString();
    QTest::newRow("add final line break")
        << QStringLiteral("ab") << 2 << 0 << QStringLiteral("\r\n");
    QTest::newRow("long insert ending in CR before a LF")
        << QStringLiteral("ab\ncd") << 2 << 0
        << QString(40, QLatin1Char('y')) + QStringLiteral("\n") + QString(20, QLatin1Char('z')) +
               QStringLiteral("\r");
    QTest::newRow("long insert after a CR starting with LF")
        << QStringLiteral("ab\rcd") << 3 << 0
        << QStringLiteral("\n") + QString(40, QLatin1Char('y')) + QChar(0x2029) +
               QString(9, QLatin1Char('z'));
}

void TestTextContentStorage::editsKeepTheIndexInStep()
{
    QFETCH(QString, text);
    QFETCH(int, location);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    TextKitFixture f(text);
    QVERIFY(f.storage->textStorage().replaceCharacters({location, removed}, inserted));
    QString expected = text;
    expected.replace(location, removed, inserted);
    QCOMPARE(f.storage->string(), expected);
    QCOMPARE(indexedParagraphs(*f.storage), scanParagraphs(expected));
    QCOMPARE(f.manager->fragmentCount(), f.storage->paragraphCount());
}

void TestTextContentStorage::randomEditsKeepTheIndexInStep()
{
    QRandomGenerator rng(20261212);
    const QString alphabet = QStringLiteral("ab \r\n\r\nxy") + QChar(0x2029);
    TextKitFixture f(QStringLiteral("start\r\nof the\ntext"));
    QString model = f.storage->string();
    for (int step = 0; step < 2000; ++step) {
        const qsizetype at = rng.bounded(int(model.size() + 1));
        const qsizetype removed = rng.bounded(int(std::min<qsizetype>(4, model.size() - at) + 1));
        QString insert;
        const int n = rng.bounded(4);
        for (int k = 0; k < n; ++k)
            insert.append(alphabet[rng.bounded(int(alphabet.size()))]);
        QVERIFY(f.storage->textStorage().replaceCharacters({at, removed}, insert));
        model.replace(at, removed, insert);
        if (indexedParagraphs(*f.storage) != scanParagraphs(model)) {
            qWarning() << "step" << step << "text" << model;
            QCOMPARE(indexedParagraphs(*f.storage), scanParagraphs(model));
        }
        QCOMPARE(f.manager->fragmentCount(), f.storage->paragraphCount());
        // Every offset maps to the paragraph that holds it (the end of the text to the last).
        const QList<TextRange> expected = scanParagraphs(model);
        for (qsizetype i = 0, p = 0; i <= model.size() && !expected.isEmpty(); ++i) {
            while (p + 1 < expected.size() && i >= expected[p].endLocation.offset)
                ++p;
            QCOMPARE(f.storage->paragraphIndex(i), p);
        }
    }
}

void TestTextContentStorage::terminatorsAnywhereInALongLine_data()
{
    QTest::addColumn<QString>("terminator");
    QTest::newRow("LF") << QStringLiteral("\n");
    QTest::newRow("lone CR") << QStringLiteral("\r");
    QTest::newRow("CR LF") << QStringLiteral("\r\n");
    QTest::newRow("LF CR") << QStringLiteral("\n\r");
    QTest::newRow("paragraph separator") << QString(QChar(0x2029));
}

void TestTextContentStorage::terminatorsAnywhereInALongLine()
{
    // Long runs are searched several characters at a time: a terminator must be found at every
    // position of such a run, and a CR LF split across two runs must stay one terminator.
    QFETCH(QString, terminator);
    const QString line(70, QLatin1Char('x'));
    for (qsizetype at = 0; at <= 40; ++at) {
        QString text = line;
        text.insert(at, terminator);
        {
            TextKitFixture loaded(text);
            QCOMPARE(indexedParagraphs(*loaded.storage), scanParagraphs(text));
        }
        // The same text typed into a document that already has lines before and after it.
        TextKitFixture edited(QStringLiteral("ab\ncd\r\nef"));
        QVERIFY(edited.storage->textStorage().replaceCharacters({4, 1}, text));
        QString expected = QStringLiteral("ab\ncd\r\nef");
        expected.replace(4, 1, text);
        QCOMPARE(indexedParagraphs(*edited.storage), scanParagraphs(expected));
        // The terminator alone, typed into a long line.
        TextKitFixture typed(line);
        QVERIFY(typed.storage->textStorage().replaceCharacters({at, 0}, terminator));
        QCOMPARE(indexedParagraphs(*typed.storage), scanParagraphs(text));
        QCOMPARE(typed.manager->fragmentCount(), typed.storage->paragraphCount());
    }
}

void TestTextContentStorage::paragraphContentRangeExcludesTheTerminator()
{
    TextKitFixture f(QStringLiteral("ab\r\ncd"));
    QCOMPARE(f.storage->paragraphContentRange(0), TextRange::fromOffsets(0, 2));
    QCOMPARE(f.storage->paragraphRange(0), TextRange::fromOffsets(0, 4));
    const auto p = f.storage->paragraph(0);
    QCOMPARE(p->attributedString().string(), QStringLiteral("ab\r\n"));
    QCOMPARE(p->paragraphSeparatorRange(), TextRange::fromOffsets(2, 4));
    QCOMPARE(f.storage->paragraphContentRange(1), TextRange::fromOffsets(4, 6));
}

void TestTextContentStorage::textElementsOverRange()
{
    TextKitFixture f(QStringLiteral("aa\nbb\ncc\ndd"));
    const auto elements = f.storage->textElements(TextRange::fromOffsets(4, 7));
    QCOMPARE(elements.size(), 2);
    QCOMPARE(elements[0]->elementRange(), TextRange::fromOffsets(3, 6));
    QCOMPARE(elements[1]->elementRange(), TextRange::fromOffsets(6, 9));
    // A range ending at a paragraph's start does not reach into it.
    QCOMPARE(f.storage->textElements(TextRange::fromOffsets(0, 3)).size(), 1);
}

void TestTextContentStorage::enumerateElementsBackwardsFromTheEnd()
{
    TextKitFixture f(QStringLiteral("aa\nbb\ncc"));
    QStringList seen;
    f.storage->enumerateTextElements(std::nullopt, EnumerationOption::Reverse, [&](const auto &p) {
        seen.append(p->attributedString().string());
        return seen.size() < 2;
    });
    QCOMPARE(seen, (QStringList{QStringLiteral("cc"), QStringLiteral("bb\n")}));
}

void TestTextContentStorage::replaceContentsJoinsParagraphsAsOneEdit()
{
    TextKitFixture f(QStringLiteral("hello world"));
    int edits = 0;
    QObject::connect(f.storage.get(), &TextContentStorage::textEdited,
                     [&](const TextEdit &) { ++edits; });
    QList<TextElementPtr> elements{
        std::make_shared<TextParagraph>(AttributedString(QStringLiteral("one\n"))),
        std::make_shared<TextParagraph>(AttributedString(QStringLiteral("two")))};
    QVERIFY(f.storage->replaceContents(TextRange::fromOffsets(6, 11), elements));
    QCOMPARE(f.storage->string(), QStringLiteral("hello one\ntwo"));
    QCOMPARE(edits, 1);
}

void TestTextContentStorage::replaceContentsRefusesElementsThatAreNotText()
{
    TextKitFixture f(QStringLiteral("keep me"));
    QList<TextElementPtr> elements{
        std::make_shared<TextParagraph>(AttributedString(QStringLiteral("x"))),
        std::make_shared<OpaqueElement>()};
    QVERIFY(!f.storage->replaceContents(TextRange::fromOffsets(0, 4), elements));
    QCOMPARE(f.storage->string(), QStringLiteral("keep me"));
}

void TestTextContentStorage::replaceContentsRefusesARangeOutsideTheDocument()
{
    TextKitFixture f(QStringLiteral("abc"));
    QVERIFY(!f.storage->replaceContents(TextRange::fromOffsets(2, 9), std::nullopt));
    QCOMPARE(f.storage->string(), QStringLiteral("abc"));
    QVERIFY(!f.storage->textStorage().replaceCharacters({4, 0}, QStringLiteral("x")));
    QVERIFY(f.storage->replaceContents(TextRange::fromOffsets(1, 3), std::nullopt));
    QCOMPARE(f.storage->string(), QStringLiteral("a"));
}

void TestTextContentStorage::transactionsNest()
{
    TextKitFixture f;
    QVERIFY(!f.storage->hasEditingTransaction());
    f.storage->performEditingTransaction([&] {
        QVERIFY(f.storage->hasEditingTransaction());
        f.storage->performEditingTransaction([&] { QVERIFY(f.storage->hasEditingTransaction()); });
        QVERIFY(f.storage->hasEditingTransaction());
        f.storage->textStorage().replaceCharacters({0, 0}, QStringLiteral("x"));
    });
    QVERIFY(!f.storage->hasEditingTransaction());
    QCOMPARE(f.storage->string(), QStringLiteral("x"));
}

void TestTextContentStorage::attributeEditsKeepParagraphs()
{
    TextKitFixture f(QStringLiteral("ab\ncd"));
    std::optional<TextEdit> last;
    QObject::connect(f.storage.get(), &TextContentStorage::textEdited,
                     [&](const TextEdit &e) { last = e; });
    QVERIFY(f.storage->textStorage().addAttribute({1, 3}, Attr::ForegroundColor, QColor(Qt::red)));
    QVERIFY(last);
    QVERIFY(last->attributesOnly);
    QCOMPARE(last->firstParagraph, 0);
    QCOMPARE(last->oldParagraphCount, 2);
    QCOMPARE(f.storage->paragraphCount(), 2);
    QCOMPARE(f.storage->textStorage().attribute(Attr::ForegroundColor, 3).value<QColor>(),
             QColor(Qt::red));
    QVERIFY(!f.storage->textStorage().attribute(Attr::ForegroundColor, 0).isValid());
}

void TestTextContentStorage::editReportsTouchedParagraphs()
{
    TextKitFixture f(QStringLiteral("aa\nbb\ncc\ndd"));
    std::optional<TextEdit> last;
    QObject::connect(f.storage.get(), &TextContentStorage::textEdited,
                     [&](const TextEdit &e) { last = e; });
    f.storage->textStorage().replaceCharacters({7, 0}, QStringLiteral("\n"));
    QVERIFY(last);
    QCOMPARE(last->firstParagraph, 2);
    QCOMPARE(last->oldParagraphCount, 1);
    QCOMPARE(last->newParagraphCount, 2);
}

QTEST_MAIN(TestTextContentStorage)
void TestTextContentStorage::aLayoutManagerMovesToTheStorageItJoins()
{
    // The manager leaves the storage it had: that storage no longer lists it, and neither
    // removing it there nor destroying that storage takes it from the new one.
    TextKitFixture f(QStringLiteral("old text"));
    auto fresh = std::make_unique<TextContentStorage>();
    fresh->textStorage().replaceCharacters({0, 0}, QStringLiteral("one\ntwo\nthree"));
    fresh->addTextLayoutManager(f.manager.get());
    QCOMPARE(f.manager->textContentManager(), fresh.get());
    QVERIFY(f.storage->textLayoutManagers().isEmpty());
    QCOMPARE(f.storage->primaryTextLayoutManager(), nullptr);
    QCOMPARE(fresh->primaryTextLayoutManager(), f.manager.get());

    f.storage->removeTextLayoutManager(f.manager.get());
    f.storage.reset();
    QCOMPARE(f.manager->textContentManager(), fresh.get());
    fresh->textStorage().replaceCharacters({0, 0}, QStringLiteral("zero\n"));
    QCOMPARE(f.manager->fragmentCount(), 4);
    QVERIFY(f.manager->textLayoutFragment(TextLocation(6)));

    // The manager going first leaves nothing behind in the storage it laid out.
    f.manager.reset();
    QVERIFY(fresh->textLayoutManagers().isEmpty());
    fresh->textStorage().replaceCharacters({0, 0}, QStringLiteral("x"));
}

void TestTextContentStorage::aLongTextTakenWholeIsEditedApartFromItsGiver_data()
{
    QTest::addColumn<QString>("steps");
    // Steps: "i" inserts at the middle through an attributed string, "s" through a plain string,
    // "a" colours a range, "w" takes another whole text, "d" deletes the first character.
    QTest::newRow("typed at once") << QStringLiteral("i");
    QTest::newRow("typed twice") << QStringLiteral("ii");
    QTest::newRow("plain string edit") << QStringLiteral("s");
    QTest::newRow("coloured, then typed") << QStringLiteral("ai");
    QTest::newRow("another whole text, then typed") << QStringLiteral("wi");
    QTest::newRow("two whole texts in a row") << QStringLiteral("ww");
    QTest::newRow("deleted at the start") << QStringLiteral("d");
}

void TestTextContentStorage::aLongTextTakenWholeIsEditedApartFromItsGiver()
{
    QFETCH(QString, steps);
    // Long enough that the storage prepares a buffer of its own for it.
    QString given;
    for (int i = 0; i < 40000; ++i)
        given += QStringLiteral("<p d=\"%1\"/>").arg(i);
    const QString original = given;
    QString expected = given;
    TextKitFixture f;
    TextStorage &storage = f.storage->textStorage();
    storage.replaceCharacters({0, 0}, AttributedString(given));
    QList<CharRange> coloured;
    qsizetype wholeTexts = 0;
    for (const QChar step : steps) {
        const qsizetype middle = expected.size() / 2;
        switch (step.unicode()) {
        case u'i':
            QVERIFY(storage.replaceCharacters({middle, 0}, AttributedString(QStringLiteral("x"))));
            expected.insert(middle, u'x');
            break;
        case u's':
            QVERIFY(storage.replaceCharacters({middle, 3}, QStringLiteral("yz")));
            expected.replace(middle, 3, QStringLiteral("yz"));
            break;
        case u'a':
            QVERIFY(storage.addAttribute({10, 5}, Attr::ForegroundColor, QColor(Qt::red)));
            coloured.append({10, 5});
            break;
        case u'w': {
            const QString next = given + QString::number(++wholeTexts);
            QVERIFY(storage.replaceCharacters({0, storage.length()}, AttributedString(next)));
            expected = next;
            coloured.clear();
            break;
        }
        case u'd':
            QVERIFY(storage.replaceCharacters({0, 1}, QString()));
            expected.remove(0, 1);
            break;
        }
        QCOMPARE(storage.string(), expected);
    }
    // The giver's characters never change, whatever the storage does with its own.
    QCOMPARE(given, original);
    for (const CharRange &range : std::as_const(coloured)) {
        CharRange effective;
        QCOMPARE(
            storage.attribute(Attr::ForegroundColor, range.location, &effective).value<QColor>(),
            QColor(Qt::red));
        QCOMPARE(effective, range);
    }
    QCOMPARE(indexedParagraphs(*f.storage), scanParagraphs(expected));
}

void TestTextContentStorage::theCopyOfALongTextKeepsToWhatItWasGiven_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("poolBusy");
    // Steps: "w" takes another whole text, "i" types at the middle, "a" colours the start,
    // "d" destroys the storage. A busy pool starts the copy only after every step; a free one
    // runs it while the steps happen.
    for (const bool busy : {true, false}) {
        const char *pool = busy ? ", pool busy" : ", pool free";
        auto row = [&](const char *name, const char *steps) {
            QTest::addRow("%s%s", name, pool) << QString::fromLatin1(steps) << busy;
        };
        row("destroyed at once", "d");
        row("typed while copying", "i");
        row("typed twice while copying", "ii");
        row("coloured, then typed", "ai");
        row("replaced again", "w");
        row("replaced again, then typed", "wi");
        row("replaced three times, then destroyed", "wwwd");
        row("typed, then destroyed", "id");
        row("replaced again, then destroyed", "wd");
    }
}

void TestTextContentStorage::theCopyOfALongTextKeepsToWhatItWasGiven()
{
    QFETCH(QString, steps);
    QFETCH(bool, poolBusy);
    // Sixteen megabytes: the copy runs in many pieces, long enough to be under way at each step.
    QString given(8 * 1024 * 1024, u'a');
    for (qsizetype i = 0; i < given.size(); i += 997)
        given[i] = QLatin1Char(i % 3 ? '\n' : 'b');
    // A copy of its own, so that only the storage shares the giver's characters.
    const QString original(given.constData(), given.size());
    QString expected;
    std::optional<PoolHold> hold;
    if (poolBusy)
        hold.emplace();
    auto f = std::make_unique<TextKitFixture>();
    TextStorage *storage = &f->storage->textStorage();
    QVERIFY(storage->replaceCharacters({0, 0}, AttributedString(given)));
    expected = original;
    int wholeTexts = 0;
    for (const QChar step : steps) {
        switch (step.unicode()) {
        case u'w': {
            const QString next = given.left(given.size() - ++wholeTexts);
            QVERIFY(storage->replaceCharacters({0, storage->length()}, AttributedString(next)));
            expected = next;
            break;
        }
        case u'i': {
            const qsizetype middle = expected.size() / 2;
            QVERIFY(storage->replaceCharacters({middle, 0}, QStringLiteral("xy")));
            expected.insert(middle, QStringLiteral("xy"));
            break;
        }
        case u'a':
            QVERIFY(storage->addAttribute({0, 4}, Attr::ForegroundColor, QColor(Qt::red)));
            break;
        case u'd':
            // The storage goes first, with the copy of its text still under way or queued.
            f->storage.reset();
            f.reset();
            storage = nullptr;
            break;
        }
        if (storage)
            QCOMPARE(storage->string(), expected);
    }
    // The copy still wanted is the one of the text the storage holds now, unless an edit
    // already finished it.
    const qsizetype lastWhole = std::max(steps.lastIndexOf(u'w'), qsizetype(-1));
    const bool stillCopying = storage && !steps.mid(lastWhole + 1).contains(u'i');
    const bool giverReplaced = !storage || steps.contains(u'w');
    if (poolBusy && giverReplaced) {
        // The copy of the giver's text stopped before its first piece, and let go of the
        // characters at once rather than when the pool gets to it.
        QVERIFY(given.isDetached());
    }
    const TextStorage::OwnCopyCounters beforeRelease = TextStorage::ownCopyCounters();
    hold.reset();
    // Whatever copying was left runs now, or has already run, on a text that may be gone.
    QThreadPool::globalInstance()->waitForDone();
    const TextStorage::OwnCopyCounters afterRelease = TextStorage::ownCopyCounters();
    if (poolBusy) {
        // Only the copy still wanted is written once the pool is free.
        if (stillCopying)
            QVERIFY(afterRelease.copiedChunks > beforeRelease.copiedChunks);
        else
            QCOMPARE(afterRelease.copiedChunks, beforeRelease.copiedChunks);
    }
    if (storage && stillCopying) {
        // It is taken in once done, without waiting for an edit.
        QTRY_COMPARE(TextStorage::ownCopyCounters().takenIn, beforeRelease.takenIn + 1);
    }
    QCOMPARE(given, original);
    if (storage) {
        QCOMPARE(storage->string(), expected);
        QVERIFY(storage->replaceCharacters({1, 0}, QStringLiteral("z")));
        expected.insert(1, u'z');
        QCOMPARE(storage->string(), expected);
        QCOMPARE(indexedParagraphs(*f->storage), scanParagraphs(expected));
    }
}

void TestTextContentStorage::theFinishedCopyIsTakenInAndTheGiversTextLetGo()
{
    QString given(3 * 1024 * 1024, u'x');
    for (qsizetype i = 0; i < given.size(); i += 811)
        given[i] = u'\n';
    const QString original(given.constData(), given.size());
    const TextStorage::OwnCopyCounters before = TextStorage::ownCopyCounters();
    TextKitFixture f;
    TextStorage &storage = f.storage->textStorage();
    QVERIFY(storage.replaceCharacters({0, 0}, AttributedString(given)));
    // The storage shares the giver's characters until its own copy is done...
    QCOMPARE(storage.string().constData(), given.constData());
    // ...and then holds its copy alone: the giver's characters are the giver's only, with no
    // edit needed.
    QTRY_VERIFY(given.isDetached());
    const TextStorage::OwnCopyCounters done = TextStorage::ownCopyCounters();
    QCOMPARE(done.takenIn, before.takenIn + 1);
    QVERIFY(done.copiedChunks > before.copiedChunks);
    QVERIFY(storage.string().constData() != given.constData());
    QCOMPARE(storage.string(), original);
    // The copy has room: typing grows it in place, with nothing copied again.
    const QChar *const data = storage.string().constData();
    QVERIFY(storage.string().capacity() > storage.length());
    QVERIFY(storage.replaceCharacters({storage.length() / 2, 0}, QStringLiteral("ab")));
    QCOMPARE(storage.string().constData(), data);
    QCOMPARE(TextStorage::ownCopyCounters().copiedChunks, done.copiedChunks);
    QString expected = original;
    expected.insert(expected.size() / 2, QStringLiteral("ab"));
    QCOMPARE(storage.string(), expected);
    QCOMPARE(indexedParagraphs(*f.storage), scanParagraphs(expected));
}

void TestTextContentStorage::anEditDoesNotWaitForAPieceAThreadTookAndNeverWrites()
{
    // Threads of the pool take pieces of the copy and are then given no time, as on a machine
    // whose cores are all busy. The edit copies those pieces itself and takes the copy in: it
    // neither waits for the threads nor gives up the copy made so far.
    QString given(2 * 1024 * 1024, u'q');
    for (qsizetype i = 0; i < given.size(); i += 1009)
        given[i] = u'\n';
    const QString original(given.constData(), given.size());
    CopyThreadGate &gate = CopyThreadGate::instance();
    gate.close();
    TextStorage::setOwnCopyPieceHook(&CopyThreadGate::hold);
    // Whatever the checks find, the threads are let go at the end.
    const auto letGo = qScopeGuard([&gate] {
        TextStorage::setOwnCopyPieceHook(nullptr);
        gate.open();
    });
    const TextStorage::OwnCopyCounters before = TextStorage::ownCopyCounters();
    {
        TextKitFixture f;
        TextStorage &storage = f.storage->textStorage();
        QVERIFY(storage.replaceCharacters({0, 0}, AttributedString(given)));
        QVERIFY(gate.waitForOne());
        QVERIFY(storage.replaceCharacters({5, 0}, QStringLiteral("xyz")));
        QString expected = original;
        expected.insert(5, QStringLiteral("xyz"));
        QCOMPARE(storage.string(), expected);
        const TextStorage::OwnCopyCounters edited = TextStorage::ownCopyCounters();
        QCOMPARE(edited.dropped, before.dropped);
        QCOMPARE(edited.takenIn, before.takenIn + 1);
        // The giver's characters are the giver's alone again.
        QVERIFY(given.isDetached());
        // The threads go on, and find nothing left to copy.
        TextStorage::setOwnCopyPieceHook(nullptr);
        gate.open();
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(TextStorage::ownCopyCounters().copiedChunks, edited.copiedChunks);
        QCOMPARE(storage.string(), expected);
        QVERIFY(storage.replaceCharacters({0, 1}, QString()));
        expected.remove(0, 1);
        QCOMPARE(storage.string(), expected);
        QCOMPARE(indexedParagraphs(*f.storage), scanParagraphs(expected));
    }
    QCOMPARE(given, original);
}

void TestTextContentStorage::anEditGoesOnWithoutTheCopyWhenAThreadStopsInTheMiddleOfAChunk()
{
    // Threads of the pool stop in the middle of writing a chunk, as threads the system gives no
    // time. The copy cannot be taken in while they may still write into it: the edit gives it up
    // and goes ahead on the characters it has, and the copy's memory stays until they are done.
    QString given(2 * 1024 * 1024, u'r');
    for (qsizetype i = 0; i < given.size(); i += 1013)
        given[i] = u'\r';
    const QString original(given.constData(), given.size());
    CopyThreadGate &gate = CopyThreadGate::instance();
    gate.close();
    TextStorage::setOwnCopyChunkHook(&CopyThreadGate::hold);
    const auto letGo = qScopeGuard([&gate] {
        TextStorage::setOwnCopyChunkHook(nullptr);
        gate.open();
    });
    const TextStorage::OwnCopyCounters before = TextStorage::ownCopyCounters();
    {
        TextKitFixture f;
        TextStorage &storage = f.storage->textStorage();
        QVERIFY(storage.replaceCharacters({0, 0}, AttributedString(given)));
        QVERIFY(gate.waitForOne());
        QVERIFY(storage.replaceCharacters({storage.length() - 2, 1}, QStringLiteral("\n")));
        QString expected = original;
        expected.replace(expected.size() - 2, 1, QStringLiteral("\n"));
        QCOMPARE(storage.string(), expected);
        const TextStorage::OwnCopyCounters edited = TextStorage::ownCopyCounters();
        QCOMPARE(edited.dropped, before.dropped + 1);
        QCOMPARE(edited.takenIn, before.takenIn);
        // The threads write their chunks into the copy nobody wants, and stop there.
        const int held = gate.held();
        TextStorage::setOwnCopyChunkHook(nullptr);
        gate.open();
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(TextStorage::ownCopyCounters().copiedChunks, edited.copiedChunks + held);
        QVERIFY(given.isDetached());
        QCOMPARE(storage.string(), expected);
        QCOMPARE(indexedParagraphs(*f.storage), scanParagraphs(expected));
    }
    QCOMPARE(given, original);
}

#include "tst_textcontentstorage.moc"
