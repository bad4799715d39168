/*
 * Turns a symbol name into an icon. A fixed table maps the name to a theme icon name, and when the
 * current theme lacks that icon, an icon engine draws an SVG from the resources instead. The
 * engine does its work when a pixmap is asked for: it renders the SVG at the pixel size needed,
 * recolours it with the palette's text colour and stores the result in the shared pixmap cache.
 * The colour is read on each request and is part of the cache key, so a palette change needs no
 * invalidation.
 */
#include "platform/ui/Symbols.h"

#include "platform/ui/UiLogging.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <array>
#include <cmath>

namespace platform::ui {

namespace {

struct SymbolName
{
    const char *symbol;
    const char *theme;
};

// The freedesktop names follow the Icon Naming Specification where it has one.
constexpr std::array<SymbolName, 12> symbolNames{{
    {"plus", "list-add"},
    {"minus", "list-remove"},
    {"gear", "preferences-system"},
    {"gearshape.2", "preferences-other"},
    {"doc.badge.gearshape", "document-properties"},
    {"arrow.triangle.2.circlepath", "view-refresh"},
    {"doc.on.clipboard", "edit-copy"},
    {"sidebar.trailing", "sidebar-show-right"},
    {"ellipsis.circle", "view-more"},
    {"arrow.forward", "go-next"},
    {"arrow.forward.circle.fill", "go-next"},
    {"info.circle", "dialog-information"},
}};

const SymbolName *find(const QString &name)
{
    // The match is exact and case-sensitive. A null result is how the callers learn that a name is
    // not in the table.
    for (const SymbolName &entry : symbolNames) {
        if (name == QLatin1String(entry.symbol))
            return &entry;
    }
    return nullptr;
}

QColor tintFor(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// Draws the SVG as a stencil: the darker a pixel, the more of the tint it gets.
class TemplateIconEngine final : public QIconEngine
{
public:
    explicit TemplateIconEngine(QString path) : m_path(std::move(path)) {}

    // The path is the engine's whole state, so a copy made from it draws the same.
    QIconEngine *clone() const override { return new TemplateIconEngine(m_path); }
    QString key() const override { return QStringLiteral("platform.ui.template"); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Rendering at the device's pixel ratio keeps the drawing sharp on high-density screens.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = scaledPixmap(rect.size(), mode, state, ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // A 16x16 icon at scale 1.5 is rendered as 24x24 pixels. An empty size gives a null
        // pixmap.
        const QSize pixels = (QSizeF(size) * scale).toSize();
        if (pixels.isEmpty())
            return {};
        const QColor tint = tintFor(mode);
        // The mode needs no place in the key, because it affects the drawing only through the
        // tint.
        const QString cacheKey = QStringLiteral("platform.ui:%1:%2x%3:%4")
                                     .arg(m_path)
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(tint.rgba(), 0, 16);
        QPixmap cached;
        if (QPixmapCache::find(cacheKey, &cached))
            return cached;
        // This format is not premultiplied, so the loop below can write plain colour and alpha
        // values into it.
        QImage image(pixels, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QSvgRenderer renderer(m_path);
        // A failure is not cached: each later request loads the file and warns again.
        if (!renderer.isValid()) {
            qCWarning(lcUi) << "Cannot draw the symbol" << m_path;
            return {};
        }
        {
            // The inner scope ends the painter before the pixels are edited directly.
            QPainter painter(&image);
            renderer.render(&painter, fitted(renderer.defaultSize(), pixels));
        }
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = line[x];
                // With an opaque tint, an opaque black pixel gets alpha 255, an opaque grey of 128
                // gets 127 and white gets 0.
                const double coverage = qAlpha(pixel) / 255.0;
                const double darkness = 1.0 - qGray(pixel) / 255.0;
                const int alpha = int(std::lround(255.0 * coverage * darkness * tint.alphaF()));
                line[x] = qRgba(tint.red(), tint.green(), tint.blue(), alpha);
            }
        }
        QPixmap result = QPixmap::fromImage(image);
        result.setDevicePixelRatio(scale);
        QPixmapCache::insert(cacheKey, result);
        return result;
    }

private:
    static QRectF fitted(QSize natural, QSize box)
    {
        // A drawing without a size of its own fills the box. Otherwise it keeps its proportions
        // and is centred: 24x12 in a 16x16 box becomes 16x8, placed 4 pixels down.
        if (natural.isEmpty())
            return QRectF(QPointF(), box);
        const QSizeF scaled = QSizeF(natural).scaled(box, Qt::KeepAspectRatio);
        return QRectF(
            QPointF((box.width() - scaled.width()) / 2.0, (box.height() - scaled.height()) / 2.0),
            scaled);
    }

    QString m_path;
};

} // namespace

QString Symbols::themeName(const QString &name)
{
    const SymbolName *entry = find(name);
    return entry ? QString::fromLatin1(entry->theme) : QString();
}

QString Symbols::fallbackPath(const QString &name)
{
    return find(name) ? QStringLiteral(":/platform/ui/symbols/%1.svg").arg(name) : QString();
}

QStringList Symbols::names()
{
    QStringList names;
    for (const SymbolName &entry : symbolNames)
        names.append(QString::fromLatin1(entry.symbol));
    return names;
}

QIcon Symbols::templateIcon(const QString &path)
{
    // The icon takes ownership of the engine.
    return QIcon(new TemplateIconEngine(path));
}

QIcon Symbols::icon(const QString &name)
{
    const QString theme = themeName(name);
    // An empty theme name means the table has no such symbol, so the name itself is tried as a
    // theme icon name.
    if (theme.isEmpty()) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
        qCWarning(lcUi) << "No symbol named" << name;
        return {};
    }
    if (QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    return templateIcon(fallbackPath(name));
}

} // namespace platform::ui
