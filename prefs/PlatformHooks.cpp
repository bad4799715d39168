/*
 * Forwards the store's version checks and printed lines to the platform layer, keeping no state
 * itself.
 */
#include "prefs/PlatformHooks.h"

#include "platform/foundation/Output.h"
#include "platform/foundation/PlatformTraits.h"

namespace Prefs::detail {

bool systemAtLeast(int major)
{
    return platform::PlatformTraits::current().atLeast(major);
}

void printLine(const QString &line)
{
    platform::Output::printLine(line);
}

} // namespace Prefs::detail
