/*
 * Checks an SVG file entry as JSON, as drag-and-drop data and as the result of loading several
 * providers at once. The MIME data carries the same JSON that the first tests pin, and load()
 * turns such providers back into entries. Loading is asynchronous: its callback fills a shared
 * record, and the tests first see that nothing has arrived, then run the event loop until it has.
 * That loop is why this program needs an application object.
 */
#include "app/core/SVGFile.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Builds an entry the way the tests expect one: the path is the id, the name loses its last suffix
// only ("a.b.svg" gives "a.b"), and the URL is the file URL of the same path.
SVGFile entry(const QString &path)
{
    return SVGFile{path, QFileInfo(path).completeBaseName(), QUrl::fromLocalFile(path)};
}

std::unique_ptr<QMimeData> provider(const QString &format, const QByteArray &data)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(format, data);
    return mime;
}

// Filled by the load() callback and held through a shared_ptr that the callback copies, so a late
// delivery still has somewhere to write after the test function has returned.
struct Delivery
{
    QList<SVGFile> files;
    int calls = 0;
    bool onGuiThread = false;
};

} // namespace

class TestSVGFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void jsonHasTheThreeKeysAndRoundTrips()
    {
        const SVGFile file = entry(QStringLiteral("/tmp/my ícons/star.svg"));
        const QByteArray json = file.toJsonData();
        // The bytes are compared exactly: keys in alphabetical order, slashes escaped, and the id
        // kept readable while the URL is percent-encoded, so "í" becomes %C3%AD and the space %20.
        QCOMPARE(json, QByteArray("{\"fileName\":\"star\",\"id\":\"\\/tmp\\/my ícons\\/star.svg\","
                                  "\"url\":\"file:\\/\\/\\/tmp\\/my%20%C3%ADcons\\/star.svg\"}"));
        QCOMPARE(SVGFile::fromJsonData(json), file);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("all three keys")
            << QByteArray("{\"id\":\"/a.svg\",\"fileName\":\"a\",\"url\":\"file:///a.svg\"}")
            << true;
        QTest::newRow("extra key ignored")
            << QByteArray(
                   "{\"id\":\"/a.svg\",\"fileName\":\"a\",\"url\":\"file:///a.svg\",\"x\":1}")
            << true;
        QTest::newRow("missing url")
            << QByteArray("{\"id\":\"/a.svg\",\"fileName\":\"a\"}") << false;
        QTest::newRow("file name as number")
            << QByteArray("{\"id\":\"/a.svg\",\"fileName\":3,\"url\":\"file:///a.svg\"}") << false;
        QTest::newRow("not json") << QByteArray("star.svg") << false;
    }

    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(SVGFile::fromJsonData(json).has_value(), decodes);
    }

    void equalityAndIdentity()
    {
        const SVGFile a = entry(QStringLiteral("/x/a.svg"));
        SVGFile b = a;
        // The id stays and the URL alone differs: equality looks at more than the id, so two
        // entries with one id can be unequal.
        b.url = QUrl::fromLocalFile(QStringLiteral("/y/a.svg"));
        QVERIFY(a != b);
        QCOMPARE(a.id, b.id);
        QCOMPARE(qHash(a), qHash(SVGFile(a)));
    }

    void mimeDataOffersTheItemAndThePlainFile()
    {
        const SVGFile file = entry(QStringLiteral("/tmp/a b/star.svg"));
        std::unique_ptr<QMimeData> mime(file.toMimeData());
        // The item's own format comes first, so a receiver that walks the formats in order meets
        // it before the plain file URL.
        QCOMPARE(mime->formats().first(), SVGFile::mimeType());
        QCOMPARE(SVGFile::fromJsonData(mime->data(SVGFile::mimeType())), file);
        QCOMPARE(mime->urls(), QList<QUrl>{file.url});
        QCOMPARE(mime->formats(),
                 QStringList({SVGFile::mimeType(), QStringLiteral("text/uri-list")}));
    }

    void loadKeepsProviderOrderAndSkipsFailures()
    {
        const SVGFile first = entry(QStringLiteral("/one.svg"));
        const SVGFile third = entry(QStringLiteral("/three.svg"));
        std::unique_ptr<QMimeData> p1(first.toMimeData());
        // Valid JSON of the right format, but without fileName and url, so it fails to decode. The
        // next two fail differently: one lacks the format altogether, the other has it with text
        // that is not JSON.
        auto p2 = provider(SVGFile::mimeType(), "{\"id\":\"/two.svg\"}");
        auto plainSvgOnly = std::make_unique<QMimeData>();
        plainSvgOnly->setUrls({QUrl::fromLocalFile(QStringLiteral("/plain.svg"))});
        auto notJson = provider(SVGFile::mimeType(), "<svg/>");
        std::unique_ptr<QMimeData> p3(third.toMimeData());

        auto delivery = std::make_shared<Delivery>();
        SVGFile::load({p1.get(), p2.get(), plainSvgOnly.get(), notJson.get(), p3.get()},
                      [delivery](QList<SVGFile> files) {
                          delivery->files = std::move(files);
                          ++delivery->calls;
                          delivery->onGuiThread = QThread::currentThread() == qApp->thread();
                      });
        // Providers may go away once load returns.
        p1.reset();
        p3.reset();
        // Still zero because this thread has not returned to its event loop since load() was
        // called; the QTRY below runs the loop.
        QCOMPARE(delivery->calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(delivery->calls, 1, 5000);
        // Five providers went in and two entries come out, in the order of the providers and not
        // of completion.
        QCOMPARE(delivery->files, QList<SVGFile>({first, third}));
        QVERIFY(delivery->onGuiThread);
    }

    void loadOfNothingDeliversAnEmptyListLater()
    {
        auto delivery = std::make_shared<Delivery>();
        SVGFile::load({}, [delivery](QList<SVGFile> files) {
            delivery->files = std::move(files);
            ++delivery->calls;
        });
        QCOMPARE(delivery->calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(delivery->calls, 1, 5000);
        QVERIFY(delivery->files.isEmpty());
        // Exactly once: another turn of the loop delivers nothing more.
        QCoreApplication::processEvents();
        QCOMPARE(delivery->calls, 1);
    }
};

QTEST_MAIN(TestSVGFile)
#include "tst_svgfile.moc"
