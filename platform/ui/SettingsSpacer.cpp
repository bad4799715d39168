/*
 * Takes up a square gap whose side is 16 times the factor, rounded and held at zero or above: 1.5
 * gives 24.
 */
#include "platform/ui/SettingsSpacer.h"

#include <algorithm>

namespace platform::ui {

SettingsSpacer::SettingsSpacer(qreal multiply, QWidget *parent)
    : QWidget(parent), m_multiply(multiply)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

int SettingsSpacer::length() const
{
    return std::max(0, qRound(16.0 * m_multiply));
}

QSize SettingsSpacer::sizeHint() const
{
    return QSize(length(), length());
}

} // namespace platform::ui
