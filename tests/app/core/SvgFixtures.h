#pragma once

// Generated SVG drawings for the tests and the benchmark of the optimizer.

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

namespace svgfixtures {

/// A drawing of `paths` triangles with distinct coordinates and colours, which svgo cannot merge
/// away: about 75 bytes of optimized output per path.
inline QByteArray drawing(QRandomGenerator &random, int paths)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10000 10000\">\n";
    for (int i = 0; i < paths; ++i) {
        svg += QStringLiteral("<path fill=\"#%1\" d=\"M %2 %3 L %4 %5 L %6 %7 Z\"/>\n")
                   .arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0'))
                   .arg(random.bounded(10000))
                   .arg(random.bounded(10000))
                   .arg(random.bounded(10000))
                   .arg(random.bounded(10000))
                   .arg(random.bounded(10000))
                   .arg(random.bounded(10000))
                   .toUtf8();
    }
    return svg + "</svg>\n";
}

/// A drawing of about `bytes` bytes, nearly all of it an embedded image that svgo keeps: svgo
/// optimizes a few megabytes of it in a second or two, and its output is about as large, so that
/// writing it takes a while.
inline QByteArray imageDrawing(QRandomGenerator &random, qsizetype bytes)
{
    QByteArray image((bytes * 3) / 4, Qt::Uninitialized);
    for (char &byte : image)
        byte = char(random.bounded(256));
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
           "height=\"16\">\n  <!-- drawn for the tests -->\n  <image width=\"16\" height=\"16\" "
           "href=\"data:image/png;base64," +
           image.toBase64() + "\"/>\n</svg>\n";
}

} // namespace svgfixtures
