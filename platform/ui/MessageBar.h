#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace platform::ui {

/**
 * A message across the top of a window's content, as desktop applications show a problem that
 * needs no answer (KDE's message widget, GNOME's info bar): the icon of its kind, a bold title, a
 * text that wraps, also inside a long path, and a close button. It takes no focus of its own and
 * blocks nothing.
 *
 * Title and text are plain text, never markup. The bar is a notification to assistive technology,
 * named by its title and described by its text, so that a reader speaks it when it shows; the
 * close button ("Close") is in the window's tab chain.
 */
class MessageBar final : public QWidget
{
    Q_OBJECT
public:
    enum class Kind
    {
        Information,
        Warning,
        Error,
    };

    explicit MessageBar(QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    QString title() const;
    void setTitle(const QString &title);
    QString text() const;
    void setText(const QString &text);

    QLabel *iconLabel() const { return m_icon; }
    QLabel *titleLabel() const { return m_title; }
    /// The text as drawn.
    QWidget *textView() const { return m_text; }
    QToolButton *closeButton() const { return m_close; }

    /// The colour of `kind` that the bar's frame is drawn in.
    static QColor kindColor(Kind kind);

Q_SIGNALS:
    /// The user closed the bar (it has hidden itself).
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateIcon();
    void updateColors();

    Kind m_kind = Kind::Information;
    QLabel *m_icon;
    QLabel *m_title;
    QWidget *m_text;
    QToolButton *m_close;
};

} // namespace platform::ui
