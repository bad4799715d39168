// What the editor bridge adds to the editor on a long single line, as the text output window uses
// it (wrapped, caret line highlighted, line numbers, a monospaced font, 4 points of line spacing).
//
// Run without arguments (or with --size-mb N). Both sides run in this process, on the same text:
// "ours" is the editor inside `TextView`, with the text and selection bound to view state; the
// peer is the editor view alone. Prints
//   BENCH <case> ours_ms=<float> peer_ms=<float> ratio=<ours/peer>
// - open_<size>: the text handed over (the bound value set, or the editor's text set) until the
//   editor has laid out and painted its first screen;
// - keystroke_<size>: the median of 60 single-character insertions in the middle of the line,
//   each followed by everything the event loop then runs (the bridge's write-back of text and
//   selection, its update, the editor's layout) and a repaint.

#include "text/bridge/TextView.h"
#include "text/editor/EdTextView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bridge::TextView;
using textkit::AttributedString;
using textkit::CharRange;

QString singleLine(qsizetype length)
{
    const QString unit = QStringLiteral(
        "<path fill=\"#3c6e91\" d=\"M12.5 4.25L20 9.5c1.2-3.4 5.6-7.8 9-1zM3 3h18v18H3z\"/>");
    QString s = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">");
    s.reserve(length + unit.size());
    while (s.size() < length - 6)
        s += unit;
    s.truncate(length - 6);
    s += QStringLiteral("</svg>");
    return s;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1.0e6;
}

/// Runs what the event loop has queued, then paints the viewport as the next frame would.
void settle(editor::EdTextView &view)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
    view.layoutIfNeeded();
    view.viewport()->grab();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

struct Figures
{
    double open = 0;
    double keystroke = 0;
};

/// Types `count` characters in the middle of the text, one event-loop turn each.
double typeInMiddle(editor::EdTextView &view, qsizetype middle, int count)
{
    view.setSelectedRange(CharRange{middle, 0});
    view.scrollRangeToVisible(CharRange{middle, 0});
    settle(view);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        view.setProcessingKeyEvent(true);
        view.insertText(QStringLiteral("x"), {CharRange::NotFound, 0});
        view.setProcessingKeyEvent(false);
        settle(view);
        times.push_back(msSince(timer));
    }
    return median(times);
}

const QFont &monospace()
{
    static const QFont font(QStringLiteral("Monospace"), 11);
    return font;
}

Figures throughBridge(const QString &text)
{
    platform::ui::State<AttributedString> bound;
    platform::ui::State<std::optional<CharRange>> selection;
    const TextView::Options all = TextView::Options::wrapLines |
                                  TextView::Options::highlightSelectedLine |
                                  TextView::Options::showLineNumbers;
    auto *view = new TextView(bound.binding(), selection.binding(), all);
    std::unique_ptr<QWidget> window(view->font(monospace()));
    platform::ui::Environment::set<bridge::LineSpacingEnvironmentKey>(window.get(), 4.0);
    window->resize(1000, 800);
    window->show();
    editor::EdTextView &editorView = *view->editorView();
    settle(editorView);

    Figures figures;
    QElapsedTimer timer;
    timer.start();
    bound.set(AttributedString(text));
    settle(editorView);
    figures.open = msSince(timer);
    if (editorView.text().value_or(QString()).size() != text.size())
        std::fprintf(stderr, "bridge: the editor did not take the text\n");

    figures.keystroke = typeInMiddle(editorView, text.size() / 2, 60);
    if (bound.value().length() != text.size() + 60)
        std::fprintf(stderr, "bridge: the binding did not follow the typing\n");
    return figures;
}

Figures editorAlone(const QString &text)
{
    editor::EdTextView view;
    view.setFont(monospace());
    textkit::ParagraphStyle style;
    style.lineSpacing = 4.0;
    view.setDefaultParagraphStyle(style);
    view.setIsHorizontallyResizable(false);
    view.setHighlightSelectedLine(true);
    view.setShowsLineNumbers(true);
    view.resize(1000, 800);
    view.show();
    settle(view);

    Figures figures;
    QElapsedTimer timer;
    timer.start();
    view.setText(text);
    settle(view);
    figures.open = msSince(timer);
    figures.keystroke = typeInMiddle(view, text.size() / 2, 60);
    return figures;
}

void report(const char *name, int megabytes, double ours, double peer)
{
    std::printf("BENCH %s_%dMB_line ours_ms=%.3f peer_ms=%.3f ratio=%.4f\n", name, megabytes, ours,
                peer, peer > 0 ? ours / peer : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int megabytes = 4;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--size-mb"));
        at >= 0 && at + 1 < args.size())
        megabytes = std::max(1, args.at(at + 1).toInt());

    const QString text = singleLine(qsizetype(megabytes) << 20);
    const Figures peer = editorAlone(text);
    const Figures ours = throughBridge(text);
    report("open", megabytes, ours.open, peer.open);
    report("keystroke", megabytes, ours.keystroke, peer.keystroke);
    return 0;
}
