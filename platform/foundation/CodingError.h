#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace platform {

/// Why encoding or decoding a stored form failed. `description` is a complete sentence meant for
/// a log line; `codingPath` names the field where it happened ("profiles[2].name"), empty at the
/// top level.
struct CodingError
{
    QString description;
    QString codingPath;

    bool operator==(const CodingError &) const = default;

    /// The same failure as a `platform::Error` of domain "platform.Coding", with the coding path
    /// (when there is one) under "codingPath".
    Error toError() const
    {
        QMap<QString, QString> info;
        if (!codingPath.isEmpty())
            info.insert(QStringLiteral("codingPath"), codingPath);
        return Error(QStringLiteral("platform.Coding"), 1, description, info);
    }
};

} // namespace platform
