#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>

class QWidget;

namespace platform::ui {

/**
 * Lays widgets over a widget: a notice centred over a window's content, a line along its top.
 *
 * An overlay is a child of the target, kept above the target's other children and placed by its
 * alignment each time the target or the overlay changes size. An alignment without a horizontal
 * part spans the target's width; one without a vertical part spans its height. Overlays let
 * pointer events through to what lies under them unless told otherwise.
 */
class OverlayHost final : public QObject
{
    Q_OBJECT
public:
    /// The host of `target`, made on first use; it lives as long as the target.
    static OverlayHost *of(QWidget *target);

    QWidget *target() const;

    /// Lays `overlay` over the target. The target takes ownership of it.
    void add(QWidget *overlay, Qt::Alignment alignment = Qt::AlignCenter, QMargins margins = {},
             bool passesPointerEvents = true);
    /// Takes `overlay` off the target; it stays the target's child, hidden.
    void remove(QWidget *overlay);
    QList<QWidget *> overlays() const;

    /// Places every overlay again.
    void relayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OverlayHost(QWidget *target);

    struct Entry
    {
        QPointer<QWidget> widget;
        Qt::Alignment alignment;
        QMargins margins;
    };
    void place(const Entry &entry);
    void raiseAll();

    QList<Entry> m_entries;
    bool m_raisePending = false;
};

} // namespace platform::ui
