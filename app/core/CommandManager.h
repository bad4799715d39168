#pragma once

#include <QObject>

/// Carries commands chosen in one view to the view that owns the state they act on. Each signal
/// is delivered synchronously, on the sending thread, to the receivers connected at that moment;
/// nothing is stored, so a send with no receiver is lost. Receivers connect with
/// Qt::DirectConnection (or the default, from the same thread).
class CommandManager final : public QObject
{
    Q_OBJECT
public:
    explicit CommandManager(QObject *parent = nullptr);

    /// Senders call these; they only emit.
    void sendSaveAsDefaultProfile() { Q_EMIT saveAsDefaultProfile(); }
    void sendSaveNewProfile() { Q_EMIT saveNewProfile(); }
    void sendShowSetup() { Q_EMIT showSetup(); }

Q_SIGNALS:
    void saveAsDefaultProfile();
    void saveNewProfile();
    void showSetup();
};
