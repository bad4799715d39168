#pragma once

#include <QMap>
#include <QString>

namespace platform {

/// A failure as a value. Failures travel between threads and across event-loop turns as values of
/// this type; exceptions never do.
///
/// An error has a domain (who failed: "platform.Process"), a code within that domain, a message
/// meant for people (`localizedDescription()`) and optional details (`userInfo()`), which only the
/// log form (`fullDescription()`) shows.
class Error
{
public:
    /// Domains used by the runtime itself.
    static QString cancellationDomain() { return QStringLiteral("platform.Cancellation"); }
    static QString taskDomain() { return QStringLiteral("platform.Task"); }

    /// Codes of `taskDomain()`.
    enum TaskCode
    {
        BrokenPromise = 1,     ///< The producer went away without completing the task.
        UncaughtException = 2, ///< The task's body threw; the exception was caught at its edge.
        NoApplication = 3, ///< Work for the GUI thread was submitted while no application exists.
        InvalidTask = 4,   ///< A default-constructed task handle was used.
    };

    Error() = default;
    Error(QString domain, int code, QString message, QMap<QString, QString> userInfo = {});

    QString domain() const { return m_domain; }
    int code() const { return m_code; }
    /// The human message, one sentence, suitable for a status line or an alert.
    QString localizedDescription() const { return m_message; }
    QMap<QString, QString> userInfo() const { return m_userInfo; }
    /// A copy with one more detail.
    Error withInfo(const QString &key, const QString &value) const;

    /// The log form: `Error Domain=<domain> Code=<code> "<message>" UserInfo={key=value, ...}`; the
    /// UserInfo part is left out when there are no details.
    QString fullDescription() const;

    /// The error a cooperative cancellation ends with.
    static Error cancelled();
    bool isCancellation() const { return m_domain == cancellationDomain(); }

    friend bool operator==(const Error &a, const Error &b)
    {
        return a.m_domain == b.m_domain && a.m_code == b.m_code && a.m_message == b.m_message &&
               a.m_userInfo == b.m_userInfo;
    }

private:
    QString m_domain;
    int m_code = 0;
    QString m_message;
    QMap<QString, QString> m_userInfo;
};

} // namespace platform

class QDebug;
QDebug operator<<(QDebug debug, const platform::Error &error);
