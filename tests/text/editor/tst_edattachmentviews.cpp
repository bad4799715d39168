/*
 * Checks how a text view shows widgets for attachment characters (U+FFFC) in its text: where the
 * widgets sit, when they come and go, how clicks reach them, and what accessibility reports. Most
 * tests build a Fixture, which puts an attachment into a shown view and lays it out. They then
 * edit, scroll or click, settle the layout again if the change calls for it, and compare the
 * widget with a frame worked out from the layout engine. Swatch counts the presses that reach a
 * widget, and ClickDelegate records what the view asks and tells its client. Offsets count
 * characters from 0, so each attachment takes up one offset.
 */
#include "text/editor/EdTextAttachment.h"
#include "text/editor/EdTextLayoutFragment.h"
#include "text/editor/EdTextView.h"

#include <QAccessible>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtTest>

#include "platform/foundation/UndoManager.h"

using namespace editor;
namespace Attr = textkit::Attr;
using textkit::CharRange;
using textkit::TextAttachmentPtr;
using textkit::TextLocation;
using textkit::TextRange;

// Makes the range type known to QVariant, so that it can be a column of test data, as in
// selectingAttachments_data().
Q_DECLARE_METATYPE(textkit::CharRange)

namespace {

/// A solid red square that counts the presses it receives.
class Swatch : public QWidget
{
public:
    // Goes up on a press, not on a finished click, so a press that lands elsewhere leaves it as it
    // was.
    int presses = 0;

protected:
    // One flat colour lets a test tell the widget from the text by a single pixel of a grabbed
    // image.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        // A plain QWidget ignores mouse events, and Qt then offers them to the parent. Accepting
        // the press keeps it from going on to the viewport.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

// Each call makes a new attachment, so two results never compare equal and a test can tell them
// apart by pointer. The factory makes a new Swatch each time it is called, which allows an
// attachment to get a second widget after its first is gone.
std::shared_ptr<EdViewTextAttachment> swatchAttachment(QString fileName = {})
{
    return std::make_shared<EdViewTextAttachment>(
        QSizeF(20, 14), [] { return new Swatch; }, std::move(fileName));
}

/// A shown view of a fixed size whose text holds one attachment at @p index.
struct Fixture
{
    // Builds, shows and lays out the view, so a test can ask for attachment widgets as soon as the
    // constructor returns. The text must already hold U+FFFC at the index, because the attribute
    // is only laid over that one character. A negative index adds no attachment.
    Fixture(const QString &text, qsizetype index, TextAttachmentPtr attachment = swatchAttachment(),
            bool wraps = true)
        : attachment(std::move(attachment))
    {
        view.resize(400, 300);
        view.setFont(QFont(QStringLiteral("Monospace"), 12));
        if (!wraps)
            view.setWidthTracksTextView(true);
        view.setText(text);
        // The parameter of the same name was moved from in the initializer list and is now empty.
        // Only this->attachment still holds the pointer.
        if (index >= 0)
            view.addAttributes({{Attr::Attachment, QVariant::fromValue(this->attachment)}},
                               CharRange{index, 1});
        view.show();
        settle();
    }

    // Forces a layout pass even if the view believes it owes none. It does not process events
    // itself, so tests that wait for a widget to be deleted use the QTRY macros afterwards.
    void settle()
    {
        view.setNeedsLayout();
        view.layoutIfNeeded();
    }

    // Gives null both for no widget and for several, so a test that verifies the result also
    // checks that there is exactly one.
    QWidget *onlyView() const
    {
        const QList<QWidget *> views = view.attachmentViews();
        return views.size() == 1 ? views.first() : nullptr;
    }

    /// Where the attachment's frame is in the viewport, from the engine's own geometry.
    QRectF expectedFrame(qsizetype index) const
    {
        // Without a fragment or a frame for this offset the result is an empty rectangle. A test
        // that relies on it can check for that first, so that a missing frame does not pass for a
        // position.
        textkit::TextLayoutFragmentPtr fragment =
            view.textLayoutManager()->textLayoutFragment(TextLocation(index));
        const std::optional<QRectF> frame =
            fragment ? fragment->frameForTextAttachment(TextLocation(index)) : std::nullopt;
        if (!frame)
            return {};
        const QRectF visible = view.visibleRect();
        // The engine gives the frame relative to its fragment. Adding the fragment's and the
        // content's origins and taking off the scroll position leads to the viewport. For example,
        // x = 14 in a fragment at 0, with the content at 5 and the view scrolled by 10, gives 14 +
        // 0 + 5 - 10 = 9.
        return frame->translated(fragment->layoutFragmentFrame().topLeft() +
                                 view.contentFrame().topLeft() - visible.topLeft());
    }

    // Kept so that tests can compare it by pointer with what the view returns. Being declared
    // before the view, it is destroyed after it.
    TextAttachmentPtr attachment;
    EdTextView view;
};

/// Records what the text view asks and tells about attachment clicks.
struct ClickDelegate : EdTextViewDelegate
{
    // The answer given to the view's question; a test sets it to false to refuse the interaction.
    bool allow = true;
    // The offsets in the order the calls came in. Keeping the two lists apart shows a click that
    // was asked about but never reported.
    QList<qsizetype> asked, told;
    bool shouldAllowInteractionWith(EdTextView *, const QVariant &, TextLocation at) override
    {
        // Recorded before the answer is given, so a refused click shows up here too.
        asked.append(at.offset);
        return allow;
    }
    bool clickedOnAttachment(EdTextView *, const QVariant &, TextLocation at) override
    {
        told.append(at.offset);
        return true;
    }
};

// Rounds position and size separately, so the size does not depend on where the frame lies: x =
// 16.6 with a width of 20 becomes 17 and 20. Widget geometry is in whole pixels, so frames go
// through this before they are compared.
QRect pixelRect(const QRectF &r)
{
    return QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height()));
}

QString manyLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines.join(u'\n');
}

} // namespace

// Every test builds its own view, so none depends on what another left behind. A function ending
// in _data supplies the rows for the test of the same name, which runs once for each row.
class TestEdAttachmentViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test, so that the writable standard locations already point to Qt's
    // test folders when a view is made.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void viewIsAChildWidgetAtTheAttachment()
    {
        Fixture f(QStringLiteral("ab\uFFFCcd"), 2);
        QWidget *view = f.onlyView();
        QVERIFY(view);
        QCOMPARE(view->parentWidget(), f.view.viewport());
        QVERIFY(view->isVisible());
        const QRectF expected = f.expectedFrame(2);
        // Rules out the empty rectangle that expectedFrame() returns on failure, before the
        // position is compared with it.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(view->geometry(), pixelRect(expected));
        QCOMPARE(view->size(), QSize(20, 14));
        // The text makes room for it: the character after it starts at its right edge or beyond.
        const std::optional<QRectF> after =
            textSegmentFrame(*f.view.textLayoutManager(), TextRange(TextLocation(3)));
        QVERIFY(after);
        // The segment's x is measured in the layout and the expected frame in the viewport, so the
        // content's left edge is taken off. This works because the view is not scrolled sideways.
        // Half a pixel is allowed for fractional positions.
        QVERIFY(after->x() >= expected.right() - f.view.contentFrame().x() - 0.5);

        // What shows on screen is the widget, drawn over the text.
        const QImage image = f.view.viewport()->grab().toImage();
        QCOMPARE(image.pixelColor(view->geometry().center()), QColor(Qt::red));
        // A second sample well to the right of the widget shows that the red belongs to the widget
        // and does not fill the line.
        const QPoint beside(view->geometry().right() + 40, view->geometry().center().y());
        QVERIFY(image.pixelColor(beside) != QColor(Qt::red));
    }

    void attachmentsWithoutViewsGetNoWidget_data()
    {
        QTest::addColumn<bool>("withFactory");
        QTest::newRow("plain attachment") << false;
        QTest::newRow("attachment whose factory makes nothing") << true;
    }
    void attachmentsWithoutViewsGetNoWidget()
    {
        QFETCH(bool, withFactory);
        TextAttachmentPtr attachment =
            withFactory ? std::make_shared<EdViewTextAttachment>(
                              QSizeF(20, 14), []() -> QWidget * { return nullptr; })
                        : std::make_shared<textkit::TextAttachment>(QSizeF(20, 14));
        Fixture f(QStringLiteral("ab\uFFFCcd"), 2, attachment);
        QVERIFY(f.view.attachmentViews().isEmpty());
        // Also looks at the viewport's children, since a stray widget could exist without being in
        // the view's own list.
        QVERIFY(f.view.viewport()->findChildren<QWidget *>().isEmpty());
    }

    void viewFollowsScrolling_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::newRow("down") << true;
        QTest::newRow("sideways on an unwrapped line") << false;
    }
    void viewFollowsScrolling()
    {
        QFETCH(bool, vertical);
        // The vertical text puts the attachment on the eleventh line: ten lines with their
        // newlines take offsets 0 to 69, the x is at 70 and the attachment at 71. In the sideways
        // text it follows 25 letters, at offset 25, and the 400 letters after it give the line
        // room to scroll.
        const QString text =
            vertical ? manyLines(10) + QStringLiteral("\nx\uFFFCy\n") + manyLines(200)
                     : QStringLiteral("%1\uFFFC%2").arg(QString(25, u'a'), QString(400, u'b'));
        const qsizetype index = text.indexOf(QChar(0xFFFC));
        Fixture f(text, index, swatchAttachment(), /*wraps=*/vertical);
        QWidget *view = f.onlyView();
        QVERIFY(view);
        const QRect before = view->geometry();
        QScrollBar *bar = vertical ? f.view.verticalScrollBar() : f.view.horizontalScrollBar();
        // A shorter range would cut the scroll below short, and the widget would then move by less
        // than the 60 pixels expected.
        QVERIFY(bar->maximum() > 60);
        bar->setValue(bar->value() + 60);
        // No settle() comes between the scroll and these checks: scrolling alone has to move the
        // widget, and it must stay the same widget.
        QCOMPARE(f.onlyView(), view);
        QCOMPARE(view->geometry(), before.translated(vertical ? QPoint(0, -60) : QPoint(-60, 0)));
        QCOMPARE(view->geometry(), pixelRect(f.expectedFrame(index)));
    }

    void viewFollowsRelayout()
    {
        // Text typed before the attachment on its line moves the attachment, and its widget.
        Fixture f(QStringLiteral("ab\uFFFCcd"), 2);
        // A guarded pointer, because the new layout may replace the widget and delete this one.
        QPointer<QWidget> view = f.onlyView();
        QVERIFY(view);
        const int x = view->x();
        f.view.replaceCharacters(TextRange(TextLocation(0)), QStringLiteral("wxyz"));
        f.settle();
        QWidget *now = f.onlyView();
        QVERIFY(now);
        QVERIFY(now->x() > x);
        // Four characters typed at the start move the attachment from offset 2 to 6.
        QCOMPARE(now->geometry(), pixelRect(f.expectedFrame(6)));
        // Exactly one widget shows the attachment: a replaced one is deleted.
        QTRY_COMPARE_WITH_TIMEOUT(f.view.viewport()->findChildren<Swatch *>().size(), 1, 2000);
    }

    void viewGoesWithItsFragment_data()
    {
        QTest::addColumn<bool>("byDeleting");
        QTest::newRow("attachment deleted") << true;
        QTest::newRow("paragraph scrolled far away") << false;
    }
    void viewGoesWithItsFragment()
    {
        QFETCH(bool, byDeleting);
        const QString text = QStringLiteral("x\uFFFCy\n") + manyLines(2000);
        // The 2000 lines after the attachment make the text long enough for its paragraph to be
        // far out of sight at the bottom.
        Fixture f(text, 1);
        QPointer<QWidget> view = f.onlyView();
        QVERIFY(view);
        if (byDeleting) {
            f.view.replaceCharacters(TextRange::fromOffsets(1, 2), QString());
        } else {
            f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->maximum());
        }
        f.settle();
        // The widget must really be destroyed, not just hidden or dropped from the list. The
        // deletion may wait for the event loop, hence the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(view.isNull(), 2000);
        QVERIFY(f.view.attachmentViews().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(f.view.viewport()->findChildren<Swatch *>().isEmpty(), 2000);
        if (!byDeleting) {
            // Back at the top, the attachment shows again, in a new widget.
            f.view.verticalScrollBar()->setValue(0);
            f.settle();
            QVERIFY(f.onlyView());
            QCOMPARE(f.onlyView()->geometry(), pixelRect(f.expectedFrame(1)));
        }
    }

    void hitTesting_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("inside the attachment view") << QStringLiteral("attachment");
        QTest::newRow("on the text") << QStringLiteral("text");
        QTest::newRow("below the text") << QStringLiteral("empty");
        QTest::newRow("on a scroll bar") << QStringLiteral("scrollbar");
    }
    void hitTesting()
    {
        QFETCH(QString, where);
        Fixture f(QStringLiteral("ab\uFFFCcd\n") + manyLines(100), 2);
        QWidget *attachmentView = f.onlyView();
        QVERIFY(attachmentView);
        // hitTest() takes points in the view's own coordinates, while the attachment widget's
        // geometry is relative to the viewport. Adding this origin converts one to the other.
        const QPoint viewportOrigin = f.view.viewport()->mapTo(&f.view, QPoint(0, 0));
        QPoint point;
        QWidget *expected = nullptr;
        if (where == QStringLiteral("attachment")) {
            point = viewportOrigin + attachmentView->geometry().center();
            expected = attachmentView;
        } else if (where == QStringLiteral("text")) {
            point = viewportOrigin + QPoint(5, attachmentView->geometry().center().y());
            expected = &f.view;
        } else if (where == QStringLiteral("empty")) {
            // Blank space, like the text, belongs to the view itself and does not give null.
            point = viewportOrigin + QPoint(300, 250);
            expected = &f.view;
        } else {
            QScrollBar *bar = f.view.verticalScrollBar();
            // The hundred extra lines make the vertical bar necessary, but it may show only after
            // events have run.
            QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 2000);
            point = bar->mapTo(&f.view, bar->rect().center());
            expected = bar;
        }
        QCOMPARE(f.view.hitTest(point), expected);
        // A point outside the view gives null, unlike a blank spot inside it.
        QCOMPARE(f.view.hitTest(QPointF(-1, -1)), nullptr);
    }

    void aClickInsideTheAttachmentReachesIt()
    {
        Fixture f(QStringLiteral("ab\uFFFCcd"), 2);
        auto *swatch = static_cast<Swatch *>(f.onlyView());
        QVERIFY(swatch);
        // The clicks below go through the native window, which has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        // Through the window, as a real click is routed.
        const QPoint inWindow = swatch->mapTo(f.view.window(), swatch->rect().center());
        QTest::mouseClick(f.view.window()->windowHandle(), Qt::LeftButton, {}, inWindow);
        QCOMPARE(swatch->presses, 1);
        const QPoint onText =
            f.view.viewport()->mapTo(f.view.window(), QPoint(2, swatch->geometry().center().y()));
        QTest::mouseClick(f.view.window()->windowHandle(), Qt::LeftButton, {}, onText);
        // The second click lands on the text to the left, so the count must stay at 1.
        QCOMPARE(swatch->presses, 1);
    }

    void aClickTheAttachmentLetsPassIsNoClickOnTheText()
    {
        // Counts the presses that reach the text view's own handler and then passes them on, so
        // the view still behaves as usual.
        struct CountingView : EdTextView
        {
            int presses = 0;
            void mousePressEvent(QMouseEvent *event) override
            {
                ++presses;
                EdTextView::mousePressEvent(event);
            }
        } view;
        // A bare QWidget ignores mouse presses, so Qt would offer this one to the parent widgets.
        // A Swatch would not do here, as it accepts the press.
        auto attachment =
            std::make_shared<EdViewTextAttachment>(QSizeF(20, 14), [] { return new QWidget; });
        view.resize(400, 300);
        view.setText(QStringLiteral("ab\uFFFCcd"));
        view.addAttributes({{Attr::Attachment, QVariant::fromValue(TextAttachmentPtr(attachment))}},
                           CharRange{2, 1});
        view.show();
        view.setNeedsLayout();
        view.layoutIfNeeded();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.attachmentViews().size(), 1);
        QWidget *plain = view.attachmentViews().first();
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {},
                          plain->mapTo(&view, plain->rect().center()));
        // The press on the attachment must not arrive as a press on the text, yet the selection
        // below shows that it was handled.
        QCOMPARE(view.presses, 0);
        QCOMPARE(view.selectedRange(), (CharRange{2, 1})); // the bridge saw the click
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {},
                          view.viewport()->mapTo(&view, QPoint(2, plain->geometry().center().y())));
        // A press on the text does raise the count, which proves that the zero above was not due
        // to a counter that never works.
        QCOMPARE(view.presses, 1);
    }

    void clickingTheAttachment_data()
    {
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("told");
        QTest::newRow("plain view, allowed") << false << true << true << true << 1;
        // Refusing only holds back the report to the delegate; the attachment is selected all the
        // same.
        QTest::newRow("plain view, refused: still selected, not told")
            << false << true << false << true << 0;
        QTest::newRow("not selectable: nothing selected, still told")
            << false << false << true << false << 1;
        // A push button handles mouse events itself, so this row checks that the click is noticed
        // even when the widget uses it up.
        QTest::newRow("button view, allowed") << true << true << true << true << 1;
    }
    void clickingTheAttachment()
    {
        QFETCH(bool, button);
        QFETCH(bool, selectable);
        QFETCH(bool, allow);
        QFETCH(bool, selected);
        QFETCH(int, told);
        auto attachment =
            button ? std::make_shared<EdViewTextAttachment>(
                         QSizeF(40, 18), [] { return new QPushButton(QStringLiteral("Go")); })
                   : swatchAttachment();
        Fixture f(QStringLiteral("ab\uFFFCcd"), 2, attachment);
        f.view.setIsEditable(false);
        f.view.setIsSelectable(selectable);
        ClickDelegate delegate;
        delegate.allow = allow;
        f.view.setDelegate(&delegate);
        QWidget *view = f.onlyView();
        QVERIFY(view);
        QVERIFY(attachmentInteractionBridge(view));
        QCOMPARE(button, qobject_cast<QPushButton *>(view) != nullptr);
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        // The delegate is asked exactly once in every row, even where the view cannot select or
        // the answer is no.
        QCOMPARE(delegate.asked, QList<qsizetype>{2});
        QCOMPARE(delegate.told.size(), told);
        // Where nothing may be selected, the range stays at the empty one at the start of the
        // text.
        QCOMPARE(f.view.selectedRange(), selected ? (CharRange{2, 1}) : (CharRange{0, 0}));
    }

    void aDragOutOfTheViewIsNoClick()
    {
        Fixture f(QStringLiteral("ab\uFFFCcd"), 2);
        ClickDelegate delegate;
        f.view.setDelegate(&delegate);
        QWidget *view = f.onlyView();
        QVERIFY(view);
        QTest::mousePress(view, Qt::LeftButton, {}, view->rect().center());
        // The press was inside, but the release lies 30 pixels beyond the corner. Only both
        // together make a click, so the delegate is not even asked.
        QTest::mouseRelease(view, Qt::LeftButton, {}, view->rect().bottomRight() + QPoint(30, 30));
        QVERIFY(delegate.asked.isEmpty());
        QCOMPARE(f.view.selectedRange(), (CharRange{0, 0}));
    }

    void bridgeFollowsTheAttachmentWhenTextMovesIt()
    {
        Fixture f(QStringLiteral("first\nab\uFFFCcd"), 8);
        ClickDelegate delegate;
        f.view.setDelegate(&delegate);
        // The newline counts too, so the attachment starts at offset 8, and three typed characters
        // bring it to 11. The bridge must report the current offset, not the one it had when the
        // widget was placed.
        f.view.replaceCharacters(TextRange(TextLocation(0)), QStringLiteral("123"));
        f.settle();
        QWidget *view = f.onlyView();
        QVERIFY(view);
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        QCOMPARE(delegate.asked, QList<qsizetype>{11});
        QCOMPARE(f.view.selectedRange(), (CharRange{11, 1}));
    }

    void aClickThatRelaysOutAtOnceIsSafe()
    {
        // The client replaces the attachment from inside the click: the button that was clicked
        // goes, but not while its own click is still being handled.
        struct Replacing : EdTextViewDelegate
        {
            bool clickedOnAttachment(EdTextView *view, const QVariant &, TextLocation at) override
            {
                view->replaceCharacters(TextRange::fromOffsets(at.offset, at.offset + 1),
                                        QStringLiteral("X"));
                // Laying out here, inside the callback, drops the button's attachment while the
                // button's mouse event is still on the call stack. That is the hardest moment to
                // remove the widget.
                view->setNeedsLayout();
                view->layoutIfNeeded();
                return true;
            }
        } delegate;
        auto attachment = std::make_shared<EdViewTextAttachment>(
            QSizeF(40, 18), [] { return new QPushButton(QStringLiteral("Go")); });
        Fixture f(QStringLiteral("ab￼cd"), 2, attachment);
        f.view.setDelegate(&delegate);
        QPointer<QWidget> button = f.onlyView();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCOMPARE(f.view.text().value_or(QString()), QStringLiteral("abXcd"));
        QVERIFY(f.view.attachmentViews().isEmpty());
        // The widget has already left the view's list, but its deletion may come later, once its
        // own event handler has returned.
        QTRY_VERIFY_WITH_TIMEOUT(button.isNull(), 2000);
    }

    void aPlacedViewIsOnlyMoved()
    {
        Fixture f(QStringLiteral("ab￼cd"), 2);
        QWidget *view = f.onlyView();
        QVERIFY(view);
        // A mark set after placement: a new widget, or a second setup of the old one, would lose
        // it.
        view->setAccessibleName(QStringLiteral("renamed"));
        f.view.replaceCharacters(TextRange(TextLocation(0)), QStringLiteral("\n"));
        f.settle();
        QCOMPARE(f.onlyView(), view);
        QCOMPARE(view->geometry(), pixelRect(f.expectedFrame(3)));
        QCOMPARE(view->accessibleName(), QStringLiteral("renamed"));
        // Placing the widget again must not attach a second bridge, since then one click could be
        // handled twice.
        QCOMPARE(view->findChildren<EdTextAttachmentViewInteractionBridge *>().size(), 1);
    }

    void accessibleName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("ownName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named file")
            << QStringLiteral("logo.svg") << QString() << QStringLiteral("Attachment: logo.svg");
        QTest::newRow("no file") << QString() << QString() << QStringLiteral("Text attachment");
        // A name the widget brings along wins over the one made from the file name.
        QTest::newRow("own name kept")
            << QStringLiteral("logo.svg") << QStringLiteral("Preview") << QStringLiteral("Preview");
    }
    void accessibleName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, ownName);
        QFETCH(QString, expected);
        auto attachment = std::make_shared<EdViewTextAttachment>(
            QSizeF(20, 14),
            [ownName] {
                auto *w = new QWidget;
                // For rows without an own name this sets an empty string, which must count as
                // having no name.
                w->setAccessibleName(ownName);
                return w;
            },
            fileName);
        Fixture f(QStringLiteral("ab\uFFFCcd"), 2, attachment);
        QWidget *view = f.onlyView();
        QVERIFY(view);
        QCOMPARE(view->accessibleName(), expected);
    }

    void accessibleRole_data()
    {
        QTest::addColumn<bool>("button");
        QTest::addColumn<int>("role");
        QTest::newRow("a view of no particular kind is an image")
            << false << int(QAccessible::Graphic);
        QTest::newRow("a button keeps its role") << true << int(QAccessible::Button);
    }
    void accessibleRole()
    {
        QFETCH(bool, button);
        QFETCH(int, role);
        auto attachment =
            std::make_shared<EdViewTextAttachment>(QSizeF(40, 18), [button]() -> QWidget * {
                // The cast gives both branches a common type, as the two widget classes do not
                // convert to each other.
                return button ? static_cast<QWidget *>(new QPushButton(QStringLiteral("Go")))
                              : new Swatch;
            });
        Fixture f(QStringLiteral("ab\uFFFCcd"), 2, attachment);
        QWidget *view = f.onlyView();
        QVERIFY(view);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
        QVERIFY(accessible);
        QCOMPARE(int(accessible->role()), role);
        // A plain widget elsewhere is unaffected.
        QWidget other;
        // Client is what Qt reports for a bare QWidget. The check makes sure that the image role
        // is given to attachment widgets and not to widgets in general.
        QCOMPARE(QAccessible::queryAccessibleInterface(&other)->role(), QAccessible::Client);
    }

    void attachmentQueries()
    {
        Fixture f(QStringLiteral("ab\uFFFCcd"), 2);
        QCOMPARE(f.view.textAttachment(TextLocation(2)), f.attachment);
        QCOMPARE(f.view.textAttachment(TextLocation(1)), nullptr);
        // The text has five characters at offsets 0 to 4, so 5 is its end. That offset and the
        // negative one must give null.
        QCOMPARE(f.view.textAttachment(TextLocation(5)), nullptr);
        QCOMPARE(f.view.textAttachment(TextLocation(-1)), nullptr);
        QCOMPARE(f.view.textAttachmentRange(TextLocation(2)),
                 std::optional<TextRange>(TextRange::fromOffsets(2, 3)));
        QVERIFY(!f.view.textAttachmentRange(TextLocation(3)).has_value());
    }

    void listingAttachmentsInDocumentOrder()
    {
        // The attachment characters are at offsets 1, 4 and 6, and the text is 7 long. The fixture
        // covers the first and the next calls the other two.
        Fixture f(QStringLiteral("a\uFFFCb\n\uFFFCc\uFFFC"), 1);
        const TextAttachmentPtr second = swatchAttachment();
        f.view.addAttributes({{Attr::Attachment, QVariant::fromValue(second)}}, CharRange{4, 1});
        // The same attachment twice: each run is listed.
        f.view.addAttributes({{Attr::Attachment, QVariant::fromValue(f.attachment)}},
                             CharRange{6, 1});
        const auto all = f.view.textAttachments();
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0].first, f.attachment);
        QCOMPARE(all[0].second, TextRange::fromOffsets(1, 2));
        QCOMPARE(all[1].first, second);
        QCOMPARE(all[1].second, TextRange::fromOffsets(4, 5));
        QCOMPARE(all[2].second, TextRange::fromOffsets(6, 7));
        // The end of the range is exclusive: 3 to 6 takes in offset 4 but not the attachment at 6.
        const auto inRange = f.view.textAttachments(TextRange::fromOffsets(3, 6));
        QCOMPARE(inRange.size(), 1);
        QCOMPARE(inRange[0].first, second);
        // A range that runs past the end of the text gives an empty list; it is not cut down to
        // the part that exists.
        QVERIFY(f.view.textAttachments(TextRange::fromOffsets(3, 99)).isEmpty());
    }

    void selectingAttachments_data()
    {
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<CharRange>("expected");
        QTest::newRow("selectable view") << true << CharRange{1, 1};
        QTest::newRow("view that cannot select") << false << CharRange{0, 0};
    }

    void selectingAttachments()
    {
        QFETCH(bool, selectable);
        QFETCH(CharRange, expected);
        Fixture f(QStringLiteral("a\uFFFCb\uFFFC"), 1);
        f.view.addAttributes({{Attr::Attachment, QVariant::fromValue(f.attachment)}},
                             CharRange{3, 1});
        // Set while the view can still select, so that the row without selection has a known range
        // to keep.
        f.view.setSelectedRange({0, 0});
        f.view.setIsSelectable(selectable);
        // By attachment: its first run in document order.
        QVERIFY(f.view.selectTextAttachment(f.attachment));
        QCOMPARE(f.view.selectedRange(), expected);
        // An attachment that is not in the text, or an offset holding an ordinary letter, gives
        // false.
        QVERIFY(!f.view.selectTextAttachment(swatchAttachment()));
        QVERIFY(!f.view.selectTextAttachment(TextLocation(0)));
        QVERIFY(f.view.selectTextAttachment(TextLocation(3)));
        if (selectable)
            QCOMPARE(f.view.selectedRange(), (CharRange{3, 1}));
    }

    void insertingReplacingAndRemovingAreUndoneOneByOne()
    {
        Fixture f(QStringLiteral("abc"), -1);
        const TextAttachmentPtr one = swatchAttachment();
        const TextAttachmentPtr two = swatchAttachment();
        f.view.insertTextAttachment(one, TextLocation(1));
        QCOMPARE(f.view.text().value(), QStringLiteral("a\uFFFCbc"));
        QCOMPARE(f.view.textAttachment(TextLocation(1)), one);
        // Replaces "bc" at offsets 2 and 3 by one attachment character, so the text shrinks from
        // four characters to three.
        f.view.replaceCharacters(TextRange::fromOffsets(2, 4), two);
        QCOMPARE(f.view.text().value(), QStringLiteral("a\uFFFC\uFFFC"));
        QCOMPARE(f.view.textAttachment(TextLocation(2)), two);
        f.view.removeText(TextRange::fromOffsets(0, 1));
        QCOMPARE(f.view.text().value(), QStringLiteral("\uFFFC\uFFFC"));
        f.settle();
        // Two attachments side by side each get their own widget, found by their offsets after the
        // deletion, 0 and 1.
        QCOMPARE(f.view.attachmentViews().size(), 2);
        QVERIFY(f.view.textAttachmentView(TextLocation(1)));
        QVERIFY(f.view.textAttachmentView(TextLocation(1)) !=
                f.view.textAttachmentView(TextLocation(0)));
        // Each undo takes back exactly one of the three edits, the latest first. Edits merged into
        // one step would skip one of these texts.
        f.view.undoManager()->undo();
        QCOMPARE(f.view.text().value(), QStringLiteral("a\uFFFC\uFFFC"));
        f.view.undoManager()->undo();
        QCOMPARE(f.view.text().value(), QStringLiteral("a\uFFFCbc"));
        f.view.undoManager()->undo();
        QCOMPARE(f.view.text().value(), QStringLiteral("abc"));
        QVERIFY(f.view.textAttachments().isEmpty());
    }

    void attachmentViewOnlyWhileItsParagraphShows()
    {
        Fixture f(QStringLiteral("\uFFFC\n") + manyLines(2000), 0);
        QVERIFY(f.view.textAttachmentView(TextLocation(0)));
        // Offset 1 is the newline right after the attachment, so being next to one is not enough
        // to get a widget.
        QVERIFY(!f.view.textAttachmentView(TextLocation(1)));
        f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->maximum());
        f.settle();
        QVERIFY(!f.view.textAttachmentView(TextLocation(0)));
        f.view.verticalScrollBar()->setValue(0);
        f.settle();
        // Looked up anew, because the widget from before the scroll may have been deleted.
        QWidget *view = f.view.textAttachmentView(TextLocation(0));
        QVERIFY(view);
        // Placing the views again keeps the same widget where the attachment is.
        f.view.invalidateAttachmentViews();
        QCOMPARE(f.view.textAttachmentView(TextLocation(0)), view);
        QCOMPARE(view->geometry(), pixelRect(f.expectedFrame(0)));
    }
};

// Supplies main() with the application object that widgets need. The include below it is required
// because the class with Q_OBJECT is defined in a source file, so its generated code has to be
// compiled here.
QTEST_MAIN(TestEdAttachmentViews)
#include "tst_edattachmentviews.moc"
