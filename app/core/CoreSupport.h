#pragma once

// The core's link to the platform's output sink, where every line it prints on standard output
// goes.

#include <QString>

namespace coresupport {

/// Prints one line on standard output through the application's output sink.
void printLine(const QString &line);

} // namespace coresupport
