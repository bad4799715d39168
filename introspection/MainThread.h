#pragma once

#include <QLoggingCategory>

#include <source_location>

/// The introspection library ("ViewIntrospection"): misuse reports.
Q_DECLARE_LOGGING_CATEGORY(lcIntrospection)

namespace introspection::detail {

/// True on the GUI thread. Elsewhere it reports the unexpected thread with the caller's source
/// file and line, and the caller touches no widget: everything in the library belongs to the GUI
/// thread, as widgets do.
bool onMainThread(std::source_location where = std::source_location::current());

} // namespace introspection::detail
