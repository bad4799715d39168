#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QVariantAnimation;

namespace asyncbuttons {

struct ThrowableButtonStyleLabelConfiguration
{
    QWidget *label = nullptr;
    /// How many runs of this button failed so far.
    qint64 errorCount = 0;
};

struct ThrowableButtonStyleButtonConfiguration
{
    QWidget *button = nullptr;
    qint64 errorCount = 0;
};

/**
 * How an async button shows its failures. Made and updated like an AsyncButtonStyle: make* once
 * per button (returning the given widget when the part is left unchanged), update* on each change
 * of the error count.
 */
class ThrowableButtonStyle
{
public:
    virtual ~ThrowableButtonStyle() = default;
    virtual QWidget *makeLabel(const ThrowableButtonStyleLabelConfiguration &configuration) const;
    virtual void updateLabel(QWidget *made,
                             const ThrowableButtonStyleLabelConfiguration &configuration) const;
    virtual QWidget *makeButton(const ThrowableButtonStyleButtonConfiguration &configuration) const;
    virtual void updateButton(QWidget *made,
                              const ThrowableButtonStyleButtonConfiguration &configuration) const;
};

/// Any failure style as one value, as the environment stores it.
class AnyThrowableButtonStyle
{
public:
    template<class Style>
    requires std::is_base_of_v<ThrowableButtonStyle, Style> AnyThrowableButtonStyle(Style style)
        : m_style(std::make_shared<const Style>(std::move(style)))
    {
    }

    QWidget *makeLabel(const ThrowableButtonStyleLabelConfiguration &c) const
    {
        return m_style->makeLabel(c);
    }
    void updateLabel(QWidget *made, const ThrowableButtonStyleLabelConfiguration &c) const
    {
        m_style->updateLabel(made, c);
    }
    QWidget *makeButton(const ThrowableButtonStyleButtonConfiguration &c) const
    {
        return m_style->makeButton(c);
    }
    void updateButton(QWidget *made, const ThrowableButtonStyleButtonConfiguration &c) const
    {
        m_style->updateButton(made, c);
    }

    template<class Style> const Style *as() const
    {
        return dynamic_cast<const Style *>(m_style.get());
    }

    friend bool operator==(const AnyThrowableButtonStyle &a, const AnyThrowableButtonStyle &b)
    {
        return a.m_style == b.m_style;
    }

private:
    std::shared_ptr<const ThrowableButtonStyle> m_style;
};

/// Failures change nothing.
class NoStyleThrowableButtonStyle final : public ThrowableButtonStyle
{
};

/// The horizontal shake: at animatableData t the view is moved by amount * sin(t * pi *
/// shakesPerUnit). At every whole t it is at rest; from n to n + 1 it swings right and left
/// shakesPerUnit / 2 times.
struct Shake
{
    double amount = 10.0;
    int shakesPerUnit = 4;
    double animatableData = 0.0;

    double offset() const;
    /// The pure translation the effect applies.
    QTransform effectValue() const;
};

/// Each failure shakes the whole button; the label is left as it is.
class ShakeThrowableButtonStyle final : public ThrowableButtonStyle
{
public:
    QWidget *
    makeButton(const ThrowableButtonStyleButtonConfiguration &configuration) const override;
    void updateButton(QWidget *made,
                      const ThrowableButtonStyleButtonConfiguration &configuration) const override;
};

/// The failure style of the async buttons below a widget. Default: the shake.
struct ThrowableButtonStyleKey
{
    using Value = AnyThrowableButtonStyle;
    static Value defaultValue();
};

void throwableButtonStyle(QWidget *widget, AnyThrowableButtonStyle style);

/**
 * The button of a shake style: animates the shake to each new error count.
 *
 * The button is moved within this view rather than drawn through a graphics effect: Qt cannot
 * nest graphics effects, and the loading styles inside and around this view use them. At the
 * height of a swing the button's outer edge is clipped by this view's bounds.
 */
class ShakeView final : public QWidget
{
    Q_OBJECT
public:
    ShakeView(QWidget *button, qint64 errorCount);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// Eases the shake from where it is now to `errorCount`.
    void animateTo(qint64 errorCount);
    double animatableData() const;
    double offset() const;
    bool isAnimating() const;
    /// The running shake, for stepping it by hand.
    QVariantAnimation *animation() const { return m_animation; }
    static constexpr int animationMilliseconds = 350;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setAnimatableData(double value);
    void place();

    QPointer<QWidget> m_button;
    Shake m_shake;
    QVariantAnimation *m_animation;
    qint64 m_target;
};

} // namespace asyncbuttons
