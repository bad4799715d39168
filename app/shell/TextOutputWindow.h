#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/ui/Binding.h"

#include <QFont>
#include <QMainWindow>

#include <optional>

class QAction;

namespace bridge {
class TextView;
}

namespace quorvane::shell {

class OverlayNotification;

/**
 * A window that shows one text result in the code editor, with line numbers, the caret line
 * highlighted, wrapped lines and a monospaced font. "Copy Output" (Ctrl+Shift+C) copies the text
 * as edited in the window. When "copyTextOutputAutomatically" is on, the result is copied as soon
 * as the window first shows, an announcement is posted for assistive technology, and the notice
 * "Copied output" shows for a moment.
 *
 * Each window owns its copy of the text: edits change only that window.
 */
class TextOutputWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit TextOutputWindow(platform::ui::Binding<std::optional<QString>> textOutput,
                              QWidget *parent = nullptr);
    ~TextOutputWindow() override;

    /// The text shown, as edited.
    QString text() const;
    /// Replaces the text shown (not the window's value).
    void setText(const QString &text);

    bridge::TextView *textView() const { return m_textView; }
    QAction *copyAction() const { return m_copyAction; }
    OverlayNotification *notification() const { return m_notification; }
    bool isNotificationShown() const { return m_notificationTrigger.value(); }

    /// "Copy Output": copies the text as edited and shows the notice.
    void copyOutput();

    static constexpr int noticeMilliseconds = 1500;

    /// The font the text is shown in: the desktop's fixed-width font at the size of its general
    /// one. Where the desktop's "fixed-width" font is none (a theme without fonts set answers with
    /// its general font), a fixed-width family of the system's stands in.
    static QFont textFont(const QFont &fixed, const QFont &general);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void appear();

    platform::ui::Binding<std::optional<QString>> m_textOutput;
    platform::ui::State<textkit::AttributedString> m_text;
    platform::ui::State<std::optional<textkit::CharRange>> m_selection;
    platform::ui::State<bool> m_notificationTrigger{false};
    bridge::TextView *m_textView = nullptr;
    QAction *m_copyAction = nullptr;
    OverlayNotification *m_notification = nullptr;
    bool m_appeared = false;
};

} // namespace quorvane::shell
