// The editor view on the longest texts it meets: a 4 MB single-line svgo result and a file of
// 100,000 lines. Everything it does per line, per fragment or per cut block must stay within the
// stack a thread has, including the smaller one that remains under the address sanitizer, so
// nothing here may recurse once per line or per block.

#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextLayoutManager.h"
#include "tests/textkit/CopyThreadGate.h"

#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtTest>

using namespace editor;
using textkit::CharRange;
using textkit::TextLocation;
using textkit::TextRange;

namespace {

/// One line of path data as svgo writes it: about 4 MB with no line break.
QString svgoSingleLine()
{
    constexpr qsizetype Size = 4 * 1024 * 1024;
    QString text;
    text.reserve(Size + 64);
    text += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">");
    for (int i = 0; text.size() < Size - 16; ++i)
        text += QStringLiteral("<path fill=\"#%1\" d=\"M%2 %3h4v%4z\"/>")
                    .arg(QString::number(0x100000 + (i * 7919) % 0xefffff, 16))
                    .arg(i % 509)
                    .arg((i * 31) % 503)
                    .arg(i % 7 + 1);
    text += QStringLiteral("</svg>");
    return text;
}

/// 100,000 short lines.
QString manyLines()
{
    QString text;
    text.reserve(100000 * 40);
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral("  <path d=\"M%1 %2h3v%3z\"/>\n")
                    .arg(i % 997)
                    .arg((i * 31) % 1009)
                    .arg(i % 5 + 1);
    return text;
}

void settle(EdTextView &view)
{
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
        view.layoutIfNeeded();
    }
}

/// Scrolls both bars to `fraction` of their range and draws what shows.
void scrollAndPaint(EdTextView &view, double fraction)
{
    for (QScrollBar *bar : {view.verticalScrollBar(), view.horizontalScrollBar()})
        bar->setValue(bar->minimum() + int((bar->maximum() - bar->minimum()) * fraction));
    settle(view);
    (void)view.viewport()->grab();
}

} // namespace

class TestEdLongTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void layOutScrollAndEdit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        const QString line = svgoSingleLine();
        const QString lines = manyLines();
        QTest::newRow("4 MB single line, wrapped") << line << true;
        QTest::newRow("4 MB single line, unwrapped") << line << false;
        QTest::newRow("100,000 lines, wrapped") << lines << true;
        QTest::newRow("100,000 lines, unwrapped") << lines << false;
    }
    void layOutScrollAndEdit()
    {
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        EdTextView view;
        view.resize(500, 300);
        view.setFont(QFont(QStringLiteral("Monospace"), 10));
        view.setIsHorizontallyResizable(!wrap);
        view.show();
        view.setText(text);
        settle(view);
        (void)view.viewport()->grab();

        for (double fraction : {1.0, 0.5, 0.0, 0.999, 0.25})
            scrollAndPaint(view, fraction);

        // A jump to the end shows the end.
        const TextRange end(view.documentRange().endLocation);
        view.setSelectedTextRange(end, true);
        view.scrollRangeToVisible(end);
        settle(view);
        (void)view.viewport()->grab();
        const std::optional<QRectF> caret = view.textLayoutManager()->caretRect(end.location);
        QVERIFY(caret);
        QVERIFY(view.visibleRect().intersects(caret->adjusted(-1, -1, 1, 1)));

        // Edits in the middle, at the start and at the end, each its own undo step; the one in
        // the middle joins two lines and breaks another.
        const qsizetype middle = text.size() / 2;
        view.replaceCharacters(CharRange{middle, 40}, QStringLiteral("<g>\n</g>"));
        view.replaceCharacters(CharRange{0, 0}, QStringLiteral("<?xml version=\"1.0\"?>\n"));
        view.breakUndoCoalescing();
        view.setProcessingKeyEvent(true);
        view.setSelectedRange({view.textContentStorage()->length(), 0});
        for (const QString &key : {QStringLiteral("<"), QStringLiteral("!"), QStringLiteral("-")})
            view.insertText(key, {CharRange::NotFound, 0});
        view.setProcessingKeyEvent(false);
        settle(view);
        scrollAndPaint(view, 0.5);
        scrollAndPaint(view, 1.0);

        QString expected = text;
        expected.replace(middle, 40, QStringLiteral("<g>\n</g>"));
        expected.prepend(QStringLiteral("<?xml version=\"1.0\"?>\n"));
        expected += QStringLiteral("<!-");
        QCOMPARE(view.text().value_or(QString()), expected);

        // Replacing everything at once, as a select-all and paste does.
        view.replaceCharacters(CharRange{0, view.textContentStorage()->length()},
                               QStringLiteral("<svg/>"));
        settle(view);
        scrollAndPaint(view, 1.0);
        QCOMPARE(view.text().value_or(QString()), QStringLiteral("<svg/>"));

        platform::UndoManager *undo = view.undoManager();
        QVERIFY(undo);
        while (undo->canUndo())
            undo->undo();
        QCOMPARE(view.text().value_or(QString()), text);
        settle(view);
        scrollAndPaint(view, 0.75);
        while (undo->canRedo())
            undo->redo();
        QCOMPARE(view.text().value_or(QString()), QStringLiteral("<svg/>"));
        undo->undo();
        QCOMPARE(view.text().value_or(QString()), expected);
        settle(view);
        scrollAndPaint(view, 0.5);
    }

    void layoutsLetGoWhilePagingComeBackWhereTheyWere()
    {
        // Lines of wide and of narrow letters, whose wrapped heights are far from an estimate.
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += QString(i * 13 % 120, QLatin1Char(i % 3 ? 'W' : 'i')) +
                    QStringLiteral(" line %1\n").arg(i);
        // One view keeps few layouts, the other every one; both are paged through alike.
        EdTextView small;
        EdTextView whole;
        small.textLayoutManager()->setLayoutCacheLimit(2000);
        whole.textLayoutManager()->setLayoutCacheLimit(std::numeric_limits<qsizetype>::max() / 2);
        qsizetype mostFragments = 0;
        for (EdTextView *view : {&small, &whole}) {
            view->resize(400, 300);
            view->setFont(QFont(QStringLiteral("Sans Serif"), 11));
            view->show();
            view->setText(text);
            settle(*view);
            QScrollBar *bar = view->verticalScrollBar();
            for (int guard = 0; guard < 100000 && bar->value() < bar->maximum(); ++guard) {
                bar->setValue(bar->value() + bar->pageStep());
                settle(*view);
                (void)view->viewport()->grab();
                if (view == &small)
                    mostFragments =
                        std::max(mostFragments, view->textLayoutManager()->madeFragmentCount());
            }
            bar->setValue(0);
            settle(*view);
            // Typing near the top and in the middle, in paragraphs laid out long ago.
            view->replaceCharacters(CharRange{text.size() / 2, 0}, QStringLiteral("WWWW WWWW "));
            view->replaceCharacters(CharRange{5, 0}, QStringLiteral("iiii "));
            settle(*view);
            (void)view->viewport()->grab();
        }
        QVERIFY2(mostFragments < 300, qPrintable(QString::number(mostFragments)));
        QVERIFY(whole.textLayoutManager()->madeFragmentCount() > 1000);
        QCOMPARE(small.verticalScrollBar()->maximum(), whole.verticalScrollBar()->maximum());
        const qsizetype length = small.textContentStorage()->length();
        for (int k = 0; k <= 30; ++k) {
            const TextLocation at(length * k / 30);
            QCOMPARE(small.textLayoutManager()->caretRect(at).value_or(QRectF()),
                     whole.textLayoutManager()->caretRect(at).value_or(QRectF()));
            QCOMPARE(small.firstRectForCharacterRange({at.offset, 1}),
                     whole.firstRectForCharacterRange({at.offset, 1}));
        }
    }

    void aViewClosedWhileItsTextIsStillCopied_data()
    {
        QTest::addColumn<QString>("steps");
        // Steps: "t" types in the middle, "s" sets the text again, "c" waits until the view's
        // storage has taken in its own copy of the text.
        QTest::newRow("closed at once") << QString();
        QTest::newRow("closed after a keystroke") << QStringLiteral("t");
        QTest::newRow("closed after another text") << QStringLiteral("s");
        QTest::newRow("closed after another text and a keystroke") << QStringLiteral("st");
        QTest::newRow("closed once the copy is taken in") << QStringLiteral("c");
        QTest::newRow("closed after another text, once copied") << QStringLiteral("sc");
    }
    void aViewClosedWhileItsTextIsStillCopied()
    {
        QFETCH(QString, steps);
        QString text = svgoSingleLine();
        // A copy of its own, so that only the view shares the characters it was given.
        const QString original(text.constData(), text.size());
        QString expected = original;
        auto view = std::make_unique<EdTextView>();
        view->resize(500, 300);
        view->show();
        view->setText(text);
        const auto counters = [] { return textkit::TextStorage::ownCopyCounters(); };
        for (const QChar step : steps) {
            if (step == u's') {
                view->setText(text);
                expected = original;
            } else if (step == u'c') {
                // The view holds its own copy alone, with no edit needed: the characters it
                // was given are the giver's only again.
                const qsizetype takenIn = counters().takenIn;
                QTRY_VERIFY(text.isDetached());
                QCOMPARE(counters().takenIn, takenIn + 1);
                QVERIFY(view->textContentStorage()->string().constData() != text.constData());
            } else {
                view->replaceCharacters(CharRange{expected.size() / 2, 0}, QStringLiteral("x"));
                expected.insert(expected.size() / 2, u'x');
            }
        }
        QCOMPARE(view->text().value_or(QString()), expected);
        // The threads still copying, if any, stop before their next chunk until the view is
        // closed: each writes at most the chunk it was writing and the one it stopped at.
        CopyThreadGate &gate = CopyThreadGate::instance();
        gate.close();
        textkit::TextStorage::setOwnCopyChunkHook(&CopyThreadGate::hold);
        const auto letGo = qScopeGuard([&gate] {
            textkit::TextStorage::setOwnCopyChunkHook(nullptr);
            gate.open();
        });
        const qsizetype chunksAtClose = counters().copiedChunks;
        view.reset();
        textkit::TextStorage::setOwnCopyChunkHook(nullptr);
        gate.open();
        // Closing lets go of the text at once, or as soon as the chunks under way are written.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(text.isDetached());
        // The copy still under way, if any, stopped there.
        QVERIFY2(counters().copiedChunks - chunksAtClose <=
                     2 * QThreadPool::globalInstance()->maxThreadCount(),
                 qPrintable(QString::number(counters().copiedChunks - chunksAtClose)));
        QCOMPARE(text, original);
    }
};

QTEST_MAIN(TestEdLongTexts)
#include "tst_edlongtexts.moc"
