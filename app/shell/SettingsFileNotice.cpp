#include "app/shell/SettingsFileNotice.h"

#include "app/core/Constants.h"

#include <QCoreApplication>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvane::shell {

namespace {

using Kind = platform::ui::MessageBar::Kind;

const QString writeCause = QStringLiteral("write:");
const QString sharedCause = QStringLiteral("shared:");

/// Outside text (a path, a reason) as it can be shown in a sentence: characters that would steer
/// the text's direction or break its lines are written out ("<U+202E>"), so that the path shown
/// is the path as it is, and the whole is set apart for its direction, so that a right-to-left
/// name cannot turn the words around it.
QString isolated(const QString &text)
{
    // Past this, a text (a reason quoting a corrupt file, a path nested deep) would make the bar
    // taller than the window: its middle gives way, its start and end stay.
    constexpr qsizetype longest = 400;
    if (text.size() > longest) {
        qsizetype head = longest / 2;
        qsizetype tail = text.size() - longest / 2;
        if (text.at(head - 1).isHighSurrogate())
            --head;
        if (text.at(tail).isLowSurrogate())
            ++tail;
        return isolated(text.left(head)) + QChar(0x2026) + isolated(text.mid(tail));
    }
    QString shown;
    shown.reserve(text.size() + 2);
    shown += QChar(0x2068);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool steers = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
                            u == 0x200E || u == 0x200F || u == 0x061C;
        if (steers || c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029)
            shown += QStringLiteral("<U+%1>").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    shown += QChar(0x2069);
    return shown;
}

/// A reason as the operating system or the store words it, without the final stop that the
/// sentence around it gives. The settings file, named already, is "the file" in it.
QString reason(QString text, const QString &file)
{
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (!file.isEmpty() && text.startsWith(file + QLatin1Char(' ')))
        text = SettingsFileNotice::tr("the file") + text.mid(file.size());
    return isolated(text);
}

/// The strip of bars in one window.
class NoticeArea final : public QWidget
{
public:
    NoticeArea(SettingsFileNotice *notice, QWidget *parent, QWidget *next)
        : QWidget(parent), m_notice(notice), m_next(next)
    {
        setObjectName(QStringLiteral("settingsFileNotice"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        connect(notice, &SettingsFileNotice::messagesChanged, this, &NoticeArea::sync);
        sync();
    }

private:
    void sync()
    {
        if (!m_notice)
            return;
        const QList<SettingsFileNotice::Message> messages = m_notice->messages();
        // A bar stays while its message does, so that nothing is announced twice; a new message
        // gets a new bar, which assistive technology announces as it shows.
        for (auto it = m_bars.begin(); it != m_bars.end();) {
            const bool kept = it->bar && messages.contains(it->message);
            if (!kept) {
                if (it->bar) {
                    it->bar->hide();
                    it->bar->deleteLater();
                }
                it = m_bars.erase(it);
            } else {
                ++it;
            }
        }
        auto *layout = static_cast<QVBoxLayout *>(this->layout());
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const SettingsFileNotice::Message &message = messages.at(i);
            if (i < m_bars.size() && m_bars.at(i).message == message)
                continue;
            auto *bar = new platform::ui::MessageBar(this);
            bar->setKind(message.kind);
            bar->setTitle(message.title);
            bar->setText(message.text);
            const QString cause = message.cause;
            const QPointer<SettingsFileNotice> notice = m_notice;
            connect(bar, &platform::ui::MessageBar::closed, this, [notice, cause] {
                if (notice)
                    notice->dismiss(cause);
            });
            layout->insertWidget(int(i), bar);
            m_bars.insert(i, Shown{message, bar});
            // A new widget joins the end of the window's tab chain; its place is before `next`.
            if (m_next && m_next->window() == window()) {
                QWidget *before = m_next->previousInFocusChain();
                if (before && before != m_next)
                    QWidget::setTabOrder(before, bar->closeButton());
            }
        }
        setVisible(!m_bars.isEmpty());
    }

    struct Shown
    {
        SettingsFileNotice::Message message;
        QPointer<platform::ui::MessageBar> bar;
    };
    QPointer<SettingsFileNotice> m_notice;
    QPointer<QWidget> m_next;
    QList<Shown> m_bars;
};

} // namespace

SettingsFileNotice::SettingsFileNotice(std::shared_ptr<platform::UserDefaults> defaults,
                                       QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults))
{
    // The suite tells on the thread that wrote; the status is read again here.
    const QPointer<SettingsFileNotice> self(this);
    m_token = m_defaults->addNoticeObserver([self](const platform::UserDefaults::FileNotice &) {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [self] {
                    if (self)
                        self->refresh();
                },
                Qt::QueuedConnection);
        }
    });
    refresh();
}

SettingsFileNotice::~SettingsFileNotice()
{
    m_defaults->removeNoticeObserver(m_token);
}

void SettingsFileNotice::dismiss(const QString &cause)
{
    if (cause.isEmpty() || m_dismissed.contains(cause))
        return;
    m_dismissed.insert(cause);
    refresh();
}

void SettingsFileNotice::refresh()
{
    using FileNotice = platform::UserDefaults::FileNotice;
    const QList<FileNotice> notices = m_defaults->notices();
    const auto find = [&notices](FileNotice::Kind kind) -> const FileNotice * {
        for (const FileNotice &notice : notices) {
            if (notice.kind == kind)
                return &notice;
        }
        return nullptr;
    };
    QList<Message> messages;
    const FileNotice *leftInPlace = find(FileNotice::Kind::LeftInPlace);
    if (leftInPlace) {
        // Nothing is written while it is there: that is the whole story, writes failing included.
        messages.append(Message{
            QStringLiteral("unreadable:") + leftInPlace->reason, Kind::Error,
            tr("Settings cannot be read"),
            tr("%1 could not read its settings file %2 (%3). The file is left as it is and "
               "nothing is written over it: %1 runs with default settings, and changes made now "
               "are not saved.")
                .arg(appName(), isolated(leftInPlace->filePath),
                     reason(leftInPlace->reason, leftInPlace->filePath))});
    } else if (const FileNotice *moved = find(FileNotice::Kind::MovedAside)) {
        if (moved->whileRunning) {
            // Nothing was reset: what the application holds is written in its place.
            messages.append(Message{
                QStringLiteral("moved:") + moved->movedTo, Kind::Warning,
                tr("Settings file was unreadable"),
                tr("Another program left the settings file of %1 unreadable (%2) while %1 was "
                   "running. %1 moved that file, as it was, to %3, and saves the settings it "
                   "uses in its place.")
                    .arg(appName(), reason(moved->reason, moved->filePath),
                         isolated(moved->movedTo))});
        } else {
            messages.append(Message{
                QStringLiteral("moved:") + moved->movedTo, Kind::Warning, tr("Settings were reset"),
                tr("%1 could not read its settings file (%2), so it moved the file to %3 and "
                   "started with default settings. The earlier settings are still in that file.")
                    .arg(appName(), reason(moved->reason, moved->filePath),
                         isolated(moved->movedTo))});
        }
    }
    const FileNotice *shared = find(FileNotice::Kind::SharedFolder);
    if (!shared) {
        // Only the user can change the folder now: should others be let in again, that is news.
        for (auto it = m_dismissed.begin(); it != m_dismissed.end();) {
            if (it->startsWith(sharedCause))
                it = m_dismissed.erase(it);
            else
                ++it;
        }
    } else {
        messages.append(Message{
            sharedCause + shared->folder, Kind::Warning,
            tr("Settings folder is open to other users"),
            tr("Other users can change the folder %1, which holds the settings file of %2: %3. "
               "%2 does not follow links that they could have put there, but they could replace "
               "or remove the settings. Make the folder writable by you alone.")
                .arg(isolated(shared->folder), appName(), reason(shared->reason, {}))});
    }
    const FileNotice *failed = find(FileNotice::Kind::WriteFailed);
    if (!failed) {
        // Saving works: a failure that comes back later is news again.
        for (auto it = m_dismissed.begin(); it != m_dismissed.end();) {
            if (it->startsWith(writeCause))
                it = m_dismissed.erase(it);
            else
                ++it;
        }
    } else if (!leftInPlace) {
        // A failure is its cause, not its text: sizes in it change with every other change.
        messages.append(Message{
            writeCause + (failed->cause.isEmpty() ? failed->reason : failed->cause), Kind::Error,
            tr("Settings are not being saved"),
            tr("%1 cannot write its settings file %2: %3. Changes still take effect while %1 "
               "runs, and saving them is tried again; if it keeps failing, they are lost when "
               "%1 quits.")
                .arg(appName(), isolated(failed->filePath),
                     reason(failed->reason, failed->filePath))});
    }
    erase_if(messages, [this](const Message &m) { return m_dismissed.contains(m.cause); });
    if (messages == m_messages)
        return;
    m_messages = messages;
    Q_EMIT messagesChanged();
}

QWidget *SettingsFileNotice::makeArea(QWidget *parent, QWidget *next)
{
    return new NoticeArea(this, parent, next);
}

} // namespace quorvane::shell
