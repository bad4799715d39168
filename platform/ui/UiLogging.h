#pragma once

#include <QLoggingCategory>

/// The widget kit ("com.talvenor.Quorvane.UI"); warnings only unless enabled.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
