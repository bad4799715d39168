/*
 * Keeps the two installed handlers in atomic pointers that start as null, and defines the logging
 * category used for warnings.
 */
#include "umbrisk/Handlers.h"

#include "umbrisk/UmbriskLogging_p.h"

#include <atomic>

Q_LOGGING_CATEGORY(lcUmbrisk, "Umbrisk", QtWarningMsg)

namespace umbrisk {

namespace {

// Only the pointer swap is atomic: a replaced handler must stay alive until calls already using it
// have returned.
std::atomic<ModifierHandler *> g_modifierHandler{nullptr};
std::atomic<ActionHandler *> g_actionHandler{nullptr};

} // namespace

ModifierHandler::~ModifierHandler() = default;
ActionHandler::~ActionHandler() = default;

ModifierHandler *installModifierHandler(ModifierHandler *handler)
{
    return g_modifierHandler.exchange(handler);
}

ModifierHandler *modifierHandler()
{
    return g_modifierHandler.load();
}

ActionHandler *installActionHandler(ActionHandler *handler)
{
    return g_actionHandler.exchange(handler);
}

ActionHandler *actionHandler()
{
    return g_actionHandler.load();
}

} // namespace umbrisk
