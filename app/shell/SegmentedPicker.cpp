/*
 * Shows a row of joined, checkable buttons in an exclusive group, where each button's group id is
 * its index. Pointer, arrow keys and assistive actions all end in a change of the checked button,
 * and the group's toggle signal is the one place that moves the Tab stop and reports the choice. A
 * choice made by the program takes the same path with a flag set that silences the report. The
 * segments paint themselves, with colours worked out from the palette at each paint.
 */
#include "app/shell/SegmentedPicker.h"

#include "platform/ui/Contrast.h"
#include <QAccessible>
#include <QAccessibleWidget>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace quorvane::shell {

namespace {

namespace contrast = platform::ui::contrast;

constexpr qreal cornerRadius = 5.0;
constexpr int textMargin = 6;

/// One segment: drawn by the picker's own colours, which come from the palette, so that the chosen
/// segment stands out in light and dark themes alike.
class Segment final : public QPushButton
{
    Q_OBJECT

public:
    Segment(const QString &title, int index, int count, QWidget *parent)
        : QPushButton(title, parent), m_index(index), m_count(count)
    {
    }

    /// Room for the title in the chosen segment's bolder font, and little more: the picker fits a
    /// narrow inspector.
    QSize minimumSizeHint() const override
    {
        // Measured in the weight the chosen segment is painted in, so that choosing a segment does
        // not change the width it needs. A title 40 pixels wide gives 40 + 2 * 6 + 2 = 54.
        QFont chosen = font();
        chosen.setWeight(QFont::DemiBold);
        return QSize(QFontMetrics(chosen).horizontalAdvance(text()) + 2 * textMargin + 2,
                     QPushButton::minimumSizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const SegmentedPicker::Colors colors =
            SegmentedPicker::colors(palette(), isEnabled() ? QPalette::Active : QPalette::Disabled);
        const bool chosen = isChecked();
        // Half a pixel inwards, so that the one-pixel outline is centred on whole pixels and is
        // not cut off at the edges: a width of 100 runs from 0.5 to 99.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = outline(box);
        QColor fill = chosen ? colors.chosenFill : colors.fill;
        // Only a segment that is not chosen shows the press; clicking the chosen one changes
        // nothing.
        if (isDown() && !chosen)
            fill = contrast::standingOut(fill.darker(108), fill, 1.0);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(colors.border, 1.0));
        painter.drawPath(shape);

        painter.setPen(chosen ? colors.chosenText : colors.text);
        QFont shown = font();
        if (chosen)
            shown.setWeight(QFont::DemiBold);
        painter.setFont(shown);
        // The same margin as in `minimumSizeHint`; a title that gets less room than that ends in
        // an ellipsis.
        const QRect textArea = rect().adjusted(textMargin, 0, -textMargin, 0);
        painter.drawText(textArea, Qt::AlignCenter,
                         QFontMetrics(shown).elidedText(text(), Qt::ElideRight, textArea.width()));

        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(3, 3, -3, -3);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

private:
    /// The segment's outline: rounded only at the ends of the row.
    QPainterPath outline(const QRectF &box) const
    {
        // The layout mirrors the row in right-to-left languages, so the ends swap: of three
        // segments, index 2 is then the left end and index 0 the right. A lone segment is both
        // ends.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const bool leftEnd = rtl ? m_index == m_count - 1 : m_index == 0;
        const bool rightEnd = rtl ? m_index == 0 : m_index == m_count - 1;
        // Limited to half the height, so that the two arcs at one end never overlap: a box 8 high
        // gets a radius of 4.
        const qreal r = std::min(cornerRadius, box.height() / 2);
        QPainterPath path;
        path.moveTo(box.left() + (leftEnd ? r : 0), box.top());
        path.lineTo(box.right() - (rightEnd ? r : 0), box.top());
        // The path runs clockwise from the top left. Qt counts angles counter-clockwise from three
        // o'clock, so each corner is a sweep of -90, here from the top (90) to the right (0).
        if (rightEnd)
            path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
        path.lineTo(box.right(), box.bottom() - (rightEnd ? r : 0));
        if (rightEnd)
            path.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
        path.lineTo(box.left() + (leftEnd ? r : 0), box.bottom());
        if (leftEnd)
            path.arcTo(QRectF(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
        path.lineTo(box.left(), box.top() + (leftEnd ? r : 0));
        if (leftEnd)
            path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
        path.closeSubpath();
        return path;
    }

    int m_index;
    int m_count;
};

/// A segment as a radio button of its picker's group. Every action it offers is a click, so a
/// screen reader's "toggle" or "press" chooses the segment exactly as the pointer does (a plain
/// toggle would change the look and report no choice).
class SegmentAccessible final : public QAccessibleWidget
{
public:
    explicit SegmentAccessible(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::RadioButton)
    {
    }

    QAccessible::State state() const override
    {
        // The base class describes a plain widget, so what makes this a radio button, being
        // checkable and checked, is added here.
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // Without an accessible name of its own, the segment is read by its title.
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }

    QStringList actionNames() const override
    {
        if (!widget()->isEnabled())
            return {};
        return {toggleAction(), pressAction()};
    }

    void doAction(const QString &name) override
    {
        if (!widget()->isEnabled())
            return;
        // In the exclusive group a click on the chosen segment leaves it chosen, so repeating the
        // action reports nothing.
        if (name == toggleAction() || name == pressAction())
            button()->click();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *segmentedAccessibleFactory(const QString &className, QObject *object)
{
    // Qt asks the factory about objects of other classes too; a null result leaves them to the
    // other factories. The class name checks below are what make the casts valid.
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(Segment::staticMetaObject.className()))
        return new SegmentAccessible(static_cast<QAbstractButton *>(object));
    // The picker is the segments' radio group.
    if (className == QLatin1String(SegmentedPicker::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    return nullptr;
}

} // namespace

// The colours build on each other in order: the window is made opaque first, the fill is laid over
// it, and text, outline and chosen fill are then judged against those opaque colours. In the
// disabled group the required contrast drops to 1.0, the ratio of two equal colours, so that
// disabled segments may stay muted.
SegmentedPicker::Colors SegmentedPicker::colors(const QPalette &palette, QPalette::ColorGroup group)
{
    const bool enabled = group != QPalette::Disabled;
    const QColor window = contrast::composited(palette.color(group, QPalette::Window), Qt::white);
    Colors colors;
    colors.fill = contrast::composited(palette.color(group, QPalette::Button), window);
    colors.text = contrast::standingOut(palette.color(group, QPalette::ButtonText), colors.fill,
                                        enabled ? contrast::text : 1.0);
    colors.border = contrast::receded(palette.color(group, QPalette::WindowText), 0.3, window,
                                      enabled ? contrast::control : 1.0);

    // The chosen segment takes the palette's selection colours. Its fill moves away from the other
    // segments' until it stands out from them; its text keeps the palette's selected-text colour
    // while that stays readable on it, and turns black or white where it does not.
    const QColor highlight =
        contrast::composited(palette.color(group, QPalette::Highlight), window);
    const QColor highlightedText = palette.color(group, QPalette::HighlightedText);
    const double needed = enabled ? contrast::control : 1.0;
    const double readable = enabled ? contrast::text : 1.0;
    // The direction that widens the difference: a highlight darker than the other segments' fill
    // moves towards black, any other towards white.
    const QColor away =
        contrast::luminance(highlight) < contrast::luminance(colors.fill) ? Qt::black : Qt::white;
    constexpr int steps = 40;
    // Step 0 is the palette's highlight itself, step 10 mixes with a weight of 10 / 40 = 0.25, and
    // step 40 is the end colour.
    const auto along = [&](int step) {
        return contrast::mixed(highlight, away, double(step) / steps);
    };
    const auto standsOut = [&](const QColor &fill) {
        return contrast::ratio(fill, colors.fill) >= needed;
    };
    const auto bestOfBlackAndWhite = [](const QColor &fill) {
        return contrast::ratio(QColor(Qt::black), fill) > contrast::ratio(QColor(Qt::white), fill)
                   ? QColor(Qt::black)
                   : QColor(Qt::white);
    };
    // What is used if neither search below finds a candidate: the end of the path, with the better
    // of black and white on it.
    QColor chosen = away;
    QColor chosenText = bestOfBlackAndWhite(away);
    bool found = false;
    // First search: the fill must stand out and the palette's own selected-text colour must be
    // readable on it. Starting at step 0 and stopping at the first hit keeps the result as near to
    // the highlight as possible.
    for (int step = 0; step <= steps && !found; ++step) {
        const QColor candidate = along(step);
        if (standsOut(candidate) && contrast::ratio(highlightedText, candidate) >= readable) {
            chosen = candidate;
            chosenText = highlightedText;
            found = true;
        }
    }
    // Runs only if the first search found nothing. It drops the demand on the palette's text
    // colour and picks black or white for the fill it settles on.
    for (int step = 0; step <= steps && !found; ++step) {
        const QColor candidate = along(step);
        if (standsOut(candidate)) {
            chosen = candidate;
            chosenText = bestOfBlackAndWhite(candidate);
            found = true;
        }
    }
    colors.chosenFill = chosen;
    colors.chosenText = chosenText;
    return colors;
}

SegmentedPicker::SegmentedPicker(const QString &label, const QStringList &titles, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    // A static initialiser, so the factory is installed once, with the first picker, and serves
    // all later ones.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(segmentedAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAccessibleName(label);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Checking one segment unchecks the previous one, and a click cannot uncheck the chosen
    // segment. No segment is checked at first, so the row starts without a choice.
    m_group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new Segment(titles.at(i), i, int(titles.size()), this);
        button->setCheckable(true);
        // In a dialog a push button is an auto-default button, and Return would press the focused
        // segment instead of the dialog's default button.
        button->setAutoDefault(false);
        button->setAccessibleName(titles.at(i));
        button->setAccessibleDescription(label);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Key presses go to the focused segment, not to the picker, so the picker watches each
        // segment for the arrow keys.
        button->installEventFilter(this);
        // The id is the index. `currentIndex`, `segment`, the reported choice and the arrow keys'
        // arithmetic all rely on this.
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    // On the change of choice, not the click: a reader's "Toggle" checks a segment without a
    // click, and it must choose what it shows.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change from 0 to 2 signals twice, once for each segment; only the one that became
        // checked counts. The Tab stop follows the program's choices as well, while the report is
        // left to the user's.
        if (checked)
            refreshTabStop();
        if (checked && !m_choosing)
            Q_EMIT activated(id);
    });
    refreshTabStop();
}

void SegmentedPicker::refreshTabStop()
{
    // One Tab stop for the whole row, as for radio buttons: the chosen segment (the first while
    // none is chosen). The others take the focus from a click or the arrow keys.
    const int chosen = std::max(0, m_group->checkedId());
    for (QAbstractButton *segment : m_group->buttons())
        segment->setFocusPolicy(m_group->id(segment) == chosen ? Qt::StrongFocus : Qt::ClickFocus);
}

int SegmentedPicker::currentIndex() const
{
    // -1 while no segment is chosen.
    return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    // An index outside the row, -1 included, has no button and leaves the choice as it is; the
    // choice cannot be cleared this way.
    if (QAbstractButton *button = m_group->button(index)) {
        // The toggle signal is delivered inside `setChecked`, so the flag must be set around it.
        // The rollback restores the earlier value when the block ends.
        const QScopedValueRollback choosing(m_choosing, true);
        button->setChecked(true);
    }
}

QAbstractButton *SegmentedPicker::segment(int index) const
{
    // Null for an index outside the row.
    return m_group->button(index);
}

int SegmentedPicker::count() const
{
    return int(m_group->buttons().size());
}

bool SegmentedPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        int step = 0;
        if (key == Qt::Key_Left || key == Qt::Key_Up)
            step = -1;
        else if (key == Qt::Key_Right || key == Qt::Key_Down)
            step = 1;
        // Left and Right follow what is seen: in a right-to-left row, Left moves to the next
        // index. Up and Down keep their meaning.
        if (layoutDirection() == Qt::RightToLeft && (key == Qt::Key_Left || key == Qt::Key_Right))
            step = -step;
        if (step != 0) {
            // Counts from the segment that has the focus, which need not be the chosen one. The
            // filter is installed on segments only, so the cast gives a button.
            const int from = m_group->id(qobject_cast<QAbstractButton *>(watched));
            const int to = from + step;
            // The ends do not wrap: in a row of three, Right on index 2 asks for 3, which has no
            // button, and focus and choice stay.
            if (QAbstractButton *next = m_group->button(to)) {
                next->setFocus(Qt::TabFocusReason);
                // A click, not `setCurrentIndex`, because this is the user's choice and has to be
                // reported through `activated`.
                next->click();
            }
            // Taken even at the ends of the row, because `QAbstractButton` has its own arrow-key
            // handling, which could move the focus elsewhere.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvane::shell

#include "SegmentedPicker.moc"
