#pragma once

#include <QToolButton>

namespace platform::ui {

/**
 * A tool button that pops its menu up at once when pressed: the toolbar's profile menu, "More
 * Options", a list bar's "More". Assistive technology opens the menu through the button's
 * "Press" and "ShowMenu" actions, as a mouse press or the Space key does.
 */
class MenuButton final : public QToolButton
{
    Q_OBJECT
public:
    explicit MenuButton(QWidget *parent = nullptr);
};

} // namespace platform::ui
