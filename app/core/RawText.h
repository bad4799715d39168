#pragma once

// The enumerations of the core are stored by a lowercase raw text. This keeps each one's table
// of cases in one place: listing in case order, raw text, exact lookup and the JSON coding.

#include "platform/foundation/Json.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace rawtext {

template<typename E, std::size_t N> using Table = std::array<std::pair<E, const char16_t *>, N>;

template<typename E, std::size_t N> QList<E> allCases(const Table<E, N> &table)
{
    QList<E> cases;
    for (const auto &entry : table)
        cases.append(entry.first);
    return cases;
}

template<typename E, std::size_t N> QString rawValue(const Table<E, N> &table, E value)
{
    for (const auto &entry : table) {
        if (entry.first == value)
            return QString::fromUtf16(entry.second);
    }
    Q_ASSERT_X(false, "rawtext::rawValue", "a case is missing from its table");
    return QString();
}

/// Exact, case-sensitive match; anything else gives no value.
template<typename E, std::size_t N>
std::optional<E> fromRawValue(const Table<E, N> &table, const QString &raw)
{
    for (const auto &entry : table) {
        if (raw == QStringView(entry.second))
            return entry.first;
    }
    return std::nullopt;
}

/// Decodes a JSON string into one of the cases; another text fails the decoder.
template<typename E, std::size_t N>
void decode(platform::JsonDecoder &decoder, const nlohmann::json &in, E &out,
            const Table<E, N> &table, const char *typeName)
{
    QString raw;
    decoder.decode(in, raw);
    if (decoder.failed())
        return;
    if (auto value = fromRawValue(table, raw))
        out = *value;
    else
        decoder.fail(QStringLiteral("Cannot initialize %1 from invalid String value %2")
                         .arg(QString::fromUtf8(typeName), raw));
}

} // namespace rawtext
