/*
 * Builds error values and renders them as a single log text, which the debug stream operator
 * prints too.
 */
#include "platform/foundation/Error.h"

#include <QDebug>
#include <QStringList>

namespace platform {

Error::Error(QString domain, int code, QString message, QMap<QString, QString> userInfo)
    : m_domain(std::move(domain)), m_code(code), m_message(std::move(message)),
      m_userInfo(std::move(userInfo))
{
}

Error Error::withInfo(const QString &key, const QString &value) const
{
    // Inserting into the copy detaches its map, so this error keeps its own details.
    Error copy = *this;
    copy.m_userInfo.insert(key, value);
    return copy;
}

QString Error::fullDescription() const
{
    QString text =
        QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(m_domain).arg(m_code).arg(m_message);
    if (!m_userInfo.isEmpty()) {
        QStringList parts;
        // The map iterates in key order, so keys b and a print as {a=..., b=...}.
        for (auto it = m_userInfo.cbegin(); it != m_userInfo.cend(); ++it)
            parts << it.key() + QLatin1Char('=') + it.value();
        text += QStringLiteral(" UserInfo={%1}").arg(parts.join(QStringLiteral(", ")));
    }
    return text;
}

Error Error::cancelled()
{
    return Error(cancellationDomain(), 1, QStringLiteral("The operation was cancelled."));
}

} // namespace platform

QDebug operator<<(QDebug debug, const platform::Error &error)
{
    // Restores the caller's stream settings on return, so noquote() affects this output only.
    QDebugStateSaver saver(debug);
    debug.noquote() << error.fullDescription();
    return debug;
}
