/*
 * Configures the button once, in its constructor; Qt does the popping up afterwards.
 */
#include "platform/ui/MenuButton.h"

#include "platform/ui/Accessibility.h"

namespace platform::ui {

MenuButton::MenuButton(QWidget *parent) : QToolButton(parent)
{
    installAccessibility();
    setPopupMode(QToolButton::InstantPopup);
}

} // namespace platform::ui
