#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace settings {

/**
 * A small round status light, drawn as a glossy dot: green when the condition holds, otherwise
 * red when the failure is serious (critical) and orange when it is not. A change of colour fades
 * over a short animation.
 *
 * Stands in for the shared circular indicator until the application shell provides it.
 */
class StatusLight final : public QWidget
{
    Q_OBJECT
public:
    explicit StatusLight(bool critical, QWidget *parent = nullptr);

    bool condition() const { return m_condition; }
    void setCondition(bool condition);
    bool isCritical() const { return m_critical; }

    /// The colour the light settles on for its state (the animation ends there).
    QColor targetColor() const;
    static QColor colorFor(bool condition, bool critical);

    QSize sizeHint() const override { return QSize(14, 14); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_condition = false;
    bool m_critical;
    QColor m_shown;
    QVariantAnimation *m_animation;
};

} // namespace settings
