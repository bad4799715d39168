#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace editor {

/// What the editor's notifications carry: their name, the posting object and the user info.
struct EdNotification
{
    QString name;
    QPointer<QObject> object;
    QVariantMap userInfo;
};

/// The editor's notification names.
namespace EdNotificationName {
inline QString textWillChange()
{
    return QStringLiteral("NSTextWillChangeNotification");
}
inline QString textDidChange()
{
    return QStringLiteral("NSTextDidChangeNotification");
}
inline QString didChangeSelection()
{
    return QStringLiteral("NSTextViewDidChangeSelectionNotification");
}
inline QString textDidBeginEditing()
{
    return QStringLiteral("NSTextDidBeginEditingNotification");
}
inline QString textDidEndEditing()
{
    return QStringLiteral("NSTextDidEndEditingNotification");
}
} // namespace EdNotificationName

} // namespace editor
