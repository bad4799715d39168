#pragma once

#include "umbrisk/Handlers.h"
#include "umbrisk/UmbriskLogging_p.h"

namespace umbrisk {

/// Calls `call` with the installed modifier handler on `target` (a view or a scene). Without a
/// handler the target stays as it is; a target that is gone is not forwarded.
template<class Target, class Call>
Target *forwardModifier(const char *modifier, Target *target, Call call)
{
    ModifierHandler *handler = modifierHandler();
    if (!handler) {
        qCWarning(lcUmbrisk, "%s: no modifier handler is installed; it changes nothing", modifier);
        return target;
    }
    if (!target) {
        qCWarning(lcUmbrisk, "%s: the view is gone", modifier);
        return nullptr;
    }
    return call(*handler);
}

} // namespace umbrisk
