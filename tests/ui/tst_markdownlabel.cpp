/*
 * Checks a label that shows Markdown with links: what screen readers find in it, what happens when
 * a link is activated, and whether links stay readable when the palette changes. The label is
 * mostly examined through its accessibility interface, where each link appears as a child in the
 * order of the text. Contrast is measured on the pixels really drawn, not only on the colours
 * asked for. Activated links go to a recording opener, so no browser is started.
 */
#include "platform/ui/MarkdownLabel.h"
#include "platform/ui/SeamDoubles.h"

#include "tests/ui/DrawnContrast.h"
#include "tests/ui/Palettes.h"

#include <QAccessible>
#include <QTest>
#include <QVBoxLayout>

using platform::ui::MarkdownLabel;

class TestMarkdownLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `shown` is the text without any markup. The two lists run in parallel: entry i of each
    // describes the same link.
    void readersFindTheTextAsShown_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("linkTexts");
        QTest::addColumn<QStringList>("linkUrls");
        QTest::newRow("one link")
            << "Quorvane uses [SVGO](https://svgo.dev/) for processing SVG files."
            << "Quorvane uses SVGO for processing SVG files." << QStringList{"SVGO"}
            << QStringList{"https://svgo.dev/"};
        QTest::newRow("two links")
            << "Install [SVGO](https://svgo.dev/) with [Homebrew](https://brew.sh/)."
            << "Install SVGO with Homebrew." << QStringList{"SVGO", "Homebrew"}
            << QStringList{"https://svgo.dev/", "https://brew.sh/"};
        // The emphasis changes the format in the middle of the link, but it must still count as
        // one link with one continuous text.
        QTest::newRow("emphasis inside a link")
            << "See [the *svgo* site](https://svgo.dev/)."
            << "See the svgo site." << QStringList{"the svgo site"}
            << QStringList{"https://svgo.dev/"};
        // Bold text alone makes no link, so the label must report no children.
        QTest::newRow("no link") << "Plain **bold** text."
                                 << "Plain bold text." << QStringList() << QStringList();
    }

    void readersFindTheTextAsShown()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        QFETCH(QStringList, linkTexts);
        QFETCH(QStringList, linkUrls);
        QWidget window;
        auto *label = new MarkdownLabel(markdown, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(label);
        window.show();
        // The link rectangles below are compared with screen positions, which need a window that
        // is laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(label);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), shown);
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        // The text interface must give the same text as the name, since readers may use either
        // one.
        QCOMPARE(text->text(0, text->characterCount()), shown);

        // Checked before the loop, so that a link too many is noticed as well as one too few.
        QCOMPARE(iface->childCount(), int(linkTexts.size()));
        for (int i = 0; i < linkTexts.size(); ++i) {
            QAccessibleInterface *link = iface->child(i);
            QVERIFY(link);
            QCOMPARE(link->role(), QAccessible::Link);
            QCOMPARE(link->text(QAccessible::Name), linkTexts.at(i));
            QCOMPARE(link->text(QAccessible::Description), linkUrls.at(i));
            // Readers walk the tree in both directions, so the parent and the index have to agree
            // with child(i).
            QCOMPARE(link->parent(), iface);
            QCOMPARE(iface->indexOfChild(link), i);
            QVERIFY(!link->state().invisible);
            // The link stands where its text is drawn, inside the label.
            const QRect place = link->rect();
            QVERIFY(!place.isEmpty());
            // rect() is in screen coordinates, so the label's own area is mapped to the screen
            // before the two are compared.
            QVERIFY(QRect(label->mapToGlobal(QPoint()), label->size()).contains(place));
        }
    }

    void linkOpensWhenActivated()
    {
        // Nothing passes the opener to the label: creating it is enough for it to receive the
        // addresses that would otherwise be opened. It therefore has to exist before the link is
        // activated.
        platform::ui::RecordingUrlOpener opener;
        MarkdownLabel label(QStringLiteral("Install [SVGO](https://svgo.dev/) with "
                                           "[Homebrew](https://brew.sh/)."));
        // Takes the second link, so a label that opened its first link regardless would be caught.
        // The label is not shown, as activation does not depend on a window.
        QAccessibleInterface *homebrew = QAccessible::queryAccessibleInterface(&label)->child(1);
        QVERIFY(homebrew);
        QAccessibleActionInterface *actions = homebrew->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The list holds one entry, so the link was opened once and not twice.
        QCOMPARE(opener.urls(), QList<QUrl>{QUrl(QStringLiteral("https://brew.sh/"))});
    }

    void linksReadOnEveryPalette_data()
    {
        QTest::addColumn<QString>("palette");
        // The name serves both as the title of the row and as the key for palettes::named(), so
        // the two must stay the same.
        for (const char *name : {"light", "dark", "dark, links left blue"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void linksReadOnEveryPalette()
    {
        QFETCH(QString, palette);
        QWidget window;
        // Starts out light in every row, so the dark rows check that the label adapts to a change
        // and not just to its first palette.
        window.setPalette(palettes::named(QStringLiteral("light")));
        auto *label = new MarkdownLabel(
            QStringLiteral("Quorvane uses [SVGO](https://svgo.dev/) for processing SVG files."),
            &window);
        QFont large = label->font();
        // Smoothing blends thin strokes with the background. Larger letters give the measurement
        // more pixels in the true link colour.
        large.setPixelSize(24);
        label->setFont(large);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(label);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The theme changes while the label shows.
        window.setPalette(palettes::named(palette));

        const drawncontrast::Measure link = drawncontrast::measure(label, label->linkRect(0));
        // The measured background must be the window's colour, which shows that the label paints
        // none of its own.
        QCOMPARE(link.ground, window.palette().color(QPalette::Window));
        QVERIFY2(link.ratio >= platform::ui::contrast::text, qPrintable(link.toString()));
        // Drawn in the palette's own link colour where that reads already: blue stays blue.
        const QColor given = window.palette().color(QPalette::Link);
        // When the palette's link colour is too weak against the background, the label may choose
        // another one, so equality is asked only where the given colour is strong enough.
        if (platform::ui::contrast::ratio(given, link.ground) >= platform::ui::contrast::text)
            QCOMPARE(label->linkColor(), given);
        // Holds for a replaced colour too: it may get lighter or darker but must remain more blue
        // than red.
        QVERIFY(label->linkColor().blue() > label->linkColor().red());
    }

    void newTextReplacesTheLinks()
    {
        MarkdownLabel label(QStringLiteral("[a](https://a.example/) and [b](https://b.example/)"));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&label);
        QCOMPARE(iface->childCount(), 2);
        // The same interface object is asked before and after the change, so it has to read the
        // label's present text and drop the old links instead of keeping what it found at first.
        label.setMarkdown(QStringLiteral("Only [c](https://c.example/)."));
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("c"));
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Only c."));
    }
};

QTEST_MAIN(TestMarkdownLabel)
#include "tst_markdownlabel.moc"
