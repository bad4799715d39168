#pragma once

#include "platform/updater/UserDriver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <functional>

class QMessageBox;

namespace updater {

/// Tells the user about checks in a small dialog: "up to date", "version X is available" with a
/// button that opens the download page, or "could not check" with the reason. One dialog at a
/// time: a new answer replaces the one on screen. Dialogs are not modal, so a background check
/// never blocks the program. Whatever they show, text from the feed or the server included, is
/// plain text: nothing in it is rendered as markup or can be followed as a link.
class StandardUserDriver : public UserDriver
{
    Q_DECLARE_TR_FUNCTIONS(updater::StandardUserDriver)

public:
    /// Hands a link to the system; returns false when nothing could open it.
    using UrlOpener = std::function<bool(const QUrl &)>;

    struct Host
    {
        QString name;           ///< the program's name, as people read it
        QString displayVersion; ///< the running version, as people read it

        /// The bundle's name and short version.
        static Host fromBuild();
    };

    /// An empty `urlOpener` opens links with the desktop's default handler.
    explicit StandardUserDriver(Host host = Host::fromBuild(), UrlOpener urlOpener = {});
    ~StandardUserDriver() override;

    void showUpdateFound(const AppcastItem &item) override;
    void showUpToDate() override;
    void showUpdaterError(const QString &reason, CheckFailure failure) override;

    /// The dialog on screen, if any.
    QMessageBox *dialog() const;

private:
    QMessageBox *present(QMessageBox *box);

    Host m_host;
    UrlOpener m_urlOpener;
    QPointer<QMessageBox> m_dialog;
};

} // namespace updater
