#pragma once

#include <QLocale>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QVariantAnimation;

namespace asyncbuttons {

/// What a loading style gets to decorate the button's label.
struct AsyncButtonStyleLabelConfiguration
{
    QWidget *label = nullptr;
    bool isLoading = false;
    /// Nothing when the progress is indeterminate.
    std::optional<double> fractionCompleted;
    /// Cancels the running action; for styles that offer a cancel control.
    std::function<void()> cancel;
};

/// What a loading style gets to decorate the whole button.
struct AsyncButtonStyleButtonConfiguration
{
    QWidget *button = nullptr;
    bool isLoading = false;
    std::optional<double> fractionCompleted;
    std::function<void()> cancel;
};

/**
 * How an async button looks while its action runs.
 *
 * A style is a stateless strategy. For each button it is asked once to make the wrapped label and
 * the wrapped button: make* returns the widget that takes the place of the given one (the given
 * one itself when the style leaves it unchanged) and becomes its owner. Afterwards, each change
 * of loading state or progress brings the made widget up to date through update*. The defaults
 * leave both parts unchanged.
 */
class AsyncButtonStyle
{
public:
    virtual ~AsyncButtonStyle() = default;
    virtual QWidget *makeLabel(const AsyncButtonStyleLabelConfiguration &configuration) const;
    virtual void updateLabel(QWidget *made,
                             const AsyncButtonStyleLabelConfiguration &configuration) const;
    virtual QWidget *makeButton(const AsyncButtonStyleButtonConfiguration &configuration) const;
    virtual void updateButton(QWidget *made,
                              const AsyncButtonStyleButtonConfiguration &configuration) const;
};

/// Any loading style as one value, as the environment stores it.
class AnyAsyncButtonStyle
{
public:
    template<class Style>
    requires std::is_base_of_v<AsyncButtonStyle, Style> AnyAsyncButtonStyle(Style style)
        : m_style(std::make_shared<const Style>(std::move(style)))
    {
    }

    QWidget *makeLabel(const AsyncButtonStyleLabelConfiguration &c) const
    {
        return m_style->makeLabel(c);
    }
    void updateLabel(QWidget *made, const AsyncButtonStyleLabelConfiguration &c) const
    {
        m_style->updateLabel(made, c);
    }
    QWidget *makeButton(const AsyncButtonStyleButtonConfiguration &c) const
    {
        return m_style->makeButton(c);
    }
    void updateButton(QWidget *made, const AsyncButtonStyleButtonConfiguration &c) const
    {
        m_style->updateButton(made, c);
    }

    /// The wrapped style when it is a `Style`.
    template<class Style> const Style *as() const
    {
        return dynamic_cast<const Style *>(m_style.get());
    }

    /// The same style value (not merely an equal one).
    friend bool operator==(const AnyAsyncButtonStyle &a, const AnyAsyncButtonStyle &b)
    {
        return a.m_style == b.m_style;
    }

private:
    std::shared_ptr<const AsyncButtonStyle> m_style;
};

/// A progress indicator beside the label, 8 px apart: a ring with a fraction, a spinner without.
class IndicatorAsyncButtonStyle : public AsyncButtonStyle
{
public:
    QWidget *makeLabel(const AsyncButtonStyleLabelConfiguration &configuration) const override;
    void updateLabel(QWidget *made,
                     const AsyncButtonStyleLabelConfiguration &configuration) const override;

protected:
    explicit IndicatorAsyncButtonStyle(bool leading) : m_leading(leading) {}

private:
    bool m_leading;
};

/// The indicator before the label.
class LeadingAsyncButtonStyle final : public IndicatorAsyncButtonStyle
{
public:
    LeadingAsyncButtonStyle() : IndicatorAsyncButtonStyle(true) {}
};

/// The indicator after the label.
class TrailingAsyncButtonStyle final : public IndicatorAsyncButtonStyle
{
public:
    TrailingAsyncButtonStyle() : IndicatorAsyncButtonStyle(false) {}
};

/// Hides the label (keeping its size) and shows the progress over it: a bar or a percentage with
/// a fraction, a spinner without.
class OverlayAsyncButtonStyle final : public AsyncButtonStyle
{
public:
    enum class ProgressStyle
    {
        Bar,
        Percent
    };

    explicit OverlayAsyncButtonStyle(ProgressStyle style = ProgressStyle::Bar) : style(style) {}
    QWidget *makeLabel(const AsyncButtonStyleLabelConfiguration &configuration) const override;
    void updateLabel(QWidget *made,
                     const AsyncButtonStyleLabelConfiguration &configuration) const override;

    ProgressStyle style;
};

/// The whole button pulses between full and half opacity, once a second, while loading.
class PulseAsyncButtonStyle final : public AsyncButtonStyle
{
public:
    QWidget *makeButton(const AsyncButtonStyleButtonConfiguration &configuration) const override;
    void updateButton(QWidget *made,
                      const AsyncButtonStyleButtonConfiguration &configuration) const override;
};

/// Leaves the button as it is while loading.
class NoStyleAsyncButtonStyle final : public AsyncButtonStyle
{
};

/// The loading style of the async buttons below a widget. Default: an overlay with a bar.
struct AsyncButtonStyleKey
{
    using Value = AnyAsyncButtonStyle;
    static Value defaultValue();
};

void asyncButtonStyle(QWidget *widget, AnyAsyncButtonStyle style);

/// A fraction as a whole percentage in `locale`, rounded half to even: 0.125 gives "12%" in
/// English, "12 %" in French and "%12" in Turkish. The digits and the percent sign are the
/// locale's; where the sign goes, and the space beside it, follow the locale's percent format.
/// A value that is not a number gives an empty text.
QString percentText(double fraction, const QLocale &locale = QLocale());

/// The indicator of the leading and trailing styles, made anew or kept as `current` when it is of
/// the right kind already: nothing while not loading, a ring with a fraction, a spinner without.
QWidget *updatedIndicator(QWidget *current, bool isLoading,
                          std::optional<double> fractionCompleted);

/// The length of the default animation of the loading styles.
constexpr int defaultAnimationMilliseconds = 350;

/// The label of a leading or trailing style: the label and an indicator side by side.
class IndicatorStackView final : public QWidget
{
    Q_OBJECT
public:
    enum class Side
    {
        Leading,
        Trailing
    };
    static constexpr int spacing = 8;

    IndicatorStackView(QWidget *label, Side side);
    void apply(bool isLoading, std::optional<double> fractionCompleted);
    /// The indicator shown, or null while not loading.
    QWidget *indicator() const;
    QWidget *label() const { return m_label; }

private:
    QWidget *m_label;
    QWidget *m_indicator = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QPropertyAnimation *m_fadeIn;
};

/// The label of an overlay style: the label, hidden while loading, under the progress.
class OverlayLabelView final : public QWidget
{
    Q_OBJECT
public:
    OverlayLabelView(QWidget *label, OverlayAsyncButtonStyle::ProgressStyle style);
    void apply(bool isLoading, std::optional<double> fractionCompleted);
    /// Where the label's opacity is heading (0 while loading, 1 otherwise).
    double labelOpacityTarget() const { return m_opacityTarget; }
    double labelOpacity() const;
    /// The progress shown over the label, or null while not loading.
    QWidget *overlay() const;
    QWidget *label() const { return m_label; }

private:
    QWidget *m_label;
    OverlayAsyncButtonStyle::ProgressStyle m_style;
    QWidget *m_labelHost;
    QGraphicsOpacityEffect *m_labelOpacity;
    QPropertyAnimation *m_labelFade;
    double m_opacityTarget = 1.0;
    QWidget *m_overlayHost;
    QWidget *m_overlay = nullptr;
};

/// The button of a pulse style.
class PulseView final : public QWidget
{
    Q_OBJECT
public:
    explicit PulseView(QWidget *button);
    void apply(bool isLoading);
    bool isPulsing() const;
    double opacity() const;

private:
    QGraphicsOpacityEffect *m_opacity;
    QVariantAnimation *m_pulse;
};

} // namespace asyncbuttons
