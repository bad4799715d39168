/*
 * Gives each declared category its single definition; logging rules match the quoted name, and the
 * `QtInfoMsg` threshold applies until a rule overrides it.
 */
#include "platform/foundation/Logging.h"

Q_LOGGING_CATEGORY(lcTrigger, "AsyncButtons.Trigger", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrefsCloud, "Prefs.iCloud", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEdTextView, "com.talvenor.Quorvane.EdTextView", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "com.talvenor.Quorvane.Platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdater, "com.talvenor.Quorvane.Updater", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "com.talvenor.Quorvane.App", QtInfoMsg)
