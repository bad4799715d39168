/*
 * Puts a payload behind a header of magic, format version and class name, and takes it apart
 * again. `unwrap` and `className` share one parser, which must consume the archive to its last
 * byte, so even asking for the class name fails when the payload is cut short. `wrap` and that
 * parser have to agree on field order and stream version, or stored archives stop reading.
 */
#include "platform/foundation/KeyedArchive.h"

namespace platform {

namespace {

constexpr char magic[4] = {'Q', 'V', 'K', 'A'};
constexpr quint32 formatVersion = 1;

struct Header
{
    QString className;
    QByteArray payload;
};

/// Reads the whole archive; nothing may be missing or left over.
std::optional<Header> readArchive(const QByteArray &archive, QString *problem)
{
    if (archive.size() < 4 || !archive.startsWith(QByteArrayView(magic, 4))) {
        *problem = QStringLiteral("The data is not a keyed archive.");
        return std::nullopt;
    }
    QDataStream in(archive);
    in.setVersion(KeyedArchive::streamVersion);
    in.skipRawData(4);
    quint32 version = 0;
    in >> version;
    // The status comes first because a failed read leaves 0 in `version`. Six bytes of input leave
    // two for a four-byte version, and that must be reported as truncation below, not as
    // unsupported version 0.
    if (in.status() == QDataStream::Ok && version != formatVersion) {
        *problem =
            QStringLiteral("The keyed archive has the unsupported format version %1.").arg(version);
        return std::nullopt;
    }
    Header header;
    in >> header.className >> header.payload;
    if (in.status() != QDataStream::Ok) {
        *problem = QStringLiteral("The keyed archive is truncated or corrupt.");
        return std::nullopt;
    }
    if (!in.atEnd()) {
        *problem = QStringLiteral("The keyed archive has unexpected bytes after its end.");
        return std::nullopt;
    }
    return header;
}

} // namespace

QByteArray KeyedArchive::wrap(const QString &className, const QByteArray &payload)
{
    QByteArray archive;
    QDataStream out(&archive, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    // Raw, because `<<` on a char array would write a length first and expect a terminating zero,
    // which `magic` lacks. Class "NSURL" with a 3-byte payload gives 4 + 4 + (4 + 10) + (4 + 3) =
    // 29 bytes.
    out.writeRawData(magic, 4);
    out << formatVersion << className << payload;
    return archive;
}

std::optional<QByteArray> KeyedArchive::unwrap(const QByteArray &archive,
                                               const QString &expectedClass, CodingError *error)
{
    QString problem;
    auto header = readArchive(archive, &problem);
    if (!header) {
        if (error)
            *error = CodingError{problem, {}};
        return std::nullopt;
    }
    if (header->className != expectedClass) {
        if (error)
            *error = CodingError{
                QStringLiteral(
                    "value for key 'root' was of unexpected class '%1' (allowed class: '%2').")
                    .arg(header->className, expectedClass),
                {}};
        return std::nullopt;
    }
    return std::move(header->payload);
}

std::optional<QString> KeyedArchive::className(const QByteArray &archive)
{
    QString problem;
    auto header = readArchive(archive, &problem);
    if (!header)
        return std::nullopt;
    return header->className;
}

CodingError KeyedArchive::payloadError(const QString &className, bool truncatedOrCorrupt)
{
    return CodingError{
        truncatedOrCorrupt
            ? QStringLiteral("The archived %1 is truncated or corrupt.").arg(className)
            : QStringLiteral("The archived %1 has unexpected bytes after its end.").arg(className),
        {}};
}

} // namespace platform
