#pragma once

#include <QColor>
#include <QPalette>

class QTabWidget;
class QWidget;

namespace platform::ui {

/**
 * Colours that stay readable on light and dark palettes alike, measured as the Web Content
 * Accessibility Guidelines measure them: text needs a contrast of 4.5:1 against what it stands
 * on, the parts of a control that show its state 3:1.
 */
namespace contrast {

constexpr double text = 4.5;
constexpr double control = 3.0;

/// The relative luminance of `color` (0 for black, 1 for white); its alpha is not counted.
double luminance(const QColor &color);
/// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double ratio(const QColor &a, const QColor &b);
/// The opaque colour `amount` (0 to 1) of the way from `from` to `to`.
QColor mixed(const QColor &from, const QColor &to, double amount);
/// `color`, drawn at its own alpha over the opaque `background`, as one opaque colour.
QColor composited(const QColor &color, const QColor &background);
/// `color` moved toward black or white, whichever lies away from `background`, just far enough
/// to stand out against it by `minimum`; as far as it goes when that cannot be reached.
QColor standingOut(const QColor &color, const QColor &background, double minimum);

/// From this contrast on, a colour is a high-contrast theme's (black on white, white on black):
/// its user chose the most contrast there is, and nothing made from it stands back.
constexpr double high = 19.0;

/// `color` drawn at `opacity` over the opaque `background`, for a text or a line that stands back
/// from those drawn at full strength, but never below `minimum` against the background. The
/// theme's own contrast is never lowered where it is high (`high`): there the colour stays as the
/// theme gave it.
QColor receded(const QColor &color, double opacity, const QColor &background, double minimum);

} // namespace contrast

/// How much a text stands back: primary text, secondary (details, notes) and tertiary (credits).
enum class ForegroundLevel
{
    Primary,
    Secondary,
    Tertiary,
};

/// The opaque colour of text of `level` on the palette's `background` role: its `text` role toned
/// toward the background, never below a contrast of 4.5:1 against it.
QColor foregroundColor(const QPalette &palette, ForegroundLevel level,
                       QPalette::ColorGroup group = QPalette::Active,
                       QPalette::ColorRole text = QPalette::WindowText,
                       QPalette::ColorRole background = QPalette::Window);

/// Draws the text of `widget` (a label, a flat button) at `level`, from its parent's palette, and
/// again whenever the palette changes (a light or dark desktop theme).
void setForegroundLevel(QWidget *widget, ForegroundLevel level);

/// Gives the pages of `tabs` the colour its style paints the pane in as their window colour, now
/// and whenever the tab widget's palette or style changes: text toned against the window colour
/// on a page (secondary text, links) is then toned against what it stands on. A tab widget in
/// document mode paints no pane: its pages keep the window's colour.
void keepPagesOnPaneColor(QTabWidget *tabs);

} // namespace platform::ui
