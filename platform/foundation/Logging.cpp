#include "platform/foundation/Logging.h"

Q_LOGGING_CATEGORY(lcTrigger, "AsyncButtons.Trigger")
Q_LOGGING_CATEGORY(lcPrefsCloud, "Prefs.iCloud")
Q_LOGGING_CATEGORY(lcEdTextView, "com.talvenor.Quorvane.EdTextView")
Q_LOGGING_CATEGORY(lcPlatform, "com.talvenor.Quorvane.Platform")
Q_LOGGING_CATEGORY(lcUpdater, "com.talvenor.Quorvane.Updater", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "com.talvenor.Quorvane.App")
