#pragma once

#include <QString>
#include <QUrl>

// Texts and links shared by several views. Each is computed once, on first use, and kept for the
// life of the process (a later change of locale does not change them). Texts are looked up with
// their English text as the translation key.

QString defaultProfileName();
QString newProfileTitle();
QString appName();
QString svgoName();
QString homebrewName();

/// A credit line of the About window: its localized text and the language it is written in, which
/// the view passes on (for example to text-to-speech and accessibility) as the text's language.
struct CreditText
{
    QString text;
    QString languageIdentifier;

    friend bool operator==(const CreditText &, const CreditText &) = default;
};

const CreditText &companyCredit();
const CreditText &developerCredit();
const CreditText &designerCredit();

QUrl svgoDocumentationURL();
QUrl websiteURL();
/// A "mailto:" link whose subject names the application, its version and its build.
QUrl feedbackURL();
