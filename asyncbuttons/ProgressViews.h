#pragma once

#include <QWidget>

class QVariantAnimation;

namespace asyncbuttons {

/// The value a determinate progress view shows: changes animate, except a change to 0, which
/// jumps (a reset should not be seen running backwards).
class AnimatedProgressValue : public QWidget
{
    Q_OBJECT
public:
    double value() const { return m_value; }
    double total() const { return m_total; }
    /// What is drawn at this moment; differs from value() while a change animates.
    double displayedValue() const { return m_displayed; }
    bool isAnimating() const;
    void setValue(double value, double total = 1.0);

    /// The default length of an animated change.
    static constexpr int animationMilliseconds = 350;

protected:
    AnimatedProgressValue(double value, double total, QWidget *parent);
    /// The shown fraction: displayedValue() / total(), within 0 and 1.
    double shownFraction() const;

private:
    double m_value;
    double m_total;
    double m_displayed;
    QVariantAnimation *m_animation;
};

/// A thin bar in the foreground colour: the filled part over a faint track.
class BarProgressView final : public AnimatedProgressValue
{
    Q_OBJECT
public:
    explicit BarProgressView(double value = 0.0, double total = 1.0, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// A ring: a faint full circle and an arc that starts at 12 o'clock and runs clockwise.
class CircularProgressView final : public AnimatedProgressValue
{
    Q_OBJECT
public:
    explicit CircularProgressView(double value = 0.0, double total = 1.0,
                                  QWidget *parent = nullptr);
    QSize sizeHint() const override;

    static constexpr double lineWidth = 4.0;
    static constexpr double inset = 2.0;
    static constexpr double trackOpacity = 0.33;

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// A spinner that turns for as long as it is shown.
class IndeterminateProgressView final : public QWidget
{
    Q_OBJECT
public:
    explicit IndeterminateProgressView(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_rotation;
};

/// The edge of the small control size the indicators use.
constexpr int smallIndicatorSize = 16;

} // namespace asyncbuttons
