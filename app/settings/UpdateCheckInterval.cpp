/*
 * Converts the four update intervals to seconds and back, to localized titles and to JSON. One
 * table pairs each case with its seconds; the list of cases and both conversions scan it, and the
 * hash and the JSON coder go through those conversions. The titles come from a separate switch, so
 * a new interval needs both a table entry and a switch case.
 */
#include "app/settings/UpdateCheckInterval.h"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace {

// The order here is the order allCases returns. The seconds must stay distinct, because
// fromRawValue returns the first match.
constexpr std::array<std::pair<UpdateCheckInterval, double>, 4> intervals{{
    {UpdateCheckInterval::Hourly, 3600},
    {UpdateCheckInterval::Daily, 86400},
    {UpdateCheckInterval::Weekly, 604800},
    {UpdateCheckInterval::Monthly, 2629800},
}};

} // namespace

namespace UpdateCheckIntervals {

QList<UpdateCheckInterval> allCases()
{
    QList<UpdateCheckInterval> cases;
    for (const auto &entry : intervals)
        cases.append(entry.first);
    return cases;
}

double rawValue(UpdateCheckInterval interval)
{
    for (const auto &entry : intervals) {
        if (entry.first == interval)
            return entry.second;
    }
    // An interval missing from the table is undefined behaviour here, not a result of 0.
    Q_UNREACHABLE();
    return 0;
}

std::optional<UpdateCheckInterval> fromRawValue(double seconds)
{
    for (const auto &entry : intervals) {
        // Exact comparison works because the table holds whole numbers that a double represents
        // exactly: 86400 gives Daily, 86401 gives nothing.
        if (entry.second == seconds)
            return entry.first;
    }
    return std::nullopt;
}

QString title(UpdateCheckInterval interval)
{
    // Without a default label the compiler can warn when a case is missing.
    switch (interval) {
    case UpdateCheckInterval::Hourly:
        return QCoreApplication::translate("Quorvane", "Hourly", "Update check interval");
    case UpdateCheckInterval::Daily:
        return QCoreApplication::translate("Quorvane", "Daily", "Update check interval");
    case UpdateCheckInterval::Weekly:
        return QCoreApplication::translate("Quorvane", "Weekly", "Update check interval");
    case UpdateCheckInterval::Monthly:
        return QCoreApplication::translate("Quorvane", "Monthly", "Update check interval");
    }
    Q_UNREACHABLE();
    return QString();
}

} // namespace UpdateCheckIntervals

size_t qHash(UpdateCheckInterval interval, size_t seed) noexcept
{
    // The raw value is a double, so this calls Qt's overload for double and does not recurse.
    return qHash(UpdateCheckIntervals::rawValue(interval), seed);
}

namespace platform {

void JsonCoder<UpdateCheckInterval>::encode(JsonEncoder &encoder, const UpdateCheckInterval &value,
                                            nlohmann::json &out)
{
    encoder.encode(UpdateCheckIntervals::rawValue(value), out);
}

void JsonCoder<UpdateCheckInterval>::decode(JsonDecoder &decoder, const nlohmann::json &in,
                                            UpdateCheckInterval &out)
{
    double seconds = 0;
    decoder.decode(in, seconds);
    // On failure the decoder carries the error and `out` keeps its previous value.
    if (decoder.failed())
        return;
    // A number outside the table is an error and is not rounded to the nearest interval: 7200
    // fails.
    if (const std::optional<UpdateCheckInterval> interval =
            UpdateCheckIntervals::fromRawValue(seconds))
        out = *interval;
    else
        decoder.fail(
            QStringLiteral("Cannot initialize UpdateCheckInterval from invalid Double value %1")
                .arg(seconds));
}

} // namespace platform
