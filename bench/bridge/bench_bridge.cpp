// What the editor bridge adds to the editor on a long single line, as the text output window uses
// it (wrapped, caret line highlighted, line numbers, a monospaced font, 4 points of line spacing).
//
// Run without arguments for lines of 4 and 16 MB, or with --size-mb N for one size. Each side runs
// in a child process of its own, after a warm-up there that loads the fonts; the two sides run
// twice in alternation and each figure is the better of its two runs. "ours" is the editor inside
// `TextView`, with the text and selection bound to view state; the peer is the editor view alone.
// Prints
//   BENCH <case> ours_ms=<float> peer_ms=<float> ratio=<ours/peer>
// - open_<size>: the text handed over (the bound value set, or the editor's text set) until the
//   editor has laid out and painted its first screen;
// - keystroke_<size>: the median of 60 single-character insertions in the middle of the line,
//   each followed by everything the event loop then runs (for the bridge: its write-back of text
//   and selection and the update that follows; for both: the editor's layout pass);
// - keystroke_painted_<size>: the same for 60 more, with the repaint of the viewport added.

#include "bench/common/ChildRun.h"
#include "text/bridge/TextView.h"
#include "text/editor/EdTextView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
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

/// Runs what the event loop has queued: write-backs, updates and the editor's layout pass.
void runQueued()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

/// Runs what is queued, then paints the viewport as the next frame would.
void settle(editor::EdTextView &view)
{
    runQueued();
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
    double keystrokePainted = 0;
};

/// Types `2 * count` characters in the middle of the text, one event-loop turn each; every other
/// one is painted.
void typeInMiddle(editor::EdTextView &view, qsizetype middle, int count, Figures &figures)
{
    view.setSelectedRange(CharRange{middle, 0});
    view.scrollRangeToVisible(CharRange{middle, 0});
    settle(view);
    std::vector<double> unpainted;
    std::vector<double> painted;
    for (int i = 0; i < 2 * count; ++i) {
        QElapsedTimer timer;
        timer.start();
        view.setProcessingKeyEvent(true);
        view.insertText(QStringLiteral("x"), {CharRange::NotFound, 0});
        view.setProcessingKeyEvent(false);
        if (i % 2 == 0) {
            runQueued();
            unpainted.push_back(msSince(timer));
        } else {
            settle(view);
            painted.push_back(msSince(timer));
        }
    }
    figures.keystroke = median(unpainted);
    figures.keystrokePainted = median(painted);
}

const QFont &monospace()
{
    static const QFont font(QStringLiteral("Monospace"), 11);
    return font;
}

constexpr int Keystrokes = 60;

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

    typeInMiddle(editorView, text.size() / 2, Keystrokes, figures);
    runQueued();
    if (bound.value().length() != text.size() + 2 * Keystrokes)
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
    typeInMiddle(view, text.size() / 2, Keystrokes, figures);
    return figures;
}

void report(const char *name, int megabytes, double ours, double peer)
{
    std::printf("BENCH %s_%dMB_line ours_ms=%.3f peer_ms=%.3f ratio=%.4f\n", name, megabytes, ours,
                peer, peer > 0 ? ours / peer : 0.0);
}

std::optional<Figures> spawn(const QString &self, const QString &side, int megabytes)
{
    const auto values =
        bench::childResult(self, {QStringLiteral("--child"), side, QString::number(megabytes)}, 3);
    if (!values)
        return std::nullopt;
    return Figures{values->at(0), values->at(1), values->at(2)};
}

int runChild(const QString &side, int megabytes)
{
    // Fonts and the layout engine's first use are paid here, by neither figure.
    editorAlone(singleLine(64 * 1024));
    const QString text = singleLine(qsizetype(megabytes) << 20);
    const Figures f = side == QStringLiteral("ours") ? throughBridge(text) : editorAlone(text);
    std::printf("RESULT %f %f %f\n", f.open, f.keystroke, f.keystrokePainted);
    return 0;
}

void keepBest(std::optional<Figures> &best, const std::optional<Figures> &run)
{
    if (!run)
        return;
    if (!best) {
        best = run;
        return;
    }
    best->open = std::min(best->open, run->open);
    best->keystroke = std::min(best->keystroke, run->keystroke);
    best->keystrokePainted = std::min(best->keystrokePainted, run->keystrokePainted);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QStringLiteral("--child"))
        return runChild(args.at(2), std::max(1, args.at(3).toInt()));
    QList<int> sizes = {4, 16};
    if (const qsizetype at = args.indexOf(QStringLiteral("--size-mb"));
        at >= 0 && at + 1 < args.size())
        sizes = {std::max(1, args.at(at + 1).toInt())};

    int failures = 0;
    for (const int megabytes : std::as_const(sizes)) {
        std::optional<Figures> ours;
        std::optional<Figures> peer;
        for (int round = 0; round < 2; ++round) {
            keepBest(peer, spawn(app.applicationFilePath(), QStringLiteral("peer"), megabytes));
            keepBest(ours, spawn(app.applicationFilePath(), QStringLiteral("ours"), megabytes));
        }
        if (!ours || !peer) {
            std::printf("BENCH bridge_%dMB_line failed\n", megabytes);
            ++failures;
            continue;
        }
        report("open", megabytes, ours->open, peer->open);
        report("keystroke", megabytes, ours->keystroke, peer->keystroke);
        report("keystroke_painted", megabytes, ours->keystrokePainted, peer->keystrokePainted);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
