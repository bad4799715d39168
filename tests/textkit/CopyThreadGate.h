#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

/// Holds the threads of the pool that copy a long text for its storage, where the storage's test
/// hooks call `hold`, until opened; counts the threads it held.
class CopyThreadGate
{
public:
    static CopyThreadGate &instance()
    {
        static CopyThreadGate gate;
        return gate;
    }
    /// For `TextStorage::setOwnCopyPieceHook` and `setOwnCopyChunkHook`.
    static void hold() { instance().holdHere(); }

    void close()
    {
        const QMutexLocker locker(&m_mutex);
        m_open = false;
        m_held = 0;
    }
    void open()
    {
        const QMutexLocker locker(&m_mutex);
        m_open = true;
        m_changed.wakeAll();
    }
    int held()
    {
        const QMutexLocker locker(&m_mutex);
        return m_held;
    }
    /// Waits until at least one thread is held; false if none came within half a minute.
    bool waitForOne()
    {
        QMutexLocker locker(&m_mutex);
        const QDeadlineTimer deadline(30000);
        while (m_held == 0 && !deadline.hasExpired())
            m_changed.wait(&m_mutex, deadline);
        return m_held > 0;
    }

private:
    void holdHere()
    {
        QMutexLocker locker(&m_mutex);
        ++m_held;
        m_changed.wakeAll();
        while (!m_open)
            m_changed.wait(&m_mutex);
    }

    QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_open = true;
    int m_held = 0;
};
