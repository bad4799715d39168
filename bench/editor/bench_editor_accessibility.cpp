// Measures what a screen reader asks of the editor view, against QPlainTextEdit's accessible
// interface answering the same calls, on svgo's output as one 4 MB line and as 100,000 lines.
//
// Run without arguments (scripts/bench.sh editor_accessibility). Each (document, implementation)
// runs in a child process of its own. Platform accessibility is on, as with Orca running, so typing
// builds its events. Prints
//   BENCH a11y_<query>_<document> ours_ms=<float> peer_ms=<float> ratio=<ours/peer>
// where each figure is the mean time of one call at the middle of the text. Pass --doc <name>
// for one document (4MB_line, 100k_lines).

#include "bench/common/ChildRun.h"
#include "bench/common/SvgDocuments.h"
#include "text/editor/EdTextView.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QtGui/private/qguiapplication_p.h>

#include <cstdio>
#include <functional>

namespace {

const QStringList queries = {
    QStringLiteral("character_count"), QStringLiteral("text_80"),    QStringLiteral("character_at"),
    QStringLiteral("word_at"),         QStringLiteral("line_at"),    QStringLiteral("line_before"),
    QStringLiteral("character_rect"),  QStringLiteral("attributes"), QStringLiteral("type_middle"),
};

/// The mean time of one call, over a few calls or 300 ms, whichever ends first (at least one).
double meanMs(const std::function<void(int)> &call)
{
    QElapsedTimer timer;
    timer.start();
    int calls = 0;
    while (calls < 50 && (calls == 0 || timer.elapsed() < 300))
        call(calls++);
    return double(timer.nsecsElapsed()) / 1.0e6 / calls;
}

void ignoreEvent(QAccessibleEvent *) {}

int runChild(const QString &impl, const QString &doc)
{
    if (QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration()) {
        if (QPlatformAccessibility *accessibility = integration->accessibility())
            accessibility->setActive(true);
    }
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "platform accessibility cannot be switched on\n");
        return 1;
    }
    // Events are built and handed over, as to a bridge, but go no further.
    QAccessible::installUpdateHandler(&ignoreEvent);

    const QString text = bench::document(doc);
    const bool ours = impl == QStringLiteral("ours");
    std::unique_ptr<QWidget> widget;
    std::function<void(int)> type;
    if (ours) {
        auto *view = new editor::EdTextView;
        widget.reset(view);
        view->resize(1000, 800);
        view->setFont(QFont(QStringLiteral("Monospace"), 11));
        view->show();
        view->setText(text);
        view->viewport()->grab();
        type = [view, &text](int i) {
            view->setProcessingKeyEvent(true);
            view->insertText(QStringLiteral("x"), textkit::CharRange{text.size() / 2 + i, 0});
            view->setProcessingKeyEvent(false);
        };
    } else {
        auto *edit = new QPlainTextEdit;
        widget.reset(edit);
        edit->resize(1000, 800);
        edit->setFont(QFont(QStringLiteral("Monospace"), 11));
        edit->show();
        edit->setPlainText(text);
        edit->viewport()->grab();
        type = [edit, &text](int i) {
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(int(text.size() / 2) + i);
            edit->setTextCursor(cursor);
            edit->insertPlainText(QStringLiteral("x"));
        };
    }
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget.get());
    QAccessibleTextInterface *textInterface = accessible ? accessible->textInterface() : nullptr;
    if (!textInterface) {
        std::fprintf(stderr, "no text interface\n");
        return 1;
    }
    const int middle = int(text.size() / 2);
    int start = 0;
    int end = 0;
    volatile qsizetype sink = 0;
    QList<double> results;
    results << meanMs([&](int) { sink = sink + textInterface->characterCount(); });
    results << meanMs(
        [&](int i) { sink = sink + textInterface->text(middle + i, middle + i + 80).size(); });
    results << meanMs([&](int i) {
        sink =
            sink +
            textInterface->textAtOffset(middle + i, QAccessible::CharBoundary, &start, &end).size();
    });
    results << meanMs([&](int i) {
        sink = sink +
               textInterface->textAtOffset(middle + i * 7, QAccessible::WordBoundary, &start, &end)
                   .size();
    });
    results << meanMs([&](int i) {
        sink = sink +
               textInterface->textAtOffset(middle + i * 97, QAccessible::LineBoundary, &start, &end)
                   .size();
    });
    results << meanMs([&](int i) {
        sink =
            sink + textInterface
                       ->textBeforeOffset(middle + i * 97, QAccessible::LineBoundary, &start, &end)
                       .size();
    });
    results << meanMs(
        [&](int i) { sink = sink + textInterface->characterRect(middle + i * 13).width(); });
    results << meanMs([&](int i) {
        sink = sink + textInterface->attributes(middle + i * 13, &start, &end).size();
    });
    results << meanMs(type);

    QString line = QStringLiteral("RESULT");
    for (double r : std::as_const(results))
        line += QLatin1Char(' ') + QString::number(r, 'f', 6);
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QStringLiteral("--child"))
        return runChild(args.at(2), args.at(3));

    QStringList docs = {QStringLiteral("4MB_line"), QStringLiteral("100k_lines")};
    if (const qsizetype at = args.indexOf(QStringLiteral("--doc")); at >= 0 && at + 1 < args.size())
        docs = {args.at(at + 1)};
    int failures = 0;
    for (const QString &doc : std::as_const(docs)) {
        const auto ours = bench::childResult(
            app.applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("ours"), doc},
            queries.size());
        const auto peer = bench::childResult(
            app.applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("peer"), doc},
            queries.size());
        if (!ours || !peer) {
            std::printf("BENCH a11y_%s failed\n", qPrintable(doc));
            ++failures;
            continue;
        }
        for (qsizetype i = 0; i < queries.size(); ++i) {
            const double o = ours->at(i);
            const double p = peer->at(i);
            std::printf("BENCH a11y_%s_%s ours_ms=%.4f peer_ms=%.4f ratio=%.4f\n",
                        qPrintable(queries.at(i)), qPrintable(doc), o, p, p > 0 ? o / p : 0.0);
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
