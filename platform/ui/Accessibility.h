#pragma once

class QWidget;

namespace platform::ui {

/**
 * Mends what assistive technology (a screen reader, through QAccessible and AT-SPI) finds where
 * Qt's own accessible interfaces fall short:
 * - a plain widget shown as a window is a frame (a dialog for a dialog) named by its title, where
 *   Qt makes it a nameless filler; a frame drawn as a line is a separator, any other frame a
 *   grouping, where Qt makes both a border (on AT-SPI, the "frame" of a window);
 * - a `MenuButton` opens its menu through its accessible actions ("Press" and "ShowMenu"), where
 *   Qt's "ShowMenu" does nothing for a tool button that pops its menu up at once;
 * - a splitter's handle is a separator, where Qt gives it no role;
 * - a table view is served by `makeTableAccessible()`: the corner above its row headers is
 *   hidden while they are, where Qt shows a nameless panel.
 *
 * Interfaces are made when a reader first asks for a widget and kept while it lives, so this must
 * run before the first window shows. Calling it again does nothing. GUI thread only.
 */
void installAccessibility();

/// Makes Shift+F10 open the context menu of the focused control, as the Menu key does: the
/// desktops' convention for keyboards without that key. Calling it again does nothing.
void installKeyboardContextMenu();

/// Names the clear button of `field` (a line edit with `setClearButtonEnabled(true)`) for
/// assistive technology, which otherwise finds a nameless button.
void nameClearButton(QWidget *field);

} // namespace platform::ui
