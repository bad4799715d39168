#pragma once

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
};

} // namespace platform
