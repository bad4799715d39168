/*
 * Loads named colours and images from Qt resource files and chooses between light and dark by the
 * application palette. A missing asset logs a warning and leaves an invalid colour or a null icon,
 * so callers carry on. The shared assets are function statics, built on first use.
 */
#include "platform/ui/Assets.h"

#include "platform/ui/Symbols.h"
#include "platform/ui/UiLogging.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>

namespace platform::ui {

const ResourceBundle &ResourceBundle::application()
{
    static const ResourceBundle bundle(QStringLiteral(":/platform/ui/assets"));
    return bundle;
}

ColorResource::ColorResource(QString name, const ResourceBundle &bundle) : m_name(std::move(name))
{
    // A colour set is a JSON object: "any" for every appearance, "dark" for dark ones.
    QFile file(bundle.path(m_name + QStringLiteral(".colorset")));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcUi) << "No colour named" << m_name << "in" << bundle.root();
        return;
    }
    // Text that is not valid JSON gives an empty object, which ends as an invalid colour and the
    // warning below.
    const QJsonObject set = QJsonDocument::fromJson(file.readAll()).object();
    m_light = QColor::fromString(set.value(QLatin1String("any")).toString());
    // Without "dark" both variants are the same: {"any": "#336699"} gives #336699 in either
    // appearance.
    m_dark = set.contains(QLatin1String("dark"))
                 ? QColor::fromString(set.value(QLatin1String("dark")).toString())
                 : m_light;
    if (!m_light.isValid())
        qCWarning(lcUi) << "The colour" << m_name << "has no valid value";
}

const ColorResource &ColorResource::accentColor()
{
    static const ColorResource color(QStringLiteral("AccentColor"), ResourceBundle::application());
    return color;
}

QColor ColorResource::color() const
{
    return color(isDarkAppearance());
}

// m_path is built from m_name, not from the moved-from `name`; this needs m_name to stay declared
// before m_path.
ImageResource::ImageResource(QString name, const ResourceBundle &bundle, bool isTemplate)
    : m_name(std::move(name)), m_path(bundle.path(m_name + QStringLiteral(".svg"))),
      m_template(isTemplate)
{
    if (!QFile::exists(m_path))
        qCWarning(lcUi) << "No image named" << m_name << "in" << bundle.root();
}

const ImageResource &ImageResource::appIcon()
{
    static const ImageResource image(QStringLiteral("QuorvaneAppIcon"),
                                     ResourceBundle::application());
    return image;
}

const ImageResource &ImageResource::wordmark()
{
    static const ImageResource image(QStringLiteral("QuorvaneWordmark"),
                                     ResourceBundle::application(), true);
    return image;
}

QIcon ImageResource::icon() const
{
    // QIcon keeps a file name without opening it, so a missing file has to be caught here to give
    // a null icon.
    if (!QFile::exists(m_path))
        return {};
    return m_template ? Symbols::templateIcon(m_path) : QIcon(m_path);
}

bool isDarkAppearance()
{
    const QPalette palette = QGuiApplication::palette();
    // Compares the two instead of using a fixed threshold: window 40 with text 230 is dark, and
    // equal values count as light.
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

} // namespace platform::ui
