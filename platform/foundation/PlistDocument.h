#pragma once

#include "platform/foundation/PropertyList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <optional>

/// The typed JSON document in which `UserDefaults` and `UbiquitousKeyValueStore` keep their
/// values on disk, and the file handling both share (atomic writes, moving unreadable files
/// aside). The layout is described on `UserDefaults`.
namespace platform::plistdocument {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

/// The document for `values`: stable text (sorted keys, two-space indentation, final newline).
/// Every value must satisfy `PlistValue::isPropertyList()`.
QByteArray encode(const PlistValue::Dictionary &values);
/// The values of a document; nothing (with `*error`) when the text is not such a document.
std::optional<PlistValue::Dictionary> decode(QByteArrayView text, QString *error = nullptr);

/// One typed value in the document's form, and back.
QByteArray encodeValue(const PlistValue &value);
std::optional<PlistValue> decodeValue(QByteArrayView text, QString *error = nullptr);

struct ReadResult
{
    enum class Status
    {
        Missing,
        Loaded,
        Unreadable
    };
    Status status = Status::Missing;
    PlistValue::Dictionary values;
    QString error; ///< why the file is unreadable
};

ReadResult readFile(const QString &filePath);

/// Renames an unreadable file to "<file>.corrupt-<UTC timestamp>" (with a counter when taken)
/// and logs a warning that names both paths and `reason`. Returns the new path, or nothing when
/// the file could not be moved (also logged).
std::optional<QString> moveAside(const QString &filePath, const QString &reason);

/// Writes atomically (QSaveFile), creating the folder. Returns false and sets `*error` on failure;
/// the old file is then left as it was.
bool writeFile(const QString &filePath, const PlistValue::Dictionary &values, QString *error);

/// True when `value` can be stored (see `PlistValue::isPropertyList()`); otherwise logs why
/// `key` of the store at `filePath` is refused.
bool checkStorable(const PlistValue &value, const QString &key, const QString &filePath);

/// The write step both stores share. Reads the file (an unreadable one is moved aside and
/// `known` stands in for it), lays the `dirty` keys of `known` over it (present ones replace,
/// absent ones remove) and writes the result when it differs from the file. Gives the merged
/// values, or nothing when the file could not be moved aside or written (logged; nothing changed).
std::optional<PlistValue::Dictionary> mergeAndWrite(const QString &filePath,
                                                    const PlistValue::Dictionary &known,
                                                    const QSet<QString> &dirty);

} // namespace platform::plistdocument
