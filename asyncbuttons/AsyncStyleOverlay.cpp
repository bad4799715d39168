/*
 * Replaces an async button's label with progress while it loads, without changing the button's
 * layout. makeLabel builds an OverlayLabelView that stacks two hosts in one grid cell: one holds
 * the label, the other the current progress widget. Its apply() fades the label host and then
 * picks the overlay: none when idle, a spinner when no fraction is known, otherwise a bar or a
 * percentage by style. updateLabel feeds later states to the same view, which reuses its widget
 * while the kind of progress stays the same.
 */
#include "asyncbuttons/AsyncButtonStyle.h"

#include "asyncbuttons/ProgressViews.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace asyncbuttons {

namespace {

// The percentage keeps its width as the digits change.
class PercentLabel final : public QLabel
{
public:
    PercentLabel()
    {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPointSizeF(font().pointSizeF());
        setFont(fixed);
        setAlignment(Qt::AlignCenter);
    }
};

} // namespace

OverlayLabelView::OverlayLabelView(QWidget *label, OverlayAsyncButtonStyle::ProgressStyle style)
    : m_label(label), m_style(style), m_labelHost(new QWidget(this)),
      m_labelOpacity(new QGraphicsOpacityEffect(m_labelHost)), m_overlayHost(new QWidget(this))
{
    // The label stays laid out while hidden, so the button keeps its size.
    auto *hostLayout = new QVBoxLayout(m_labelHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(label);
    m_labelOpacity->setOpacity(1.0);
    m_labelHost->setGraphicsEffect(m_labelOpacity);
    m_labelFade = new QPropertyAnimation(m_labelOpacity, "opacity", this);
    m_labelFade->setDuration(defaultAnimationMilliseconds);

    auto *overlayLayout = new QVBoxLayout(m_overlayHost);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    // The overlay never widens the button: it takes the label's room.
    m_overlayHost->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_labelHost, 0, 0);
    grid->addWidget(m_overlayHost, 0, 0);
}

double OverlayLabelView::labelOpacity() const
{
    return m_labelOpacity->opacity();
}

QWidget *OverlayLabelView::overlay() const
{
    return m_overlay;
}

void OverlayLabelView::apply(bool isLoading, std::optional<double> fractionCompleted)
{
    const double target = isLoading ? 0.0 : 1.0;
    // Progress updates during a run have the same target and leave a running fade alone. On a real
    // change the fade starts from the opacity shown now, so a run that ends when the label is at
    // 0.4 goes from 0.4 back to 1 without a jump.
    if (target != m_opacityTarget) {
        m_opacityTarget = target;
        m_labelFade->stop();
        m_labelFade->setStartValue(m_labelOpacity->opacity());
        m_labelFade->setEndValue(target);
        m_labelFade->start();
    }

    QWidget *next = nullptr;
    Qt::Alignment alignment = Qt::AlignCenter;
    if (!isLoading) {
        next = nullptr;
    } else if (!fractionCompleted) {
        next = qobject_cast<IndeterminateProgressView *>(m_overlay) ? m_overlay
                                                                    : new IndeterminateProgressView;
    } else if (m_style == OverlayAsyncButtonStyle::ProgressStyle::Bar) {
        // A fresh bar starts at 0, so a first fraction of 0.3 animates from empty to 0.3; an
        // existing bar goes on from what it shows.
        auto *bar = qobject_cast<BarProgressView *>(m_overlay);
        if (!bar)
            bar = new BarProgressView(0.0, 1.0);
        bar->setValue(*fractionCompleted, 1.0);
        next = bar;
        // With only a vertical alignment the bar takes the full width; AlignCenter would hold it
        // to its size hint.
        alignment = Qt::AlignVCenter;
    } else {
        // PercentLabel has no Q_OBJECT, so the cast names QLabel; neither other overlay is a
        // QLabel, so a match is a PercentLabel.
        auto *percent = qobject_cast<QLabel *>(m_overlay);
        if (!percent)
            percent = new PercentLabel;
        percent->setText(percentText(*fractionCompleted));
        next = percent;
    }
    if (next == m_overlay)
        return;
    delete m_overlay;
    m_overlay = next;
    if (m_overlay)
        static_cast<QVBoxLayout *>(m_overlayHost->layout())->addWidget(m_overlay, 1, alignment);
}

QWidget *
OverlayAsyncButtonStyle::makeLabel(const AsyncButtonStyleLabelConfiguration &configuration) const
{
    auto *view = new OverlayLabelView(configuration.label, style);
    view->apply(configuration.isLoading, configuration.fractionCompleted);
    return view;
}

void OverlayAsyncButtonStyle::updateLabel(
    QWidget *made, const AsyncButtonStyleLabelConfiguration &configuration) const
{
    if (auto *view = qobject_cast<OverlayLabelView *>(made))
        view->apply(configuration.isLoading, configuration.fractionCompleted);
}

} // namespace asyncbuttons
