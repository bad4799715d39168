#pragma once

// The Umbrisk library: forwarders to the widget kit's unpublished modifiers and the
// application's actions, behind handlers that the application installs at start-up.

#include "umbrisk/AppActions.h"
#include "umbrisk/Handlers.h"
#include "umbrisk/HiddenEnvironmentValues.h"
#include "umbrisk/HiddenSceneModifier.h"
#include "umbrisk/HiddenViewModifier.h"
#include "umbrisk/UmbriskGlobal.h"
