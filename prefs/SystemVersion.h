#pragma once

#include <QString>

namespace Prefs::detail {
/// True when the running system is at least `major` (the switches the store makes by version).
bool systemAtLeast(int major);
} // namespace Prefs::detail
