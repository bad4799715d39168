/*
 * Shows the outcome of an update check in a message box. Each show method builds its box, texts
 * and buttons first and hands it to present(), which makes the labels plain text, closes the
 * previous box and shows the new one. m_dialog follows the current box and becomes null when that
 * box deletes itself.
 */
#include "platform/updater/StandardUserDriver.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/updater/OutsideText.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace updater {

StandardUserDriver::Host StandardUserDriver::Host::fromBuild()
{
    return {platform::BundleInfo::applicationName(), platform::BundleInfo::shortVersionString()};
}

StandardUserDriver::StandardUserDriver(Host host, UrlOpener urlOpener)
    : m_host(std::move(host)), m_urlOpener(std::move(urlOpener))
{
    // Replaces an empty opener, so that the download button has something to call; calling an
    // empty std::function throws.
    if (!m_urlOpener)
        m_urlOpener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

StandardUserDriver::~StandardUserDriver()
{
    // The boxes have no parent, so one still open is deleted here. If it is already gone the
    // pointer is null and the delete does nothing.
    delete m_dialog.data();
}

QMessageBox *StandardUserDriver::dialog() const
{
    return m_dialog;
}

// Must be called after the texts are set: it treats only the labels that exist by then, and
// QMessageBox creates the one for the informative text on demand.
QMessageBox *StandardUserDriver::present(QMessageBox *box)
{
    // The texts carry words from the feed and the server (a version, a reason phrase, an
    // address): shown as rich text, markup in them would be rendered and a link in them opened
    // through the desktop when clicked. Every label of the box shows its text as it is.
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    // The old box is closed while m_dialog still points to it. Having been given WA_DeleteOnClose
    // in its own turn, it then deletes itself.
    if (m_dialog)
        m_dialog->close();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(tr("Software Update"));
    m_dialog = box;
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

void StandardUserDriver::showUpdateFound(const AppcastItem &item)
{
    auto *box =
        new QMessageBox(QMessageBox::Information, QString(),
                        tr("Version %1 is available.").arg(outsideText(item.displayVersion())));
    QString details = tr("You have version %1.").arg(m_host.displayVersion);
    // The date is shown in the user's time zone, so the day can differ from the UTC one: 23:30 UTC
    // on 1 January reads as 2 January at UTC+2.
    if (item.date)
        details += QLatin1Char(' ') + tr("It was released on %1.")
                                          .arg(QLocale().toString(item.date->toLocalTime().date(),
                                                                  QLocale::LongFormat));
    details += QLatin1Char(' ');
    if (item.downloadLink.isValid())
        details += tr("%1 does not install updates itself: get the new version from its "
                      "download page.")
                       .arg(m_host.name);
    else
        details += tr("The update feed gives no download page for it.");
    box->setInformativeText(details);

    if (item.downloadLink.isValid()) {
        QPushButton *open = box->addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
        box->setDefaultButton(open);
        // Link and opener are copied into the handler, because the box stays open after this call,
        // when the item reference may no longer hold. With the box as context, the connection ends
        // with it.
        const QUrl link = item.downloadLink;
        const UrlOpener opener = m_urlOpener;
        QObject::connect(open, &QPushButton::clicked, box, [opener, link] { opener(link); });
    }
    QPushButton *close = box->addButton(tr("Close"), QMessageBox::RejectRole);
    // Escape closes the box without opening anything. Return opens the download page if there is
    // one, and otherwise also closes the box.
    box->setEscapeButton(close);
    if (!item.downloadLink.isValid())
        box->setDefaultButton(close);
    present(box);
}

void StandardUserDriver::showUpToDate()
{
    auto *box = new QMessageBox(QMessageBox::Information, QString(),
                                tr("%1 is up to date.").arg(m_host.name));
    box->setInformativeText(tr("You have the newest version, %1.").arg(m_host.displayVersion));
    box->setStandardButtons(QMessageBox::Ok);
    present(box);
}

// The reason is placed in the middle of a sentence, so it should be a phrase without a full stop:
// "the feed is empty" gives "Could not check: the feed is empty."
void StandardUserDriver::showUpdaterError(const QString &reason, CheckFailure failure)
{
    // Each CheckFailure value needs a case that creates the box, since the code after the switch
    // uses it unconditionally.
    QMessageBox *box = nullptr;
    switch (failure) {
    case CheckFailure::Transient:
        box = new QMessageBox(QMessageBox::Warning, QString(),
                              tr("Could not check: %1.").arg(reason));
        box->setInformativeText(
            tr("Whether a newer version of %1 exists is not known. Try again later.")
                .arg(m_host.name));
        break;
    case CheckFailure::Lasting:
        // Asking again gives the same answer: nothing suggests it.
        box = new QMessageBox(QMessageBox::Warning, QString(),
                              tr("Cannot check for updates: %1.").arg(reason));
        box->setInformativeText(
            tr("Whether a newer version of %1 exists is not known.").arg(m_host.name));
        break;
    }
    box->setStandardButtons(QMessageBox::Ok);
    present(box);
}

} // namespace updater
