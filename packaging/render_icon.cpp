// Renders the application icon's scalable SVG to the PNG sizes of the hicolor theme at build time.
// Usage: quorvane_render_icon <icon.svg> <output folder> <icon name> <size>...
// Writes <output folder>/<size>x<size>/apps/<icon name>.png for each size.
//
// It renders with Qt's own SVG renderer, the one Qt desktops draw the scalable icon with. Desktops
// draw the scalable icon with other renderers too, and Qt skips what it cannot draw without a
// word, so the icon is held to the static shapes that every renderer draws alike: it fails on any
// element or effect outside them, and on any warning of the renderer.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

int rendererComplaints = 0;

void countComplaints(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++rendererComplaints;
    std::fprintf(stderr, "render-icon: %s\n", qPrintable(message));
}

int fail(const QString &message)
{
    std::fprintf(stderr, "render-icon: %s\n", qPrintable(message));
    return 1;
}

/// The first element or attribute of the SVG namespace that not every icon renderer draws, as
/// "line:column: name"; empty when there is none. Other namespaces (an editor's own metadata)
/// are left alone.
QString unsupportedFeature(const QString &path)
{
    static const QStringList elements =
        QStringLiteral("svg g defs title desc metadata path rect circle ellipse line polyline "
                       "polygon linearGradient radialGradient stop use")
            .split(u' ');
    static const QStringList effects = QStringLiteral("filter mask clip-path").split(u' ');
    static const QString svgNamespace = QStringLiteral("http://www.w3.org/2000/svg");

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.namespaceUri() != svgNamespace)
            continue;
        const auto where = QStringLiteral("%1:%2: ").arg(xml.lineNumber()).arg(xml.columnNumber());
        if (!elements.contains(xml.name().toString()))
            return where + QStringLiteral("<%1>").arg(xml.name());
        for (const QXmlStreamAttribute &attribute : xml.attributes()) {
            if (effects.contains(attribute.name().toString()))
                return where + attribute.name().toString();
        }
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
        return fail(QStringLiteral(
            "usage: quorvane_render_icon <icon.svg> <output folder> <icon name> <size>..."));
    qInstallMessageHandler(countComplaints);

    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString outputFolder = QString::fromLocal8Bit(argv[2]);
    const QString iconName = QString::fromLocal8Bit(argv[3]);

    QSvgRenderer renderer(source);
    if (!renderer.isValid() || rendererComplaints > 0)
        return fail(
            QStringLiteral("%1 is not an SVG image that Qt draws as it stands").arg(source));
    if (const QString feature = unsupportedFeature(source); !feature.isEmpty())
        return fail(
            QStringLiteral("%1:%2 is not drawn alike by every icon renderer").arg(source, feature));
    const QSizeF canvas = renderer.viewBoxF().size();
    if (canvas.isEmpty() || canvas.width() != canvas.height())
        return fail(QStringLiteral("%1 must have a square view box").arg(source));

    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 4096)
            return fail(
                QStringLiteral("not an icon size: %1").arg(QString::fromLocal8Bit(argv[i])));

        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        if (rendererComplaints > 0)
            return fail(QStringLiteral("%1 did not render cleanly at %2 px").arg(source).arg(size));

        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outputFolder).arg(size);
        const QString target = QStringLiteral("%1/%2.png").arg(folder, iconName);
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot create %1").arg(folder));
        if (!image.save(target, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(target));
    }
    return 0;
}
