#pragma once

#include "platform/foundation/Task.h"

#include <chrono>

namespace platform {

/// A task that finishes after `duration`, timed by a QTimer on the GUI thread. Cancelling it ends
/// it at once as cancelled (the timer is stopped later on the GUI thread). Without an application
/// object it fails with `Error::NoApplication`. Negative durations count as zero.
Task<void> sleepFor(std::chrono::milliseconds duration);

} // namespace platform
