#pragma once

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MessageBar.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QWidget;

namespace quorvane::shell {

/**
 * What the application tells its user about its settings file, in its windows and without a
 * dialog in the way: that settings are not being saved (the file, the reason and what becomes of
 * the changes), until a later write succeeds; that an unreadable file was moved aside (and where,
 * and whether settings were reset); that an unreadable file was left in place, so that nothing is
 * saved, until it can be read again; or that other users can change the settings folder.
 *
 * Each cause is told once: a bar the user closed stays closed while its cause lasts, in every
 * window, however its text changes. A failure that comes back after a successful write is told
 * again, and so is a folder opened to others again after a read or a write found it the user's
 * alone (which takes its bar away).
 */
class SettingsFileNotice final : public QObject
{
    Q_OBJECT
public:
    struct Message
    {
        /// What a closed bar is remembered by.
        QString cause;
        platform::ui::MessageBar::Kind kind = platform::ui::MessageBar::Kind::Error;
        QString title;
        QString text;

        bool operator==(const Message &) const = default;
    };

    explicit SettingsFileNotice(std::shared_ptr<platform::UserDefaults> defaults,
                                QObject *parent = nullptr);
    ~SettingsFileNotice() override;

    /// What is to be shown now, the state of the file first, then why saving fails.
    QList<Message> messages() const { return m_messages; }
    /// The user closed the message of `cause`.
    void dismiss(const QString &cause);
    /// Reads the suite's standing notices again. Done on its own, on this object's thread,
    /// whenever the suite has news.
    void refresh();

    /// A strip of bars, one per message, for the top of `parent`'s content; hidden while there is
    /// nothing to tell. Tab reaches each bar's close button right before `next`, the first
    /// control below the strip, as the bars are read before it.
    QWidget *makeArea(QWidget *parent, QWidget *next = nullptr);

Q_SIGNALS:
    void messagesChanged();

private:
    std::shared_ptr<platform::UserDefaults> m_defaults;
    platform::UserDefaults::ObserverToken m_token = 0;
    QSet<QString> m_dismissed;
    QList<Message> m_messages;
};

} // namespace quorvane::shell
