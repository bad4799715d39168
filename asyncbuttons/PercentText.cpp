#include "asyncbuttons/AsyncButtonStyle.h"

#include <QHash>
#include <QLocale>
#include <QMutex>

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <cmath>
#include <memory>

namespace asyncbuttons {

namespace {

struct PercentAffixes
{
    QString prefix;
    QString suffix;
};

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Where the locale puts its percent sign around the number, with the sign written as Qt writes
// it, so that sign and digits come from one source. Qt's locale data has no percent pattern; the
// placement comes from ICU's.
PercentAffixes lookUpAffixes(const QLocale &locale)
{
    const PercentAffixes plain{QString(), locale.percent()};
    if (locale.language() == QLocale::C)
        return plain;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale =
        icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    if (U_FAILURE(status))
        return plain;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(icuLocale, status));
    auto *decimal = dynamic_cast<icu::DecimalFormat *>(format.get());
    if (U_FAILURE(status) || !decimal)
        return plain;
    icu::UnicodeString prefix;
    icu::UnicodeString suffix;
    decimal->getPositivePrefix(prefix);
    decimal->getPositiveSuffix(suffix);
    const QString sign = fromIcu(
        decimal->getDecimalFormatSymbols()->getSymbol(icu::DecimalFormatSymbols::kPercentSymbol));
    PercentAffixes affixes{fromIcu(prefix), fromIcu(suffix)};
    if (!sign.isEmpty()) {
        affixes.prefix.replace(sign, locale.percent());
        affixes.suffix.replace(sign, locale.percent());
    }
    if (!affixes.prefix.contains(locale.percent()) && !affixes.suffix.contains(locale.percent()))
        return plain;
    return affixes;
}

PercentAffixes affixesFor(const QLocale &locale)
{
    static QMutex mutex;
    static QHash<QString, PercentAffixes> cache;
    const QString key = locale.bcp47Name() + QLatin1Char('|') + locale.name();
    QMutexLocker lock(&mutex);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const PercentAffixes affixes = lookUpAffixes(locale);
    cache.insert(key, affixes);
    return affixes;
}

} // namespace

QString percentText(double fraction, const QLocale &locale)
{
    if (!std::isfinite(fraction))
        return QString();
    // nearbyint rounds half to even in the default rounding mode.
    const double whole = std::nearbyint(fraction * 100.0);
    const PercentAffixes affixes = affixesFor(locale);
    return affixes.prefix + locale.toString(qint64(whole)) + affixes.suffix;
}

} // namespace asyncbuttons
