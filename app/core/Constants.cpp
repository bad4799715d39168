/*
 * Serves shared names, credits and links from function-local statics, which C++ initializes once
 * even when several threads make the first call. Texts pass through localized(), so a translator
 * has to be installed before a text is first asked for; otherwise the English stays for the life
 * of the process.
 */
#include "app/core/Constants.h"

#include "app/core/Utilities.h"

#include <QCoreApplication>

namespace {

// The lookup context is "Quorvane"; translate() gives back the English text when it finds no
// translation.
QString localized(const char *english)
{
    return QCoreApplication::translate("Quorvane", english);
}

} // namespace

QString defaultProfileName()
{
    static const QString value = localized("Default Profile");
    return value;
}

QString newProfileTitle()
{
    static const QString value = localized("New Profile");
    return value;
}

QString appName()
{
    static const QString value = localized("Quorvane");
    return value;
}

QString svgoName()
{
    static const QString value = localized("SVGO");
    return value;
}

QString homebrewName()
{
    static const QString value = localized("Homebrew");
    return value;
}

const CreditText &companyCredit()
{
    static const CreditText value{localized("Talvenor"), QStringLiteral("ja")};
    return value;
}

const CreditText &developerCredit()
{
    static const CreditText value{localized("Talvenor Engineering"), QStringLiteral("de")};
    return value;
}

const CreditText &designerCredit()
{
    static const CreditText value{localized("Talvenor Design"), QStringLiteral("en")};
    return value;
}

QUrl svgoDocumentationURL()
{
    static const QUrl value(QStringLiteral("https://svgo.dev/docs/introduction"));
    return value;
}

QUrl websiteURL()
{
    static const QUrl value(QStringLiteral("https://talvenor.com"));
    return value;
}

// The spaces are already written as %20: version 1.2 with build 34 gives the subject
// "Quorvane%201.2%20(34)".
QUrl feedbackURL()
{
    // Version and build are digits and dots; they go in as they stand.
    static const QUrl value(QStringLiteral("mailto:feedback@talvenor.com?subject=Quorvane%20") +
                            Utilities::appVersion() + QStringLiteral("%20(") +
                            Utilities::appBuild() + QStringLiteral(")"));
    return value;
}
