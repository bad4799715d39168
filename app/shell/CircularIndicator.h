#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace quorvane::shell {

/**
 * A small round status light: a glossy dot, green while its condition holds, otherwise red when
 * the bad state is critical and orange when it is not. A change of condition fades the colour.
 *
 * Assistive technology finds an image named "Status", or what the caller names it with
 * `setAccessibleName()` ("Homebrew status"), described by the state it shows ("Available", "Not
 * available").
 */
class CircularIndicator final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool condition READ condition WRITE setCondition NOTIFY conditionChanged)
    Q_PROPERTY(bool critical READ isCritical WRITE setCritical)

public:
    explicit CircularIndicator(bool condition = false, bool critical = false,
                               QWidget *parent = nullptr);
    ~CircularIndicator() override;

    bool condition() const { return m_condition; }
    void setCondition(bool condition);
    bool isCritical() const { return m_critical; }
    void setCritical(bool critical);

    /// The colour for a state: green, red or orange.
    static QColor colorFor(bool condition, bool critical);
    /// The colour the dot should settle on now.
    QColor targetColor() const { return colorFor(m_condition, m_critical); }
    /// The colour drawn at this moment (between two colours while a change fades).
    QColor currentColor() const { return m_shown; }
    /// True while a change of colour is still fading.
    bool isAnimating() const;

    /// The dot's diameter in device-independent pixels.
    static constexpr int diameter = 14;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void conditionChanged(bool condition);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void moveTo(const QColor &color, bool animated);
    void updateAccessibleDescription();

    bool m_condition;
    bool m_critical;
    QColor m_shown;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace quorvane::shell
