/*
 * Builds form pages from real widgets and reads back where labels and controls ended up, which
 * margins were applied and what a screen reader is told. Tests that compare positions or
 * visibility first pass their window through settle(), because Qt's layouts have no final geometry
 * before that. The hidden:: modifiers are called on a row, a page or a widget around the page, and
 * the result is read from the page, section or row below, so these tests also pin down how a value
 * travels down the widget tree. Where a test has a partner ending in _data, the partner supplies
 * the rows that QFETCH reads.
 */
#include "platform/ui/Environment.h"
#include "platform/ui/FormEnvironment.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/HiddenModifiers.h"
#include "platform/ui/SettingsSpacer.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace platform::ui;

namespace {

// Where `widget` sits in `page`'s coordinates.
QRect placeIn(const QWidget *widget, const QWidget *page)
{
    // mapTo() needs `page` to be an ancestor of `widget`. With both corners in page coordinates,
    // widgets that have different parents can be compared directly.
    return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
}

// Shows the window and lets its layouts finish. Geometry read before this call is not the final
// one, and isVisible() is false for everything inside a window that is not shown.
void settle(QWidget &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Layout requests posted while the window was being shown are still in the queue at this
    // point, so they are handled before the caller measures.
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. A slot ending in _data
// is not a test itself: it runs first and fills the table for the slot with the same name. A new
// test that is not declared here as a slot is not run.
class TestFormPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupedRowPutsLabelLeadingAndControlTrailing();
    void groupedTextFieldTakesRemainingWidth();
    void columnsStyleLinesUpLabelsAcrossSections();
    void unlabelledColumnsRowStandsInControlColumn();
    void labelNamesItsControl_data();
    void labelNamesItsControl();
    void sectionHidesWhileAllItsRowsAreHidden();
    void insetsFollowModifierFromAnyAncestor_data();
    void insetsFollowModifierFromAnyAncestor();
    void rowInsetsAndIndentation();
    void absentRowInsetsBringBackStyleDefault();
    void sectionBackgroundFollowsStyleAndModifier_data();
    void sectionBackgroundFollowsStyleAndModifier();
    void rowBackgroundFillsTheBox();
    void accessoryBarJoinsLastSection();
    void accessoryBarWithoutSectionsClosesPage();
    void accessoriesFollowTheirVisibility();
    void infoActionShowsButtonPerRow();
    void footerStandsUnderSections();
    void settingsSpacerIsFixedGap_data();
    void settingsSpacerIsFixedGap();
    void tabGoesFromControlToControl();
};

void TestFormPage::groupedRowPutsLabelLeadingAndControlTrailing()
{
    FormPage page(FormStyle::Grouped);
    page.resize(480, 300);
    auto *toggle = new QCheckBox;
    FormRow *row = page.addSection()->addRow(QStringLiteral("Overwrite Files"), toggle);
    settle(page);
    const QRect label = placeIn(row->label(), &page);
    const QRect control = placeIn(toggle, &page);
    // Strictly less, because right() is the last pixel column inside the label: equal values would
    // mean the two share a column.
    QVERIFY(label.right() < control.left());
    // The control hugs the trailing edge of the row, inside its insets.
    const QRect rowRect = placeIn(row, &page);
    // Both edges are inclusive coordinates, so the difference is the plain gap: 14 pixels pass and
    // 15 fail. The message prints the measured gap.
    QVERIFY2(rowRect.right() - control.right() <= 14,
             qPrintable(QStringLiteral("gap %1").arg(rowRect.right() - control.right())));
    // The leading inset of a grouped row is exact, unlike the upper limit used for the trailing
    // side.
    QCOMPARE(label.left() - rowRect.left(), 12);
}

void TestFormPage::groupedTextFieldTakesRemainingWidth()
{
    FormPage page(FormStyle::Grouped);
    page.resize(480, 300);
    auto *field = new QLineEdit;
    FormRow *row = page.addSection()->addRow(QStringLiteral("Prefix"), field);
    settle(page);
    // The field has to take more than 240 of the page's 480 pixels, which shows that it stretches
    // to fill the row.
    QVERIFY(field->width() > 480 / 2);
    // right() is x + width - 1, so adding 1 gives the first free column, and 12 more is the gap. A
    // label at x 12 with width 40 has right() 51, which puts the field at 64. This works only
    // while label and field share a parent, as both positions are relative to it.
    QCOMPARE(field->x(), row->label()->geometry().right() + 1 + 12);
}

// The two rows sit in different sections and have labels of different length, so their controls
// line up only if the label column is sized for the whole page and not per section.
void TestFormPage::columnsStyleLinesUpLabelsAcrossSections()
{
    FormPage page(FormStyle::Columns);
    auto *first = new QCheckBox(QStringLiteral("Copy automatically"));
    auto *second = new QLineEdit;
    FormRow *shortRow = page.addSection()->addRow(QStringLiteral("Text Output:"), first);
    FormRow *longRow = page.addSection()->addRow(QStringLiteral("SVGO Executable Path:"), second);
    settle(page);
    // Retries while events run, so a column width that is passed between sections shortly after
    // the window appears is still accepted.
    QTRY_COMPARE(placeIn(first, &page).left(), placeIn(second, &page).left());
    // Equal right edges mean that the short label is pushed against the control column instead of
    // starting at the left with the long one.
    QCOMPARE(placeIn(shortRow->label(), &page).right(), placeIn(longRow->label(), &page).right());
    // alignment() is a set of flags. Testing the one bit leaves the vertical alignment free to
    // change.
    QVERIFY(shortRow->label()->alignment() & Qt::AlignRight);
}

void TestFormPage::unlabelledColumnsRowStandsInControlColumn()
{
    FormPage page(FormStyle::Columns);
    auto *labelled = new QCheckBox(QStringLiteral("Check automatically"));
    auto *unlabelled = new QCheckBox(QStringLiteral("Download automatically"));
    FormSection *section = page.addSection();
    section->addRow(QStringLiteral("App Updates:"), labelled);
    FormRow *row = section->addRow(unlabelled);
    // A row added without a label text has a null label(), so code that walks over rows must check
    // it before use.
    QVERIFY(!row->label());
    settle(page);
    QTRY_COMPARE(placeIn(unlabelled, &page).left(), placeIn(labelled, &page).left());
}

// Each row gives the kind of control, the row's label, a name the control already has, and the
// name and description expected from the accessibility interface.
void TestFormPage::labelNamesItsControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("accessibleDescription");
    QTest::newRow("plain label") << "field"
                                 << "Prefix"
                                 << ""
                                 << "Prefix"
                                 << "";
    // The closing colon is punctuation for the eye and is dropped from the spoken name.
    QTest::newRow("label with colon") << "field"
                                      << "Text Output:"
                                      << ""
                                      << "Text Output"
                                      << "";
    // A single ampersand marks the mnemonic and disappears, while a doubled one stands for a real
    // ampersand: "&Width && Height" is read as "Width & Height".
    QTest::newRow("mnemonic and escaped ampersand") << "field"
                                                    << "&Width && Height"
                                                    << ""
                                                    << "Width & Height"
                                                    << "";
    // A name set by the caller wins over the label. The description stays empty in that case.
    QTest::newRow("control keeps its own name") << "field"
                                                << "Width"
                                                << "Indentation width"
                                                << "Indentation width"
                                                << "";
    // The check box text is already a name, so the label moves to the description, again without
    // its colon.
    QTest::newRow("check box with its own text keeps it, described by the label")
        << "titled check box"
        << "Text Output:"
        << ""
        << "Copy automatically"
        << "Text Output";
    QTest::newRow("check box without text is named by the label") << "bare check box"
                                                                  << "Overwrite Files"
                                                                  << ""
                                                                  << "Overwrite Files"
                                                                  << "";
}

void TestFormPage::labelNamesItsControl()
{
    QFETCH(QString, control);
    QFETCH(QString, label);
    QFETCH(QString, preset);
    QFETCH(QString, accessibleName);
    QFETCH(QString, accessibleDescription);
    FormPage page;
    QWidget *field = nullptr;
    // A value that is neither of the two compared here ends up as the check box without text, so a
    // new kind of control in the table needs its own branch.
    if (control == QLatin1String("field"))
        field = new QLineEdit;
    else if (control == QLatin1String("titled check box"))
        field = new QCheckBox(QStringLiteral("Copy automatically"));
    else
        field = new QCheckBox;
    // Has to come before addRow(), so that the row meets a control that already carries its name.
    // In the rows with an empty preset the control has none.
    field->setAccessibleName(preset);
    FormRow *row = page.addRow(label, field);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(field);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), accessibleName);
    QCOMPARE(iface->text(QAccessible::Description), accessibleDescription);
    // The buddy link is what makes the label's mnemonic move the focus to the control.
    QCOMPARE(row->label()->buddy(), field);
}

void TestFormPage::sectionHidesWhileAllItsRowsAreHidden()
{
    FormPage page;
    FormSection *section = page.addSection(QStringLiteral("Wrapping"));
    auto *prefix = new QLineEdit;
    auto *suffix = new QLineEdit;
    FormRow *a = section->addRow(QStringLiteral("Prefix"), prefix);
    FormRow *b = section->addRow(QStringLiteral("Suffix"), suffix);
    settle(page);
    QVERIFY(section->isVisible());
    // One of two rows is still shown, so the section with its title has to stay.
    a->hide();
    QVERIFY(section->isVisible());
    b->hide();
    QVERIFY(!section->isVisible());
    // Showing a row has to bring back a section that is itself hidden at that moment.
    b->show();
    QVERIFY(section->isVisible());
}

// The edges travel through the table as an int and are turned back into Edges in the test.
// EdgeInsets lists its values as top, leading, bottom, trailing.
void TestFormPage::insetsFollowModifierFromAnyAncestor_data()
{
    QTest::addColumn<bool>("onAncestor");
    QTest::addColumn<int>("edges");
    QTest::addColumn<EdgeInsets>("expected");
    // Taken from the style and not written as numbers, so the rows that change only some edges
    // still hold when the defaults change.
    const EdgeInsets style = FormPage::defaultInsets(FormStyle::Grouped);
    QTest::newRow("all edges on the page") << false << int(allEdges()) << EdgeInsets::uniform(16);
    QTest::newRow("all edges on an ancestor") << true << int(allEdges()) << EdgeInsets::uniform(16);
    // Only the top becomes 16. The other three edges must keep the style's value instead of
    // falling to zero.
    QTest::newRow("top only keeps the others")
        << false << int(Edge::Top) << EdgeInsets{16, style.leading, style.bottom, style.trailing};
    QTest::newRow("leading and trailing") << true << int(Edges(Edge::Leading) | Edge::Trailing)
                                          << EdgeInsets{style.top, 16, style.bottom, 16};
}

void TestFormPage::insetsFollowModifierFromAnyAncestor()
{
    QFETCH(bool, onAncestor);
    QFETCH(int, edges);
    QFETCH(EdgeInsets, expected);
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *page = new FormPage(FormStyle::Grouped);
    layout->addWidget(page);
    page->addRow(QStringLiteral("Mode"), new QLineEdit);
    // The modifier comes after the page has been built and given a row, so the page has to pick up
    // a later change, whether it was made on itself or on the widget around it.
    QWidget *returned = hidden::formInsets(onAncestor ? &holder : page, Edges(edges), 16);
    // The modifier hands back the widget it was given, which lets calls be nested. The cast gives
    // both branches one type.
    QCOMPARE(returned, onAncestor ? &holder : static_cast<QWidget *>(page));
    QCOMPARE(page->effectiveInsets(), expected);
    // effectiveInsets() is the computed value; this line checks that it also reached the layout.
    // In left-to-right order leading becomes the left margin.
    QCOMPARE(page->body()->layout()->contentsMargins(), expected.toMargins(Qt::LeftToRight));
}

void TestFormPage::rowInsetsAndIndentation()
{
    FormPage page;
    auto *field = new QLineEdit;
    FormRow *row = page.addRow(QStringLiteral("Width"), field);
    // Four different numbers, so that any swapped pair would show. Leading 4, top 2, trailing 8
    // and bottom 6 come out as QMargins(4, 2, 8, 6), because QMargins counts left, top, right,
    // bottom.
    hidden::formRowInsets(&page, EdgeInsets{2, 4, 6, 8});
    QCOMPARE(row->contentsMargins(), QMargins(4, 2, 8, 6));
    // A level is worth 20 pixels and is added to the leading inset only: two levels turn 4 into
    // 44.
    hidden::formRowIndentationLevel(row, 2);
    QCOMPARE(row->contentsMargins(), QMargins(4 + 40, 2, 8, 6));
    // Leading is now on the right, so the 44 changes sides and the trailing 8 goes left. The row
    // has to recompute this when the direction changes, without the modifiers being set again.
    page.setLayoutDirection(Qt::RightToLeft);
    QCOMPARE(row->contentsMargins(), QMargins(8, 2, 4 + 40, 6));
}

void TestFormPage::absentRowInsetsBringBackStyleDefault()
{
    // An absent value set closer to the rows is not the same as no value: it hides the one an
    // ancestor set, and the rows take their style's insets again.
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *page = new FormPage(FormStyle::Grouped);
    layout->addWidget(page);
    FormRow *row = page->addRow(QStringLiteral("Width"), new QLineEdit);
    // Recorded before any modifier is set; the last comparison needs these untouched style values.
    const QMargins styleMargins = row->contentsMargins();
    hidden::formRowInsets(&holder, EdgeInsets::uniform(30));
    hidden::formRowIndentationLevel(&holder, 3);
    // Three levels of 20 pixels add 60 to the leading 30, while the other edges stay at 30.
    QCOMPARE(row->contentsMargins(), QMargins(30 + 60, 30, 30, 30));
    // The page sits between the holder and the row, so its entry is the nearer one and is found
    // first.
    hidden::formRowInsets(page, std::nullopt);
    hidden::formRowIndentationLevel(page, std::nullopt);
    // holds() is true although the stored value is empty, which is how "set to nothing" is told
    // apart from "not set".
    QVERIFY(Environment::holds<FormRowInsetsKey>(page));
    QCOMPARE(row->contentsMargins(), styleMargins);
}

// Automatic leaves the choice to the style: grouped draws a background, columns does not. The
// other two rows override the style in each direction.
void TestFormPage::sectionBackgroundFollowsStyleAndModifier_data()
{
    QTest::addColumn<FormStyle>("style");
    QTest::addColumn<Visibility>("visibility");
    QTest::addColumn<bool>("draws");
    QTest::newRow("grouped by default") << FormStyle::Grouped << Visibility::Automatic << true;
    QTest::newRow("grouped, hidden") << FormStyle::Grouped << Visibility::Hidden << false;
    QTest::newRow("columns by default") << FormStyle::Columns << Visibility::Automatic << false;
    QTest::newRow("columns, visible") << FormStyle::Columns << Visibility::Visible << true;
}

void TestFormPage::sectionBackgroundFollowsStyleAndModifier()
{
    QFETCH(FormStyle, style);
    QFETCH(Visibility, visibility);
    QFETCH(bool, draws);
    FormPage page(style);
    FormSection *section = page.addSection();
    section->addRow(QStringLiteral("Mode"), new QLineEdit);
    // Set on the page and read from the section. Automatic is set explicitly here as well, so it
    // must give the same result as the style's default.
    hidden::sectionBackground(&page, visibility);
    QCOMPARE(section->drawsBackground(), draws);
}

void TestFormPage::rowBackgroundFillsTheBox()
{
    FormPage page(FormStyle::Grouped);
    page.resize(400, 200);
    FormSection *section = page.addSection();
    section->addRow(QStringLiteral("Mode"), new QLabel(QStringLiteral("File")));
    hidden::formRowBackground(&page, QBrush(QColor(0, 128, 0)));
    settle(page);
    const QImage shot = section->box()->grab().toImage();
    // Samples close to the top edge instead of the centre, so a fill that started more than three
    // pixels inside the box would be noticed.
    QCOMPARE(shot.pixelColor(shot.width() / 2, 3), QColor(0, 128, 0));
    // Without a brush the box returns to the palette's Base, the colour checked below.
    hidden::formRowBackground(&page, std::nullopt);
    QCOMPARE(section->boxBrush(), page.palette().brush(QPalette::Base));
}

void TestFormPage::accessoryBarJoinsLastSection()
{
    FormPage page;
    page.addSection()->addRow(QStringLiteral("Name"), new QLineEdit);
    FormSection *last = page.addSection();
    last->addRow(new QLabel(QStringLiteral("List")));
    auto *bar = new QPushButton(QStringLiteral("New Profile"));
    // The page takes the bar in itself, so the modifier returns the page and not a new widget
    // around it.
    QCOMPARE(hidden::accessoryBar(&page, bar), &page);
    QCOMPARE(page.accessoryBar(), bar);
    // With two sections present, the bar belongs to the last one, and page and section report the
    // same widget.
    QCOMPARE(last->accessoryBar(), bar);
    QVERIFY(last->box()->isAncestorOf(bar));
    // Replacing the bar deletes the old one.
    QPointer<QPushButton> old = bar;
    page.setAccessoryBar(new QPushButton(QStringLiteral("Other")));
    // QPointer becomes null when its object is destroyed. No events run between the replacement
    // and this check, so the old bar has to be gone at once; deleteLater() would not be enough.
    QVERIFY(old.isNull());
}

void TestFormPage::accessoryBarWithoutSectionsClosesPage()
{
    FormPage page;
    auto *bar = new QPushButton(QStringLiteral("Add"));
    page.setAccessoryBar(bar);
    QCOMPARE(page.accessoryBar(), bar);
    // There is no section to join, so the page places the bar in its own body.
    QVERIFY(page.body()->isAncestorOf(bar));
}

void TestFormPage::accessoriesFollowTheirVisibility()
{
    FormPage page;
    page.addRow(QStringLiteral("Mode"), new QLineEdit);
    auto *help = new QPushButton(QStringLiteral("Help"));
    QCOMPARE(hidden::formAccessory(&page, help), &page);
    settle(page);
    QVERIFY(help->isVisible());
    // The accessory is already on screen, so both visibility changes must act on an existing
    // widget. The value is set on the page, not on the button.
    hidden::formAccessoryVisibility(&page, Visibility::Hidden);
    QVERIFY(!help->isVisible());
    hidden::formAccessoryVisibility(&page, Visibility::Visible);
    QVERIFY(help->isVisible());
}

void TestFormPage::infoActionShowsButtonPerRow()
{
    FormPage page;
    FormRow *first = page.addRow(QStringLiteral("Mode"), new QLineEdit);
    FormRow *second = page.addRow(QStringLiteral("Width"), new QLineEdit);
    settle(page);
    QVERIFY(!first->infoButton());
    int asked = 0;
    // The button does not exist until an action is set. As the page is already shown, the row also
    // has to make the new button visible itself.
    hidden::formInfoAction(first, [&asked] { ++asked; });
    QVERIFY(first->infoButton() && first->infoButton()->isVisible());
    QVERIFY(!second->infoButton());
    // The name includes the row's label, so that a screen reader can tell several such buttons
    // apart.
    QCOMPARE(first->infoButton()->accessibleName(), QStringLiteral("More Information about Mode"));
    QTest::mouseClick(first->infoButton(), Qt::LeftButton);
    QCOMPARE(asked, 1);
    hidden::formRowInfoVisibility(&page, Visibility::Hidden);
    // Hiding keeps the button: infoButton() is still used as a valid pointer here.
    QVERIFY(!first->infoButton()->isVisible());
}

void TestFormPage::tabGoesFromControlToControl()
{
    // A grouped page scrolls; its scroll area is no stop of its own between two controls.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit;
    layout->addWidget(before);
    auto *page = new FormPage(FormStyle::Grouped);
    auto *inside = new QLineEdit;
    page->addRow(QStringLiteral("Name"), inside);
    layout->addWidget(page);
    settle(window);
    // A single Tab press follows, so any widget between the two fields that accepts focus would
    // catch it and fail the test.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(inside));
}

void TestFormPage::footerStandsUnderSections()
{
    FormPage *page = hidden::formWithFooter(new QLabel(QStringLiteral("Content")),
                                            new QLabel(QStringLiteral("Footer")));
    // The page comes back without a parent, so the test has to own it. Deleting the page also
    // deletes the child widgets in it.
    std::unique_ptr<FormPage> owner(page);
    QCOMPARE(page->sections().size(), 1);
    QCOMPARE(qobject_cast<QLabel *>(page->footer())->text(), QStringLiteral("Footer"));
    page->resize(300, 300);
    settle(*page);
    // bottom() is the last pixel row inside the section, so a footer directly beneath it has a top
    // of bottom() + 1.
    QVERIFY(placeIn(page->footer(), page).top() >=
            placeIn(page->sections().first(), page).bottom());
}

// One unit is 16 pixels, and the factor may be a fraction: 0.5 gives 8.
void TestFormPage::settingsSpacerIsFixedGap_data()
{
    QTest::addColumn<qreal>("multiply");
    QTest::addColumn<int>("length");
    QTest::newRow("one") << 1.0 << 16;
    QTest::newRow("two") << 2.0 << 32;
    QTest::newRow("half") << 0.5 << 8;
}

void TestFormPage::settingsSpacerIsFixedGap()
{
    QFETCH(qreal, multiply);
    QFETCH(int, length);
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    // With spacing and margins at zero, the spacer is the only thing that can separate the two
    // labels.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *above = new QLabel(QStringLiteral("above"));
    auto *below = new QLabel(QStringLiteral("below"));
    layout->addWidget(above);
    layout->addWidget(new SettingsSpacer(multiply));
    layout->addWidget(below);
    // Takes up the spare part of the 400 pixel height, which would otherwise be shared out among
    // the labels and distort the gap.
    layout->addStretch(1);
    holder.resize(200, 400);
    settle(holder);
    // bottom() is inclusive, hence the extra 1. If the upper label covers rows 0 to 16 and the
    // lower one starts at 33, the gap is 33 - 16 - 1 = 16.
    QCOMPARE(below->y() - above->geometry().bottom() - 1, length);
}

QTEST_MAIN(TestFormPage)
#include "tst_formpage.moc"
