#pragma once

#include <QLoggingCategory>

// The system's logging categories, named `subsystem.category`. Their debug messages are off by
// default, so that a user sees only what they ask for; enable them with QT_LOGGING_RULES, for
// example "Prefs.iCloud.debug=true".

/// The async buttons' trigger registry ("AsyncButtons" / "Trigger").
Q_DECLARE_LOGGING_CATEGORY(lcTrigger)
/// The preferences store's cloud synchronisation ("Prefs" / "iCloud"); debug lines carry the
/// prefix "[Prefs.iCloud] ".
Q_DECLARE_LOGGING_CATEGORY(lcPrefsCloud)
/// The text editor view (reverse-DNS subsystem of the application, category "EdTextView").
Q_DECLARE_LOGGING_CATEGORY(lcEdTextView)
/// The runtime's own tasks, queues and child processes.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
/// The software updater.
Q_DECLARE_LOGGING_CATEGORY(lcUpdater)
/// The application shell and its windows.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
