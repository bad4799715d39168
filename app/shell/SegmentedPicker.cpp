#include "app/shell/SegmentedPicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace quorvane::shell {

namespace {

/// One segment: a checkable button that assistive technologies see as a radio button.
class Segment final : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;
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
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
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
        if (name == toggleAction() || name == pressAction())
            button()->click();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *segmentedAccessibleFactory(const QString &className, QObject *object)
{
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

SegmentedPicker::SegmentedPicker(const QString &label, const QStringList &titles, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(segmentedAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAccessibleName(label);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new Segment(titles.at(i), this);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setAccessibleName(titles.at(i));
        button->setAccessibleDescription(label);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->installEventFilter(this);
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::activated);
}

int SegmentedPicker::currentIndex() const
{
    return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (QAbstractButton *button = m_group->button(index))
        button->setChecked(true);
}

QAbstractButton *SegmentedPicker::segment(int index) const
{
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
        if (layoutDirection() == Qt::RightToLeft && (key == Qt::Key_Left || key == Qt::Key_Right))
            step = -step;
        if (step != 0) {
            const int from = m_group->id(qobject_cast<QAbstractButton *>(watched));
            const int to = from + step;
            if (QAbstractButton *next = m_group->button(to)) {
                next->setFocus(Qt::TabFocusReason);
                next->click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvane::shell

#include "SegmentedPicker.moc"
