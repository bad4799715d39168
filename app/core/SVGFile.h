#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include "platform/foundation/Json.h"

#include <functional>
#include <optional>

class QMimeData;

/// One entry of the main window's file list: an SVG file the next run will process.
struct SVGFile
{
    QString id;       ///< the file's path, not percent-encoded, as the main window builds it
    QString fileName; ///< display name
    QUrl url;         ///< location of the SVG file

    /// The application's own item type: a MIME type whose data is the JSON form of one entry.
    static QString mimeType();

    /// The entry's JSON text: {"fileName", "id", "url"}, the URL as its absolute string.
    QByteArray toJsonData() const;
    /// Parses and decodes the JSON text of one entry; all three keys are required with string
    /// values, other keys are ignored.
    static std::optional<SVGFile> fromJsonData(const QByteArray &data,
                                               platform::CodingError *error = nullptr);

    /// The drag payload of one entry, in order of preference: the JSON form under `mimeType()`,
    /// then the plain file itself as a "text/uri-list" export, which other programs copy from.
    /// The caller owns the result.
    QMimeData *toMimeData() const;

    using LoadCompletion = std::function<void(QList<SVGFile>)>;
    /// Turns dropped items back into entries. Keeps only the providers that carry `mimeType()`,
    /// decodes each one, drops those that fail, and keeps the providers' order. Returns at once;
    /// `completion` is called exactly once, later, on the GUI thread. The providers are read
    /// before this returns, so they need not outlive the call.
    static void load(const QList<const QMimeData *> &providers, LoadCompletion completion);

    friend bool operator==(const SVGFile &, const SVGFile &) = default;
};

size_t qHash(const SVGFile &file, size_t seed = 0) noexcept;

namespace platform {
template<> struct JsonCoder<SVGFile>
{
    static void encode(JsonEncoder &encoder, const SVGFile &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, SVGFile &out);
};
} // namespace platform
