#pragma once

// The first read of the application's settings at start, from large stores, beside QSettings.

#include <QStringList>

namespace bench {

/// True when this run is a child of `runStartBenchmarks`; then `startChild` does its work.
bool isStartChild(const QStringList &arguments);
/// Reads every key the application reads, once, in this fresh process, and prints
/// "RESULT <milliseconds>".
int startChild(const QStringList &arguments);
/// Prints `BENCH start_10k_keys ...` and `BENCH start_1MB_profiles ...`.
void runStartBenchmarks(const QString &self);

} // namespace bench
