/*
 * Checks that symbols resolve to an icon of the desktop theme or else to a bundled drawing, and
 * that the drawings take their colour from the palette. Icons are rendered to images and measured
 * by coverageOf, which gives the share of visible pixels and the main colour. The icon theme and
 * the palette are global to the application, so init resets both before each test function and
 * data row; a test that needs others sets them before it asks for an icon.
 */
#include "platform/ui/Assets.h"
#include "platform/ui/Symbols.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>

using platform::ui::ColorResource;
using platform::ui::ImageResource;
using platform::ui::Symbols;

namespace {

// The share of visible pixels in the image, and their most common colour.
struct Coverage
{
    // A fraction from 0 to 1 of the whole image.
    double share = 0;
    QColor colour;
};

// Counts colours in a hash and keeps the most frequent. With no visible pixel the colour stays
// invalid; an image without pixels gives 0.0 / 0, not a number, which fails any bound it is
// compared with.
Coverage coverageOf(const QImage &source)
{
    // This format is not premultiplied, so a partly transparent pixel still reads as its full
    // colour rather than a darkened one.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    QHash<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Leaves out the faint pixels of smoothed edges, which would blur both results.
            if (qAlpha(pixel) > 200) {
                ++visible;
                // Alpha is set to opaque so that one colour at different opacities counts once:
                // 0xf0c81e28 and 0xffc81e28 both become 0xffc81e28.
                ++colours[pixel | 0xff000000];
            }
        }
    }
    Coverage result;
    result.share = double(visible) / (image.width() * image.height());
    int best = 0;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
        // On a tie the colour met first wins, and the order of a QHash is not fixed, so tests
        // should measure images with one clear main colour.
        if (it.value() > best) {
            best = it.value();
            result.colour = QColor::fromRgb(it.key());
        }
    }
    return result;
}

} // namespace

class TestSymbols : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void everySymbolHasADrawingOfItsOwn_data();
    void everySymbolHasADrawingOfItsOwn();
    void themeIconWinsWhenTheThemeHasIt();
    void ownDrawingFollowsPaletteText();
    void disabledDrawingUsesDisabledText();
    void unknownNameGivesNullIcon();
    void assetsAreNamedInTheBundle();
    void accentColourHasLightAndDark();

private:
    // Stays empty, so no theme is found in it. It belongs to the test object because the search
    // path must stay valid across all the tests.
    QTemporaryDir m_themes;
};

void TestSymbols::init()
{
    // An empty theme: every symbol falls back to our own drawing unless a test adds an icon.
    QIcon::setThemeSearchPaths({m_themes.path()});
    QIcon::setThemeName(QStringLiteral("empty"));
    QApplication::setPalette(QPalette());
}

void TestSymbols::everySymbolHasADrawingOfItsOwn_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names = Symbols::names();
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TestSymbols::everySymbolHasADrawingOfItsOwn()
{
    QFETCH(QString, name);
    QVERIFY(QFile::exists(Symbols::fallbackPath(name)));
    QVERIFY(!Symbols::themeName(name).isEmpty());
    const QIcon icon = Symbols::icon(name);
    // An icon taken from a theme carries its name, so an empty name shows that our own drawing was
    // used.
    QVERIFY(icon.name().isEmpty());
    // For an image of 32 by 32, 1024 pixels, the bounds below admit from 31 to 819 visible ones.
    const Coverage coverage = coverageOf(icon.pixmap(32, 32).toImage());
    // A drawing that shows something, but not a filled square.
    QVERIFY2(coverage.share > 0.03 && coverage.share < 0.8,
             qPrintable(QString::number(coverage.share)));
}

void TestSymbols::themeIconWinsWhenTheThemeHasIt()
{
    QTemporaryDir themes;
    QDir root(themes.path());
    // Qt looks for icons only in the directories that index.theme lists, so this path and the
    // Directories entry must agree.
    root.mkpath(QStringLiteral("desk/16x16/actions"));
    QFile index(root.filePath(QStringLiteral("desk/index.theme")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=desk\nDirectories=16x16/actions\n\n"
                "[16x16/actions]\nSize=16\nType=Fixed\n");
    // Closing writes out the buffered text; the index must be on disk before the first icon
    // lookup.
    index.close();
    QImage plus(16, 16, QImage::Format_ARGB32);
    plus.fill(Qt::red);
    QVERIFY(plus.save(root.filePath(QStringLiteral("desk/16x16/actions/list-add.png"))));
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("desk"));

    QCOMPARE(Symbols::icon(QStringLiteral("plus")).name(), QStringLiteral("list-add"));
    // The theme has no icon for this one, so the choice is made for each symbol and not for the
    // theme as a whole.
    QVERIFY(Symbols::icon(QStringLiteral("minus")).name().isEmpty());
}

void TestSymbols::ownDrawingFollowsPaletteText()
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(200, 30, 40));
    QApplication::setPalette(palette);
    const Coverage coverage =
        coverageOf(Symbols::icon(QStringLiteral("doc.on.clipboard")).pixmap(32, 32).toImage());
    QCOMPARE(coverage.colour, QColor(200, 30, 40));
}

void TestSymbols::disabledDrawingUsesDisabledText()
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(0, 0, 0));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    QApplication::setPalette(palette);
    // One icon gives both colours, so the colour has to follow the mode asked of the pixmap, not
    // be settled when the icon is made.
    const QIcon icon = Symbols::icon(QStringLiteral("plus"));
    QCOMPARE(coverageOf(icon.pixmap(32, 32, QIcon::Disabled).toImage()).colour,
             QColor(150, 150, 150));
    QCOMPARE(coverageOf(icon.pixmap(32, 32).toImage()).colour, QColor(0, 0, 0));
}

void TestSymbols::unknownNameGivesNullIcon()
{
    // Must come before the call that warns. It keeps the warning out of the log and also fails the
    // test if no such warning arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No symbol named")));
    QVERIFY(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
    QVERIFY(Symbols::fallbackPath(QStringLiteral("no.such.symbol")).isEmpty());
}

void TestSymbols::assetsAreNamedInTheBundle()
{
    QCOMPARE(ImageResource::appIcon().name(), QStringLiteral("QuorvaneAppIcon"));
    QCOMPARE(ImageResource::wordmark().name(), QStringLiteral("QuorvaneWordmark"));
    QVERIFY(!ImageResource::appIcon().isTemplate());
    QVERIFY(ImageResource::wordmark().isTemplate());
    const QImage icon = ImageResource::appIcon().icon().pixmap(128, 128).toImage();
    QVERIFY(!icon.isNull());
    // The icon is a coloured tile: its centre is opaque.
    QCOMPARE(qAlpha(icon.pixel(64, 64)), 255);
    const Coverage wordmark =
        coverageOf(ImageResource::wordmark().icon().pixmap(180, 36).toImage());
    QVERIFY(wordmark.share > 0.05);
    // A template image is painted in the text colour, here that of the default palette set by
    // init.
    QCOMPARE(wordmark.colour, QApplication::palette().color(QPalette::WindowText));
}

void TestSymbols::accentColourHasLightAndDark()
{
    const ColorResource &accent = ColorResource::accentColor();
    QCOMPARE(accent.name(), QStringLiteral("AccentColor"));
    QVERIFY(accent.color(false).isValid());
    QVERIFY(accent.color(true).isValid());
    QVERIFY(accent.color(true).lightness() > accent.color(false).lightness());
    // Compares addresses: each call returns the same object, not an equal copy.
    QCOMPARE(&ColorResource::accentColor(), &accent);
}

QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
