/*
 * Keeps a list of overlays on a target widget and places them by filtering events. Resizing the
 * target or flipping its direction places every overlay again, while a layout request or show of
 * one overlay places just that one. New children of the target trigger a deferred raise. The host
 * is a child of the target and is found again by its object name, so of() returns the same host on
 * later calls.
 */
#include "platform/ui/OverlayHost.h"

#include <QEvent>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace platform::ui {

OverlayHost::OverlayHost(QWidget *target) : QObject(target)
{
    setObjectName(QStringLiteral("platform.ui.OverlayHost"));
    target->installEventFilter(this);
}

OverlayHost *OverlayHost::of(QWidget *target)
{
    Q_ASSERT(target);
    if (auto *host = target->findChild<OverlayHost *>(QStringLiteral("platform.ui.OverlayHost"),
                                                      Qt::FindDirectChildrenOnly))
        return host;
    return new OverlayHost(target);
}

QWidget *OverlayHost::target() const
{
    return static_cast<QWidget *>(parent());
}

void OverlayHost::add(QWidget *overlay, Qt::Alignment alignment, QMargins margins,
                      bool passesPointerEvents)
{
    Q_ASSERT(overlay);
    // Adding an overlay again replaces its entry, so new alignment and margins take effect without
    // a duplicate.
    remove(overlay);
    overlay->setParent(target());
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents, passesPointerEvents);
    overlay->installEventFilter(this);
    m_entries.append(Entry{overlay, alignment, margins});
    place(m_entries.last());
    overlay->show();
    overlay->raise();
}

void OverlayHost::remove(QWidget *overlay)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).widget == overlay) {
            overlay->removeEventFilter(this);
            overlay->hide();
            m_entries.removeAt(i);
            return;
        }
    }
}

QList<QWidget *> OverlayHost::overlays() const
{
    QList<QWidget *> widgets;
    for (const Entry &entry : m_entries) {
        if (entry.widget)
            widgets.append(entry.widget.data());
    }
    return widgets;
}

void OverlayHost::relayout()
{
    // Overlays deleted elsewhere leave null pointers behind; they are dropped here.
    m_entries.removeIf([](const Entry &entry) { return entry.widget.isNull(); });
    for (const Entry &entry : m_entries)
        place(entry);
}

// For a 400 by 300 target with margins of 10, the area is 380 by 280. A centred overlay of 100 by
// 40 lands at (150, 130); without a horizontal part it becomes 380 wide. The width is settled
// first because the height may depend on it.
void OverlayHost::place(const Entry &entry)
{
    QWidget *overlay = entry.widget;
    if (!overlay)
        return;
    const QRect area = target()->rect().marginsRemoved(entry.margins);
    const Qt::Alignment horizontal = entry.alignment & Qt::AlignHorizontal_Mask;
    const Qt::Alignment vertical = entry.alignment & Qt::AlignVertical_Mask;
    QSize size = overlay->sizeHint().expandedTo(overlay->minimumSizeHint()).boundedTo(area.size());
    if (!horizontal)
        size.setWidth(area.width());
    if (overlay->hasHeightForWidth())
        size.setHeight(std::min(overlay->heightForWidth(size.width()), area.height()));
    if (!vertical)
        size.setHeight(area.height());
    const Qt::Alignment alignment =
        (horizontal ? horizontal : Qt::AlignLeading) | (vertical ? vertical : Qt::AlignTop);
    overlay->setGeometry(QStyle::alignedRect(target()->layoutDirection(), alignment, size, area));
}

void OverlayHost::raiseAll()
{
    m_raisePending = false;
    // Raised in list order, so the overlay added last ends on top.
    for (const Entry &entry : m_entries) {
        if (entry.widget)
            entry.widget->raise();
    }
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == target()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::LayoutDirectionChange:
            relayout();
            break;
        case QEvent::ChildAdded:
            // A child added later would cover the overlays: raise them once it is in place.
            if (!m_raisePending && !m_entries.isEmpty()) {
                // The flag merges a burst of added children into one raise.
                m_raisePending = true;
                QTimer::singleShot(0, this, &OverlayHost::raiseAll);
            }
            break;
        default:
            break;
        }
        // Events are only observed; returning false lets them reach their widget.
        return false;
    }
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        for (const Entry &entry : m_entries) {
            if (entry.widget == watched) {
                place(entry);
                break;
            }
        }
    }
    return false;
}

} // namespace platform::ui
