// Writes and reads RTF of the texts the editor holds: svgo's output as one 1 MB and one 4 MB line
// and as 100,000 lines, in the editor's typing attributes, and the 1 MB line with a colour change
// every few characters (as highlighted text has). Prints the median of five runs of each:
//   BENCH rtf_write_<case> ours_ms=<float>
//   BENCH rtf_read_<case> ours_ms=<float>
// Qt has no RTF, and no other reader here runs in-process, so there is no peer figure.

#include "text/common/Rtf.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace textkit;

namespace {

/// svgo-like markup: `count` path elements, each followed by `separator`.
QString svgPaths(qsizetype minimumLength, const QString &separator)
{
    QString s =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">") +
        separator;
    s.reserve(minimumLength + 256);
    for (int i = 0; s.size() < minimumLength; ++i)
        s += QStringLiteral("<path fill=\"#%1\" d=\"M%2 %3h%4v%5H%2z\"/>")
                 .arg(QString::number((i * 104729) & 0xffffff, 16).rightJustified(6, u'0'))
                 .arg(i % 509)
                 .arg((i * 7) % 487)
                 .arg((i * 13) % 97 + 1)
                 .arg((i * 17) % 89 + 1) +
             separator;
    return s + QStringLiteral("</svg>");
}

QString hundredThousandLines()
{
    QString s;
    s.reserve(100000 * 82);
    for (int i = 0; i < 100000; ++i)
        s += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#%4\" stroke=\"none\"/>")
                 .arg(i % 1021)
                 .arg((i * 31) % 1009)
                 .arg(i % 40 + 1)
                 .arg(QString::number((i * 7919) & 0xffffff, 16).rightJustified(6, u'0'))
                 .leftJustified(78, u' ') +
             QStringLiteral("\r\n");
    return s;
}

Attributes typingAttributes()
{
    ParagraphStyle style;
    style.lineHeightMultiple = 1.2;
    return {{Attr::Font, QFontDatabase::systemFont(QFontDatabase::FixedFont)},
            {Attr::ForegroundColor, QColor(0x1d, 0x1d, 0x1f)},
            {Attr::ParagraphStyle, QVariant::fromValue(style)}};
}

/// The text with every tenth stretch of seven characters in another colour.
AttributedString highlighted(const QString &text)
{
    AttributedString result(text, typingAttributes());
    const QColor colours[] = {QColor(0xa0, 0x20, 0x20), QColor(0x20, 0x60, 0xa0)};
    for (qsizetype at = 0, n = 0; at + 7 <= text.size(); at += 70, ++n)
        result.addAttribute({at, 7}, Attr::ForegroundColor, colours[n % 2]);
    return result;
}

double medianMs(const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void runCase(const char *name, const AttributedString &text)
{
    QByteArray rtf;
    const double write = medianMs([&] { rtf = ed::rtfFromAttributedString(text); });
    std::optional<AttributedString> read;
    const double readMs = medianMs([&] { read = ed::attributedStringFromRtf(rtf); });
    if (!read || *read != text) {
        std::fprintf(stderr, "%s: the text read back differs from the text written\n", name);
        std::exit(1);
    }
    std::printf("BENCH rtf_write_%s ours_ms=%.2f\n", name, write);
    std::printf("BENCH rtf_read_%s ours_ms=%.2f\n", name, readMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString line = svgPaths(1 << 20, QString());
    runCase("1MB_line", AttributedString(line, typingAttributes()));
    runCase("4MB_line", AttributedString(svgPaths(4 << 20, QString()), typingAttributes()));
    runCase("100k_lines", AttributedString(hundredThousandLines(), typingAttributes()));
    runCase("1MB_line_highlighted", highlighted(line));
    return 0;
}
