#pragma once

// Test doubles of the desktop seams. Each one installs itself while it lives and records what the
// code asked of the desktop.

#include "platform/ui/Announcer.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/FileRevealer.h"
#include "platform/ui/UrlOpener.h"

#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace platform::ui {

/// A clipboard of its own: every write is kept, in order.
class RecordingClipboard final : public Clipboard
{
public:
    RecordingClipboard() : m_scope(this) {}

    void setText(const QString &text) override
    {
        m_data.reset();
        m_writes.append(text);
    }
    void setMimeData(QMimeData *data) override
    {
        m_data.reset(data);
        m_writes.append(data ? data->text() : QString());
    }
    QString text() const override
    {
        if (m_data)
            return m_data->text();
        return m_writes.isEmpty() ? QString() : m_writes.last();
    }

    /// The plain text of every write, oldest first.
    QStringList writes() const { return m_writes; }
    /// The last data written through `setMimeData()`, if the last write was one.
    const QMimeData *mimeData() const { return m_data.get(); }

private:
    Scope m_scope;
    QStringList m_writes;
    std::unique_ptr<QMimeData> m_data;
};

/// Records the URLs handed to the desktop and answers `accepts` for each.
class RecordingUrlOpener final : public UrlOpener
{
public:
    explicit RecordingUrlOpener(bool accepts = true) : m_scope(this), m_accepts(accepts) {}

    bool open(const QUrl &url) override
    {
        m_urls.append(url);
        return m_accepts;
    }
    QList<QUrl> urls() const { return m_urls; }

private:
    Scope m_scope;
    bool m_accepts;
    QList<QUrl> m_urls;
};

/// Records each reveal request.
class RecordingFileRevealer final : public FileRevealer
{
public:
    RecordingFileRevealer() : m_scope(this) {}

    void reveal(const QList<QUrl> &files) override { m_requests.append(files); }
    QList<QList<QUrl>> requests() const { return m_requests; }

private:
    Scope m_scope;
    QList<QList<QUrl>> m_requests;
};

/// Records each announcement with the object that made it.
class RecordingAnnouncer final : public Announcer
{
public:
    RecordingAnnouncer() : m_scope(this) {}

    void announce(const QString &message, QObject *source) override
    {
        m_messages.append(message);
        m_sources.append(source);
    }
    QStringList messages() const { return m_messages; }
    QList<QPointer<QObject>> sources() const { return m_sources; }

private:
    Scope m_scope;
    QStringList m_messages;
    QList<QPointer<QObject>> m_sources;
};

} // namespace platform::ui
