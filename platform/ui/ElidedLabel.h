#pragma once

#include <QLabel>

namespace platform::ui {

/**
 * A one-line label that shortens its text with an ellipsis where it lacks the room, instead of
 * wrapping or being cut off: a long path keeps its start and its end. The whole text stays its
 * text, so its tooltip and assistive technology give it in full.
 *
 * It asks for the room of its whole text but makes do with the room of a few characters.
 */
class ElidedLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideMiddle, QWidget *parent = nullptr);

    Qt::TextElideMode elideMode() const { return m_mode; }
    /// The text as drawn at the label's present width.
    QString shownText() const;
    /// Whether the drawn text is shorter than the text.
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};

} // namespace platform::ui
