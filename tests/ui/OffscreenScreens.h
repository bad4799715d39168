#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

/// A netbook's screen (1024×600) and, to its right, a smaller one (800×480). Windows get no frame
/// from the platform: as on X11, a window has none until the window manager frames it.
inline constexpr char TwoSmallScreens[] =
    R"({"windowFrameMargins": false,
        "screens": [{"name": "netbook", "x": 0, "y": 0, "width": 1024, "height": 600,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                    {"name": "small", "x": 1024, "y": 0, "width": 800, "height": 480,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

/// Has the offscreen platform, which the tests run on, show the screens that @p config (its
/// configuration, in JSON) describes. Call it before the application object is made.
inline bool useOffscreenScreens(const QByteArray &config)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screens.json"));
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return false;
    file.close();
    qputenv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=%1").arg(path).toUtf8());
    return true;
}

} // namespace testsupport
