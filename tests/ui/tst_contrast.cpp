/*
 * Checks that text and lines keep enough contrast with the ground they stand on. The first tests
 * try the colour arithmetic on plain colour pairs. Others run the text levels and outlines through
 * several palettes, where ordinary and high-contrast themes follow different rules. The last ones
 * put real widgets in a window or on a tab page and change the palette while they exist, so the
 * colours have to be worked out again for each new ground.
 */
#include "platform/ui/Contrast.h"

#include "tests/ui/DrawnContrast.h"
#include "tests/ui/Palettes.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace platform::ui;

namespace {

QPalette paletteNamed(const QString &name)
{
    return palettes::named(name);
}

} // namespace

class TestContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ratioOfKnownPairs_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("expected");
        // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance. White is 1 and
        // black is 0, so this pair gives 1.05 / 0.05 = 21, the highest value possible; equal
        // colours give 1.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
        // This grey has a luminance of about 0.184, so the ratio is 1.05 / 0.234, or about 4.48.
        // It lies just below 4.5:1.
        QTest::newRow("grey 777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        QTest::newRow("order does not count")
            << QColor(Qt::white) << QColor(0x77, 0x77, 0x77) << 4.48;
    }

    void ratioOfKnownPairs()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, expected);
        // The tolerance allows for expected values rounded to two decimals.
        QVERIFY2(qAbs(contrast::ratio(a, b) - expected) < 0.01,
                 qPrintable(QString::number(contrast::ratio(a, b))));
    }

    void standingOutReachesTheMinimumOrGoesAllTheWay()
    {
        const QColor grey(0xa0, 0xa0, 0xa0);
        const QColor light(0xef, 0xef, 0xef);
        const QColor moved = contrast::standingOut(grey, light, contrast::text);
        QVERIFY(contrast::ratio(moved, light) >= contrast::text);
        // On a light ground the colour has to move away from it, so it must come out darker than
        // it was.
        QVERIFY(contrast::luminance(moved) < contrast::luminance(grey));
        // A colour that stands out already stays as it is.
        QCOMPARE(contrast::standingOut(Qt::black, light, contrast::text), QColor(Qt::black));
        // Out of reach: as far as it goes.
        QCOMPARE(contrast::standingOut(QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), 30.0),
                 QColor(Qt::black));
    }

    void everyTextLevelReadsOnEveryPalette_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<int>("level");
        for (const char *name : {"light", "dark", "dark without placeholder", "high contrast light",
                                 "high contrast dark"}) {
            // The number is cast to ForegroundLevel in the test, so 0, 1 and 2 must stay in step
            // with the order of that enumeration.
            QTest::addRow("%s, primary", name) << QString::fromLatin1(name) << 0;
            QTest::addRow("%s, secondary", name) << QString::fromLatin1(name) << 1;
            QTest::addRow("%s, tertiary", name) << QString::fromLatin1(name) << 2;
        }
    }

    // Every level reads at 4.5:1 at least. Where the theme has contrast to spare the levels stand
    // back from the primary text; a high-contrast theme keeps its contrast at every level.
    void everyTextLevelReadsOnEveryPalette()
    {
        QFETCH(QString, palette);
        QFETCH(int, level);
        const QPalette colours = paletteNamed(palette);
        const QColor text = foregroundColor(colours, ForegroundLevel(level), QPalette::Active);
        const QColor ground = colours.color(QPalette::Window);
        // The theme's own text on its own window colour is the yardstick for the level's colour.
        const double theme = contrast::ratio(colours.color(QPalette::WindowText), ground);
        const double shown = contrast::ratio(text, ground);
        const QString measured = QStringLiteral("%1 on %2: %3, the theme's %4")
                                     .arg(text.name(), ground.name())
                                     .arg(shown)
                                     .arg(theme);
        QVERIFY2(shown >= contrast::text, qPrintable(measured));
        // On a high-contrast theme a level may fall behind the theme's ratio only by rounding, so
        // with 21:1 it needs at least 20.99. On other themes the secondary and tertiary levels
        // must be strictly weaker than the theme's text. The primary level has only the minimum
        // above to meet.
        if (theme >= contrast::high)
            QVERIFY2(shown >= theme - 0.01, qPrintable(measured));
        else if (level > 0)
            QVERIFY2(shown < theme, qPrintable(measured));
    }

    void segmentOutlinesKeepAHighContrastThemesContrast_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("window");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white);
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("yellow on black") << QColor(Qt::yellow) << QColor(Qt::black);
    }

    // A line that stands back (an outline at 30%) is raised to 3:1 on ordinary themes, and keeps
    // the theme's colour on a high-contrast one.
    void segmentOutlinesKeepAHighContrastThemesContrast()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, window);
        const double theme = contrast::ratio(text, window);
        // Receding to 30% alone would weaken the line, so the last argument sets the contrast that
        // has to remain against the window.
        const QColor line = contrast::receded(text, 0.3, window, contrast::control);
        if (theme >= contrast::high)
            QCOMPARE(contrast::ratio(line, window), theme);
        else
            QVERIFY(contrast::ratio(line, window) >= contrast::control);
        // Mid grey at full strength has about 3.9:1 on white and 5.3:1 on black. A plain 30% blend
        // would drop to roughly 1.4:1 on either, so here the result really has to be raised.
        const QColor grey =
            contrast::receded(QColor(0x80, 0x80, 0x80), 0.3, window, contrast::control);
        QVERIFY(contrast::ratio(grey, window) >= contrast::control);
    }

    void textOnATabsPaneIsTonedAgainstThePane()
    {
        QTabWidget tabs;
        tabs.setPalette(paletteNamed(QStringLiteral("light")));
        auto *page = new QWidget;
        auto *note = new QLabel(QStringLiteral("Updates are downloaded in the background."), page);
        QFont large = note->font();
        // In small type antialiasing mixes thin strokes with the ground, so few pixels show the
        // text colour in full.
        large.setPixelSize(20);
        note->setFont(large);
        setForegroundLevel(note, ForegroundLevel::Secondary);
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(note);
        tabs.addTab(page, QStringLiteral("Updates"));
        keepPagesOnPaneColor(&tabs);
        tabs.resize(500, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));

        // The theme changes while the tab shows.
        for (const QString &name : {QStringLiteral("dark"), QStringLiteral("light")}) {
            // The tabs start out light, so going to dark and back to light makes both rounds real
            // changes on a visible widget.
            tabs.setPalette(paletteNamed(name));
            const drawncontrast::Measure drawn = drawncontrast::measure(note, note->rect());
            // The page's palette must name the colour that is really behind the note. If the two
            // differed, the text would be toned against a ground nobody sees.
            QCOMPARE(page->palette().color(QPalette::Window), drawn.ground);
            QVERIFY2(drawn.ratio >= contrast::text, qPrintable(name + u' ' + drawn.toString()));
        }
    }

    void widgetFollowsThePaletteItStandsOn()
    {
        QWidget window;
        window.setPalette(paletteNamed(QStringLiteral("light")));
        auto *note = new QLabel(QStringLiteral("(Build 1)"), &window);
        auto *link = new QPushButton(QStringLiteral("© Talvenor"), &window);
        setForegroundLevel(note, ForegroundLevel::Secondary);
        setForegroundLevel(link, ForegroundLevel::Tertiary);
        for (const QString &name :
             {QStringLiteral("light"), QStringLiteral("dark without placeholder")}) {
            // Only the window's palette is set. The label and the button have to pick up the
            // change on their own, although each has a foreground colour of its own.
            window.setPalette(paletteNamed(name));
            const QColor ground = window.palette().color(QPalette::Window);
            // A label draws its text with WindowText and a push button with ButtonText, so each is
            // checked in the role it uses.
            QVERIFY2(contrast::ratio(note->palette().color(QPalette::WindowText), ground) >=
                         contrast::text,
                     qPrintable(name));
            QVERIFY2(contrast::ratio(link->palette().color(QPalette::ButtonText), ground) >=
                         contrast::text,
                     qPrintable(name));
        }
    }
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
