#pragma once

// The kit's unpublished modifiers. Views do not call them directly: they reach them through the
// Umbrisk library (libumbrisk.so), whose forwarders of the same names the application wires to
// these functions at start-up. Each one changes the widget (or scene) it is given and returns the
// result: the same widget, or, where a bar must be placed around a widget that has no place for
// one, a new container that took the widget's place in its parent's layout.

#include "platform/ui/LayoutTypes.h"
#include "platform/ui/WindowRegistry.h"

#include <QBrush>
#include <QImage>

#include <functional>
#include <optional>

class QWidget;

namespace platform::ui {

class FormPage;

/// When a full-screen window shows its toolbars.
enum class FullScreenToolbarBehavior
{
    /// Always, like the window itself.
    ShowsWithWindow,
    /// Only while the window's own menu bar shows.
    ShowsWithMenuBar,
    /// As the platform does (always, on this desktop).
    Automatic,
};

/// When a list offers to reorder its rows by dragging.
enum class ListAccessoryVisibility
{
    Always,
    /// While the environment's edit mode is on (`EditModeKey`).
    Editing,
    /// As the list itself is set up.
    Automatic,
};

namespace hidden {

// ---- Forms: through the environment, for every form at or below `view` ----

/// The insets of the form's content from the page's edges, for the edges in `edges`.
QWidget *formInsets(QWidget *view, Edges edges, qreal length);
QWidget *formInsets(QWidget *view, Edges edges, const EdgeInsets &insets);
/// Each row's insets; none brings back the style's.
QWidget *formRowInsets(QWidget *view, const std::optional<EdgeInsets> &insets);
/// Indents rows by `level` steps; none is no indentation.
QWidget *formRowIndentationLevel(QWidget *view, std::optional<int> level);
/// The page's fill; none keeps the window's.
QWidget *formBackground(QWidget *view, const std::optional<QBrush> &style);
/// The fill of the box behind rows; none keeps the style's.
QWidget *formRowBackground(QWidget *view, const std::optional<QBrush> &style);
/// Whether sections draw the box behind their rows.
QWidget *sectionBackground(QWidget *view, Visibility visibility);
/// Rows show an info button that runs `action`.
QWidget *formInfoAction(QWidget *view, std::function<void()> action);
/// Whether rows show their info button.
QWidget *formRowInfoVisibility(QWidget *view, Visibility visibility);
/// Whether forms show their accessories.
QWidget *formAccessoryVisibility(QWidget *view, Visibility visibility);

// ---- Bars and accessories: placed on the form at or below `view`, else around `view` ----

/// Views at the bottom trailing corner of the form.
QWidget *formAccessory(QWidget *view, QWidget *accessories);
/// A bar joined to the bottom of the form's last section, like the add and remove buttons
/// under a list.
QWidget *accessoryBar(QWidget *view, QWidget *content);
/// A bar along the bottom edge of the view, across its width.
QWidget *bottomBar(QWidget *view, QWidget *content);

/// A form whose sections are `content`, with `footer` under them.
FormPage *formWithFooter(QWidget *content, QWidget *footer);

// ---- Other views ----

/// Blurs the view's drawing by up to `maxRadius` pixels where `mask` is opaque, less where it is
/// translucent and not at all where it is clear. `opaque`: the blur takes no transparency in
/// from beyond the view's edges.
QWidget *variableBlur(QWidget *view, qreal maxRadius, const QImage &mask, bool opaque);
/// Runs `perform` when the user picks the tab of `view` (a page of a tab widget, or the tab
/// widget itself for any tab) while it is already the current one. No action does nothing.
QWidget *onReselect(QWidget *view, bool enabled, std::function<void()> perform);
/// When the view's window shows its toolbars in full screen.
QWidget *fullScreenToolbarBehavior(QWidget *view, FullScreenToolbarBehavior behavior);
/// When the list at or below `view` lets its rows be reordered by dragging.
QWidget *listReorderControlVisibility(QWidget *view, ListAccessoryVisibility visibility);

// ---- Scenes ----

Scene *windowBackground(Scene *scene, const QBrush &style);
Scene *defaultVisibility(Scene *scene, Visibility visibility);
Scene *windowShouldClose(Scene *scene, std::function<bool()> shouldClose);
/// The window style of utility panels that float above the application's windows.
WindowStyle floatingWindowStyle();

} // namespace hidden

} // namespace platform::ui
