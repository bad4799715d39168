#pragma once

#include "platform/ui/Binding.h"

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

namespace platform::ui {

/// A button of an alert.
struct AlertAction
{
    enum class Role
    {
        /// The default button, pressed by Return.
        Default,
        /// Pressed by Escape as well.
        Cancel,
        /// Does something that cannot be taken back.
        Destructive,
    };

    QString title;
    Role role = Role::Default;
    std::function<void()> action = {};
};

/// What an alert says and offers.
struct AlertContent
{
    QString title;
    QString message;
    /// No actions: one "OK" button that only closes the alert.
    QList<AlertAction> actions;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

/**
 * Window-modal alerts: a title, a message and buttons over the window of a host widget. Every
 * button closes the alert, then runs its action.
 */
class Alert final
{
public:
    Alert() = delete;

    /// Shows `content` over the window of `host` (a sheet's window when the host is in a sheet)
    /// and returns at once. The alert deletes itself when it closes.
    static QMessageBox *present(QWidget *host, const AlertContent &content);

    /// Shows the alert made by `content` whenever `isPresented` becomes true, and writes false
    /// back when it closes; hides it when the flag is set false. The binding must report changes.
    static void bind(QWidget *host, Binding<bool> isPresented,
                     std::function<AlertContent()> content);
};

} // namespace platform::ui
