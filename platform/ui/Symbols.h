#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace platform::ui {

/**
 * The symbol images the views name ("plus", "doc.on.clipboard", ...).
 *
 * A symbol shows the desktop's icon theme icon of the matching freedesktop name when the theme has
 * one, so it looks like the rest of the desktop. Otherwise it shows our own drawing from the
 * resources, drawn in the palette's text colour, so it follows light and dark themes.
 */
class Symbols final
{
public:
    Symbols() = delete;

    /// The icon for `name`. An unknown name gives the theme icon of that name if there is one,
    /// else a null icon and a warning.
    static QIcon icon(const QString &name);

    /// The freedesktop icon name shown for `name`, empty for an unknown name.
    static QString themeName(const QString &name);

    /// The resource path of our own drawing of `name`, empty for an unknown name.
    static QString fallbackPath(const QString &name);

    /// Every symbol name with a drawing of our own.
    static QStringList names();

    /// An icon drawn from the SVG at `path` as a template: black is drawn in the palette's text
    /// colour, grey in a lighter tone of it and white not at all.
    static QIcon templateIcon(const QString &path);
};

} // namespace platform::ui
