/*
 * Carries file list entries through drag and drop. An entry is written as JSON under the
 * application's own MIME type next to its plain URL, and load reads that JSON back from the
 * dropped items and hands the entries to a callback. The JSON coder at the end serves both
 * directions.
 */
#include "app/core/SVGFile.h"

#include <QCoreApplication>
#include <QMimeData>

QString SVGFile::mimeType()
{
    return QStringLiteral("application/x-com.talvenor.quorvane.svgfile");
}

QByteArray SVGFile::toJsonData() const
{
    // Three strings cannot fail to encode.
    return platform::encodeJson(*this).value_or(QByteArray());
}

std::optional<SVGFile> SVGFile::fromJsonData(const QByteArray &data, platform::CodingError *error)
{
    return platform::decodeJson<SVGFile>(data, error);
}

QMimeData *SVGFile::toMimeData() const
{
    auto *data = new QMimeData;
    data->setData(mimeType(), toJsonData());
    data->setUrls({url});
    return data;
}

void SVGFile::load(const QList<const QMimeData *> &providers, LoadCompletion completion)
{
    const QString type = mimeType();
    QList<SVGFile> files;
    for (const QMimeData *provider : providers) {
        // Null providers are skipped, and so are drags that carry only file URLs.
        if (!provider || !provider->hasFormat(type))
            continue;
        // A provider whose data does not decode contributes nothing.
        if (auto file = fromJsonData(provider->data(type)))
            files.append(std::move(*file));
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        // Without an event loop there is no later; deliver now rather than never.
        completion(std::move(files));
        return;
    }
    // Queued even when the caller is already on the application's thread, so the callback does not
    // run inside load.
    QMetaObject::invokeMethod(
        app,
        [completion = std::move(completion), files = std::move(files)]() mutable {
            // The lambda is mutable because a const capture would be copied here instead of moved.
            completion(std::move(files));
        },
        Qt::QueuedConnection);
}

size_t qHash(const SVGFile &file, size_t seed) noexcept
{
    return qHashMulti(seed, file.id, file.fileName, file.url);
}

namespace platform {

void JsonCoder<SVGFile>::encode(JsonEncoder &encoder, const SVGFile &file, nlohmann::json &out)
{
    JsonObjectWriter writer(encoder);
    writer.field("id", file.id).field("fileName", file.fileName).field("url", file.url);
    out = writer.take();
}

void JsonCoder<SVGFile>::decode(JsonDecoder &decoder, const nlohmann::json &in, SVGFile &file)
{
    JsonObjectReader reader(decoder, in);
    reader.field("id", file.id);
    reader.field("fileName", file.fileName);
    reader.field("url", file.url);
}

} // namespace platform
