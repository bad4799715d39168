#pragma once

#include "platform/ui/Binding.h"

#include <QIcon>
#include <QWidget>

class QLabel;
class QSpacerItem;

namespace quorvane::shell {

/**
 * A short notice in a capsule ("Copied output"), shown over a view while its trigger is true.
 * Each time the trigger becomes true the notice schedules its own dismissal `dismissAfter`
 * milliseconds later; setting it to true while it is already true schedules nothing. Scheduled
 * dismissals are never cancelled.
 *
 * It lets pointer events through and takes no keyboard focus; its text is announced through
 * its accessible name. The symbol is drawn as decoration: readers find the title alone.
 */
class OverlayNotification final : public QWidget
{
    Q_OBJECT

public:
    OverlayNotification(const QString &title, const QString &systemImage,
                        platform::ui::Binding<bool> trigger, int dismissAfter,
                        QWidget *parent = nullptr);

    QString title() const { return m_title; }
    /// Lays the notice over `target`, centred.
    static OverlayNotification *over(QWidget *target, const QString &title,
                                     const QString &systemImage,
                                     platform::ui::Binding<bool> trigger, int dismissAfter);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(bool shown);

    QString m_title;
    QIcon m_symbol;
    /// Where the symbol stands, beside the title.
    QSpacerItem *m_symbolPlace = nullptr;
    QLabel *m_label = nullptr;
    platform::ui::Binding<bool> m_trigger;
    int m_dismissAfter;
};

} // namespace quorvane::shell
