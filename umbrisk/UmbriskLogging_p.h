#pragma once

#include <QLoggingCategory>

// The library's own messages ("Umbrisk"): misuse of its entries; warnings only.
Q_DECLARE_LOGGING_CATEGORY(lcUmbrisk)
