/*
 * Paints small trees of overlay layers into an off-screen image and reads single pixels back, so
 * that colour lookup, clipping and stacking are judged by what is drawn. The other tests look at
 * the tree itself: who holds a sublayer after it is added, taken or deleted, and how a redraw
 * request climbs to the host of the root. Roots live on the stack; sublayers come from new and
 * pass to the tree.
 */
#include "text/editor/EdOverlayViews.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace editor;

namespace {
QImage render(EdLayer &root, const QPalette &palette, QSize size = QSize(40, 40))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // White stands for "nothing painted here". A fresh QImage holds undefined pixels, so without
    // the fill the checks of untouched places would compare garbage.
    image.fill(Qt::white);
    QPainter painter(&image);
    root.paint(painter, palette, QRectF(QPointF(0, 0), size));
    return image;
}

QPalette paletteWithHighlight(const QColor &color)
{
    QPalette palette;
    // Only the Active colour group gets the colour, so a layer that resolved its highlight from
    // another group would not show it.
    palette.setColor(QPalette::Active, QPalette::Highlight, color);
    return palette;
}
} // namespace

class TestEdLayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectionHighlightShowsColourAtOnce()
    {
        EdContentView root(QRectF(0, 0, 40, 40));
        root.addSublayer(new EdSelectionHighlightView(QRectF(10, 10, 10, 10)));
        const QImage image = render(root, paletteWithHighlight(Qt::red));
        QCOMPARE(image.pixelColor(15, 15), QColor(Qt::red));
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white));
    }

    void paletteChangeReResolvesWithoutReassignment()
    {
        EdContentView root(QRectF(0, 0, 40, 40));
        root.addSublayer(new EdSelectionHighlightView(QRectF(0, 0, 20, 20)));
        QCOMPARE(render(root, paletteWithHighlight(Qt::red)).pixelColor(5, 5), QColor(Qt::red));
        // The same layer is painted again with no setter called in between; a colour resolved once
        // and kept would still be red here.
        QCOMPARE(render(root, paletteWithHighlight(Qt::blue)).pixelColor(5, 5), QColor(Qt::blue));
    }

    void clearingBackgroundShowsNothing()
    {
        EdContentView root(QRectF(0, 0, 40, 40));
        auto *line = new EdLineHighlightView(QRectF(0, 0, 20, 20));
        line->setBackgroundColor(EdColor(Qt::green));
        root.addSublayer(line);
        QCOMPARE(render(root, QPalette()).pixelColor(5, 5), QColor(Qt::green));
        line->setBackgroundColor(std::nullopt);
        QCOMPARE(render(root, QPalette()).pixelColor(5, 5), QColor(Qt::white));
    }

    void contentOutsideBoundsIsClipped()
    {
        EdContentView root(QRectF(0, 0, 40, 40));
        auto *selection = new EdSelectionView(QRectF(0, 0, 10, 10));
        root.addSublayer(selection);
        // The layer is 30 wide inside a parent 10 wide. The pixel at x 5 lies in both, the one at
        // x 20 only in the child, so it must stay white.
        auto *wide = new EdLineHighlightView(QRectF(0, 0, 30, 5));
        wide->setBackgroundColor(EdColor(Qt::green));
        selection->addSublayer(wide);
        const QImage image = render(root, QPalette());
        QCOMPARE(image.pixelColor(5, 2), QColor(Qt::green));
        QCOMPARE(image.pixelColor(20, 2), QColor(Qt::white));
    }

    void laterSublayersPaintInFront()
    {
        EdContentView root(QRectF(0, 0, 40, 40));
        auto *back = new EdLineHighlightView(QRectF(0, 0, 20, 20));
        back->setBackgroundColor(EdColor(Qt::green));
        auto *front = new EdLineHighlightView(QRectF(0, 0, 20, 20));
        front->setBackgroundColor(EdColor(Qt::blue));
        root.addSublayer(back);
        root.addSublayer(front);
        QCOMPARE(render(root, QPalette()).pixelColor(5, 5), QColor(Qt::blue));
    }

    void takeSublayersHandsOwnershipOver()
    {
        EdContentView root;
        auto *a = new EdLineHighlightView;
        auto *b = new EdLineHighlightView;
        root.addSublayer(a);
        root.addSublayer(b);
        const QList<EdLayer *> taken = root.takeSublayers();
        QCOMPARE(taken, QList<EdLayer *>({a, b}));
        QVERIFY(root.sublayers().isEmpty());
        QCOMPARE(a->superlayer(), nullptr);
        QCOMPARE(a->parent(), nullptr);
        // The taken layers have no parent left to delete them, so the test does it.
        qDeleteAll(taken);
    }

    void deletingASublayerUnlinksIt()
    {
        EdContentView root;
        auto *a = new EdLineHighlightView;
        root.addSublayer(a);
        delete a;
        QVERIFY(root.sublayers().isEmpty());
    }

    void needsDisplayReachesTheHost()
    {
        EdContentView root(QRectF(0, 0, 100, 100));
        auto *selection = new EdSelectionView(QRectF(10, 20, 50, 50));
        root.addSublayer(selection);
        QList<QRectF> requests;
        root.setDisplayHost([&](const QRectF &r) { requests.append(r); });
        auto *line = new EdLineHighlightView(QRectF(1, 2, 3, 4));
        selection->addSublayer(line);
        QVERIFY(!requests.isEmpty());
        // The line's frame starts at (1, 2) inside a parent at (10, 20), so the host gets 10+1 and
        // 20+2 in root coordinates, the size unchanged.
        QCOMPARE(requests.last(), QRectF(11, 22, 3, 4));
    }
};

QTEST_MAIN(TestEdLayer)
#include "tst_edlayer.moc"
