#pragma once

// The documents the editor benchmarks measure on: svgo's output as one long line, and as many
// short lines.

#include <QString>

namespace bench {

/// One line of svgo-like markup, `bytes` characters long.
inline QString svgLikeLine(qsizetype bytes)
{
    QString s;
    s.reserve(bytes + 128);
    s += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1024 1024\">");
    int i = 0;
    while (s.size() < bytes) {
        s += QStringLiteral("<path fill=\"#%1\" d=\"M%2.5 %3.25L%4 %5.5c1.2-3.4 5.6-7.8 9-1z\"/>")
                 .arg(QString::number(0x100000 + (i * 7919) % 0xefffff, 16))
                 .arg(i % 997)
                 .arg((i * 31) % 1009)
                 .arg((i * 17) % 503)
                 .arg((i * 13) % 701);
        ++i;
    }
    s.truncate(bytes - 6);
    s += QStringLiteral("</svg>");
    return s;
}

/// `lines` lines of pretty-printed markup, 80 characters each with the line feed.
inline QString manyLines(int lines)
{
    QString s;
    s.reserve(qsizetype(lines) * 82);
    for (int i = 0; i < lines; ++i) {
        QString line =
            QStringLiteral("  <path fill=\"#%1\" d=\"M%2 %3L%4 %5z\" stroke-width=\"%6\"/>")
                .arg(QString::number(0x100000 + (i * 7919) % 0xefffff, 16))
                .arg(i % 997)
                .arg((i * 31) % 1009)
                .arg((i * 17) % 503)
                .arg((i * 13) % 701)
                .arg(i % 9);
        line = line.leftJustified(79, QLatin1Char(' '));
        s += line;
        s += QLatin1Char('\n');
    }
    return s;
}

/// The document of that name: "1MB_line", "4MB_line", "16MB_line", or else 100,000 lines.
inline QString document(const QString &name)
{
    if (name == QStringLiteral("1MB_line"))
        return svgLikeLine(1 << 20);
    if (name == QStringLiteral("4MB_line"))
        return svgLikeLine(4 << 20);
    if (name == QStringLiteral("16MB_line"))
        return svgLikeLine(16 << 20);
    return manyLines(100000);
}

} // namespace bench
