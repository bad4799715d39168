#pragma once

#include <QWidget>

namespace platform::ui {

/// A fixed gap of 16 × `multiply` pixels along both axes, between the rows of a settings page.
class SettingsSpacer final : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsSpacer(qreal multiply = 1.0, QWidget *parent = nullptr);

    qreal multiply() const { return m_multiply; }
    int length() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    qreal m_multiply;
};

} // namespace platform::ui
