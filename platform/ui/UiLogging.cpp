/*
 * Defines `lcUi` once, with debug and info messages off by default.
 */
#include "platform/ui/UiLogging.h"

Q_LOGGING_CATEGORY(lcUi, "com.talvenor.Quorvane.UI", QtWarningMsg)
