#pragma once

#include <QLoggingCategory>

namespace asyncbuttons {

/// Misuse of the trigger registry: "AsyncButtons.Trigger", reported at the critical (error) level.
Q_DECLARE_LOGGING_CATEGORY(lcTrigger)

} // namespace asyncbuttons
