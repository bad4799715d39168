#pragma once

#include <QCheckBox>

namespace platform::ui {

/**
 * A check box whose text wraps onto further lines where its column is narrow, instead of being
 * cut off; the box stands level with the first line, and the whole area takes clicks.
 */
class WrappingCheckBox final : public QCheckBox
{
    Q_OBJECT
public:
    explicit WrappingCheckBox(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    /// The width of the box and the gap before the text.
    int indicatorSpace() const;
    QRect textRect(int width) const;
};

} // namespace platform::ui
