#pragma once

// The core's two links to the platform layer: the line sink for what it prints on standard
// output, and the shared executor its background work runs on.

#include <QString>

#include <functional>

namespace coresupport {

/// Prints one line on standard output through the application's output sink.
void printLine(const QString &line);

/// Runs `work` on the shared, bounded executor.
void runInBackground(std::function<void()> work);

} // namespace coresupport
