#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace platform::ui {

/// Where the application's named assets live: a folder of the Qt resources.
class ResourceBundle final
{
public:
    explicit ResourceBundle(QString root) : m_root(std::move(root)) {}

    /// The application's own assets, located once on first use.
    static const ResourceBundle &application();

    QString root() const { return m_root; }
    /// The path of the asset file `fileName` in the bundle.
    QString path(const QString &fileName) const { return m_root + QLatin1Char('/') + fileName; }

private:
    QString m_root;
};

/// A named colour of a bundle, with a variant for dark appearance.
class ColorResource final
{
public:
    ColorResource(QString name, const ResourceBundle &bundle);

    /// "AccentColor": the application's accent colour.
    static const ColorResource &accentColor();

    QString name() const { return m_name; }
    /// The colour for light or dark appearance; invalid when the bundle has no such colour.
    QColor color(bool dark) const { return dark ? m_dark : m_light; }
    /// The colour for the application palette's appearance.
    QColor color() const;

private:
    QString m_name;
    QColor m_light;
    QColor m_dark;
};

/// A named image of a bundle (an SVG drawing).
class ImageResource final
{
public:
    /// A template image is drawn in the palette's text colour (see `Symbols::templateIcon`).
    ImageResource(QString name, const ResourceBundle &bundle, bool isTemplate = false);

    /// "QuorvaneAppIcon": the application icon.
    static const ImageResource &appIcon();
    /// "QuorvaneWordmark": the product name as drawn lettering, a template image.
    static const ImageResource &wordmark();

    QString name() const { return m_name; }
    QString path() const { return m_path; }
    bool isTemplate() const { return m_template; }
    /// The image at any size; null when the bundle has no such image.
    QIcon icon() const;

private:
    QString m_name;
    QString m_path;
    bool m_template;
};

/// True when the application palette is a dark one (light text on a dark window).
bool isDarkAppearance();

} // namespace platform::ui
