#pragma once

#include "platform/ui/Binding.h"

#include <QDialog>
#include <QSize>

#include <functional>

namespace platform::ui {

/**
 * A window-modal panel over a window: while it shows, the window under it takes no input.
 *
 * A sheet the user may dismiss closes on Escape and on its window's close button; the close
 * button of the window under it closes the sheet, then that window. One whose interactive
 * dismissal is disabled ignores all three (its window stays open too) and closes only through
 * `dismiss()`, that is, through its own actions, or when the application quits. Either way
 * `dismissed()` tells that it closed.
 *
 * A sheet is never smaller than its content needs, wrapped text included: at its narrowest it is
 * as high as its content is at that width, and it takes that size again when the window system
 * tells it a smaller one. It is never larger than the room of its screen either, and stays within
 * that room when it shows, when the window manager frames it and when it grows: content that
 * needs more than the room is squeezed.
 */
class Sheet final : public QDialog
{
    Q_OBJECT
public:
    /// A sheet over the window of `host`, showing `content` with the standard margins.
    explicit Sheet(QWidget *host, QWidget *content = nullptr);

    /// Replaces the content; the sheet takes ownership of it. A content with an accessible name
    /// names the sheet for assistive technology.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    void setInteractiveDismissDisabled(bool disabled) { m_dismissDisabled = disabled; }
    bool isInteractiveDismissDisabled() const { return m_dismissDisabled; }

    /// Shows the sheet without waiting for it to close.
    void present();
    /// The largest size the sheet may take: the available area of its screen less the window
    /// manager's frame (its own once framed, its window's until then).
    QSize availableSize() const;
    /// Closes the sheet, whatever its dismissal setting.
    void dismiss();

    /// The sheet that shows `widget`, or nullptr.
    static Sheet *enclosing(const QWidget *widget);
    /// The dismiss action of the views: closes the sheet that shows `widget`, or, when no sheet
    /// does, the window that holds it.
    static void dismiss(const QWidget *widget);

    /**
     * Presents a sheet over `host` whenever `isPresented` becomes true, and writes false back when
     * it closes, however it closes; then `onDismiss` runs. `content` makes the sheet's content
     * each time it is presented. A binding that is true at once presents when the host's window
     * first shows. The binding must report its changes (`Binding::onChange`).
     */
    static void bind(QWidget *host, Binding<bool> isPresented, std::function<QWidget *()> content,
                     bool interactiveDismissDisabled = false, std::function<void()> onDismiss = {});

Q_SIGNALS:
    /// The sheet closed: dismissed by its own action, by the user or by its binding.
    void dismissed();

public Q_SLOTS:
    void reject() override;

protected:
    void done(int result) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    /// Fits the sheet within the room of its screen a turn later, once what moved or resized it is
    /// done.
    void keepWithinScreen();

    QWidget *m_content = nullptr;
    bool m_dismissDisabled = false;
    bool m_dismissing = false;
    // The size below the minimum that the window system told last; invalid when none.
    QSize m_toldTooSmall;
    // Fitted within its screen since the window manager framed it.
    bool m_fittedInFrame = false;
    bool m_fitPending = false;
};

} // namespace platform::ui
