#pragma once

#include "platform/foundation/CodingError.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

/// Keyed archiving with secure decoding: a value is written with QDataStream behind a header that
/// names its class. Unarchiving accepts only the class the caller asks for, and rejects
/// truncated, trailing or garbage bytes with an error instead of crashing.
///
/// Archive layout (QDataStream, Qt 6.4 format, big endian):
///     "QVKA" magic (4 bytes), format version (quint32, 1), class name (QString),
///     payload (QByteArray holding the value's own QDataStream form).
///
/// A type takes part when it has QDataStream operators and a class name:
///     template <> struct platform::ArchiveClassName<QColor> {
///         static QString value() { return QStringLiteral("NSColor"); }
///     };
namespace platform {

template<typename T> struct ArchiveClassName; // specialise with `static QString value()`

template<> struct ArchiveClassName<QString>
{
    static QString value() { return QStringLiteral("NSString"); }
};
template<> struct ArchiveClassName<QByteArray>
{
    static QString value() { return QStringLiteral("NSData"); }
};
template<> struct ArchiveClassName<QDateTime>
{
    static QString value() { return QStringLiteral("NSDate"); }
};
template<> struct ArchiveClassName<QUrl>
{
    static QString value() { return QStringLiteral("NSURL"); }
};
template<> struct ArchiveClassName<QStringList>
{
    static QString value() { return QStringLiteral("NSArray<NSString>"); }
};

/// How a value is read from its archived payload: with its QDataStream operator, except where
/// that is unsafe on foreign bytes. Qt's list operator reserves room for as many entries as the
/// stream claims before it reads one, so a corrupt count of four billion would allocate tens of
/// gigabytes: lists check their count against the bytes the payload holds first.
template<typename T> struct ArchivePayloadReader
{
    static void read(QDataStream &in, T &value, qsizetype) { in >> value; }
};
template<typename E> struct ArchivePayloadReader<QList<E>>
{
    static void read(QDataStream &in, QList<E> &value, qsizetype payloadSize)
    {
        quint32 count = 0;
        in >> count;
        // Every entry takes at least one byte of the payload.
        if (in.status() != QDataStream::Ok || qint64(count) > qint64(payloadSize)) {
            in.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        QList<E> entries;
        entries.reserve(qsizetype(count));
        for (quint32 i = 0; i < count; ++i) {
            E entry{};
            ArchivePayloadReader<E>::read(in, entry, payloadSize);
            if (in.status() != QDataStream::Ok)
                return;
            entries.append(std::move(entry));
        }
        value = std::move(entries);
    }
};

class KeyedArchive
{
public:
    static constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;

    /// Wraps an already streamed payload under `className`.
    static QByteArray wrap(const QString &className, const QByteArray &payload);
    /// Checks the header and the class, and gives the payload. Fails on a foreign class, a wrong
    /// magic or version, truncation and trailing bytes.
    static std::optional<QByteArray> unwrap(const QByteArray &archive, const QString &expectedClass,
                                            CodingError *error = nullptr);
    /// The class name an archive claims, or nothing when the header does not read.
    static std::optional<QString> className(const QByteArray &archive);

    template<typename T> static QByteArray archive(const T &value)
    {
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(streamVersion);
            out << value;
        }
        return wrap(ArchiveClassName<T>::value(), payload);
    }

    /// The value of class `T` in `archive`; any other class, or bytes that do not read back
    /// completely as a `T`, give nothing and set `*error`.
    template<typename T>
    static std::optional<T> unarchive(const QByteArray &archive, CodingError *error = nullptr)
    {
        const QString expected = ArchiveClassName<T>::value();
        const auto payload = unwrap(archive, expected, error);
        if (!payload)
            return std::nullopt;
        QDataStream in(*payload);
        in.setVersion(streamVersion);
        T value{};
        ArchivePayloadReader<T>::read(in, value, payload->size());
        if (in.status() != QDataStream::Ok || !in.atEnd()) {
            if (error)
                *error = payloadError(expected, in.status() != QDataStream::Ok);
            return std::nullopt;
        }
        return value;
    }

private:
    static CodingError payloadError(const QString &className, bool truncatedOrCorrupt);
};

} // namespace platform
