#pragma once

// Where the store meets the platform layer: system-version switches and the output sink.

#include <QString>

namespace Prefs::detail {
/// True when the running system is at least `major` (the switches the store makes by version).
bool systemAtLeast(int major);
/// Writes one line to the output sink, where the store's few printed errors go.
void printLine(const QString &line);
} // namespace Prefs::detail
