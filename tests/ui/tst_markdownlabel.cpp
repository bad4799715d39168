#include "platform/ui/MarkdownLabel.h"
#include "platform/ui/SeamDoubles.h"

#include <QAccessible>
#include <QTest>
#include <QVBoxLayout>

using platform::ui::MarkdownLabel;

class TestMarkdownLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QTest::newRow("emphasis inside a link")
            << "See [the *svgo* site](https://svgo.dev/)."
            << "See the svgo site." << QStringList{"the svgo site"}
            << QStringList{"https://svgo.dev/"};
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
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(label);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), shown);
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), shown);

        QCOMPARE(iface->childCount(), int(linkTexts.size()));
        for (int i = 0; i < linkTexts.size(); ++i) {
            QAccessibleInterface *link = iface->child(i);
            QVERIFY(link);
            QCOMPARE(link->role(), QAccessible::Link);
            QCOMPARE(link->text(QAccessible::Name), linkTexts.at(i));
            QCOMPARE(link->text(QAccessible::Description), linkUrls.at(i));
            QCOMPARE(link->parent(), iface);
            QCOMPARE(iface->indexOfChild(link), i);
            QVERIFY(!link->state().invisible);
            // The link stands where its text is drawn, inside the label.
            const QRect place = link->rect();
            QVERIFY(!place.isEmpty());
            QVERIFY(QRect(label->mapToGlobal(QPoint()), label->size()).contains(place));
        }
    }

    void linkOpensWhenActivated()
    {
        platform::ui::RecordingUrlOpener opener;
        MarkdownLabel label(QStringLiteral("Install [SVGO](https://svgo.dev/) with "
                                           "[Homebrew](https://brew.sh/)."));
        QAccessibleInterface *homebrew = QAccessible::queryAccessibleInterface(&label)->child(1);
        QVERIFY(homebrew);
        QAccessibleActionInterface *actions = homebrew->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(opener.urls(), QList<QUrl>{QUrl(QStringLiteral("https://brew.sh/"))});
    }

    void newTextReplacesTheLinks()
    {
        MarkdownLabel label(QStringLiteral("[a](https://a.example/) and [b](https://b.example/)"));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&label);
        QCOMPARE(iface->childCount(), 2);
        label.setMarkdown(QStringLiteral("Only [c](https://c.example/)."));
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("c"));
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Only c."));
    }
};

QTEST_MAIN(TestMarkdownLabel)
#include "tst_markdownlabel.moc"
