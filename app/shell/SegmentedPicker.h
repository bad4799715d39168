#pragma once

#include <QColor>
#include <QPalette>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QAbstractButton;

namespace quorvane::shell {

/**
 * A row of joined buttons of which exactly one is chosen, like a segmented control. The row is
 * one Tab stop, the chosen segment (however it was chosen), and the arrow keys move the choice
 * within the row; a click focuses the segment it chooses.
 * Assistive technologies see a group named by the picker's label, holding one radio button per
 * segment (one checked); their actions choose a segment as a click does. The segments draw
 * themselves in colours taken from the palette, the chosen one in the palette's selection colours,
 * adjusted where needed so that it stands out and reads in light and dark themes alike.
 */
class SegmentedPicker final : public QWidget
{
    Q_OBJECT

public:
    SegmentedPicker(const QString &label, const QStringList &titles, QWidget *parent = nullptr);

    int currentIndex() const;
    /// Chooses a segment without reporting it (`activated` is only for the user's choices).
    void setCurrentIndex(int index);
    QAbstractButton *segment(int index) const;
    int count() const;

    /// The colours the segments are drawn in, from `palette`: the other segments' fill, text and
    /// outline, and the chosen segment's fill and text. In enabled groups the texts read at 4.5:1
    /// and the chosen fill stands out from the others' at 3:1.
    struct Colors
    {
        QColor fill;
        QColor text;
        QColor border;
        QColor chosenFill;
        QColor chosenText;
    };
    static Colors colors(const QPalette &palette, QPalette::ColorGroup group = QPalette::Active);

Q_SIGNALS:
    /// The user chose the segment `index` (by pointer, keyboard or through a reader's action),
    /// which was not chosen before.
    void activated(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshTabStop();

    QButtonGroup *m_group;
    /// Set while the program chooses a segment, whose choice is not reported.
    bool m_choosing = false;
};

} // namespace quorvane::shell
