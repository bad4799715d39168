// Layout cost of the TextKit stand-in against one QTextLayout over the whole paragraph (what
// QPlainTextEdit does), on svgo-like output: one line of 1, 4 and 16 MB, and 100,000 lines of
// about 80 characters, wrapped at 800 px and unwrapped, with a 1000 x 800 viewport.
//
// Prints: BENCH <case> ours_ms=<float> peer_ms=<float> ratio=<ours/peer>

#include "platform/textkit/TextContainer.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextLayoutManager.h"
#include "platform/textkit/TextViewportLayoutController.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace textkit;

namespace {

constexpr qreal kViewportWidth = 1000;
constexpr qreal kViewportHeight = 800;
constexpr qreal kWrapWidth = 800;

// Both sides measure with this font: the stack takes it as the manager's default and peerLayout
// hands it to QTextLayout, so the ratio compares the same glyphs.
QFont benchFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(12);
    return f;
}

QString svgLine(qsizetype length)
{
    const QString unit =
        QStringLiteral("<path fill=\"#1a2b3c\" d=\"M12.5 30.25c1.2-3.4 5.6-7.8 9.1-2.3L40 44z\"/>");
    QString s;
    // The loop stops at the first whole unit that reaches `length`, so the string can overshoot by
    // almost one unit before the truncation. The extra room keeps that last append from
    // reallocating.
    s.reserve(length + unit.size());
    while (s.size() < length)
        s.append(unit);
    s.truncate(length);
    return s;
}

QString manyLines(int count)
{
    QString s;
    // A line takes at most 76 + 1 + 2 = 79 characters, so 82 a line leaves the string no need to
    // grow.
    s.reserve(qsizetype(count) * 82);
    const QString unit = QStringLiteral(
        "<path fill=\"#1a2b3c\" d=\"M12.5 30.25c1.2-3.4 5.6-7.8 9.1-2.3L40 44z\"/>    ");
    for (int i = 0; i < count; ++i) {
        s.append(unit.left(76));
        s.append(QString::number(i % 10));
        s.append(QStringLiteral("\r\n"));
    }
    return s;
}

// Answers the layout controller's questions without a window. Configuring a surface only counts
// the fragment, so a timed pass holds no painting. `bounds` must be set before each
// layoutViewport() call.
class Viewport : public TextViewportLayoutControllerDelegate
{
public:
    QRectF viewportBounds(TextViewportLayoutController &) override { return bounds; }
    void configureRenderingSurface(TextViewportLayoutController &,
                                   const TextLayoutFragmentPtr &) override
    {
        ++configured;
    }
    QRectF bounds;
    int configured = 0;
};

/// The stand-in, joined as the editor joins it.
struct Stack
{
    Stack(const QString &text, bool wrapped)
    {
        // Wrapping is decided by the container's width alone: 800 when wrapped, the default width
        // otherwise. The height stays the default in both cases.
        container = std::make_unique<TextContainer>(
            wrapped ? QSizeF(kWrapWidth, TextContainer::DefaultSize.height())
                    : TextContainer::DefaultSize);
        manager = std::make_unique<TextLayoutManager>();
        manager->setDefaultFont(benchFont());
        manager->setTextContainer(container.get());
        storage = std::make_unique<TextContentStorage>();
        storage->addTextLayoutManager(manager.get());
        // The text goes in after the manager has been attached and before any clock starts, so
        // filling the storage is not part of the figures.
        storage->textStorage().replaceCharacters({0, 0}, text);
        manager->textViewportLayoutController().setDelegate(&viewport);
    }
    // Times one layoutViewport() call and returns milliseconds. The bounds are stored before the
    // clock starts.
    double layoutAt(QRectF bounds)
    {
        viewport.bounds = bounds;
        QElapsedTimer t;
        t.start();
        manager->textViewportLayoutController().layoutViewport();
        return double(t.nsecsElapsed()) / 1e6;
    }
    // The objects are handed to one another as raw pointers. Members are destroyed in reverse
    // order, so the storage goes before the manager and the manager before the container.
    std::unique_ptr<TextContainer> container;
    std::unique_ptr<TextLayoutManager> manager;
    std::unique_ptr<TextContentStorage> storage;
    Viewport viewport;
};

/// One QTextLayout over a whole paragraph.
double peerLayout(const QString &paragraph, bool wrapped)
{
    QElapsedTimer t;
    t.start();
    QTextLayout layout(paragraph, benchFont());
    QTextOption o;
    o.setWrapMode(wrapped ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(o);
    layout.beginLayout();
    qreal y = 0;
    // createLine() returns an invalid line once the text is used up, which ends the loop. Until
    // then each line is placed below the heights summed so far.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(wrapped ? kWrapWidth - 10 : 1.0e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return double(t.nsecsElapsed()) / 1e6;
}

// Takes a copy, so sorting leaves the caller's samples in order. The vector must not be empty;
// three samples give the one at index 1.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const QString &name, double ours, double peer)
{
    std::printf("BENCH %s ours_ms=%.3f peer_ms=%.3f ratio=%.4f\n", qPrintable(name), ours, peer,
                peer > 0 ? ours / peer : 0.0);
    std::fflush(stdout);
}

/// Where a viewport at the start, middle and end of the content lies.
QRectF boundsAt(Stack &s, const char *where, bool wrapped, bool singleLine)
{
    const QRectF usage = s.manager->usageBoundsForTextContainer();
    // For content 2800 high, "middle" gives (2800 - 800) * 0.5 = 1000 as the top edge. Content
    // smaller than the viewport is clamped to 0.
    const double f = qstrcmp(where, "start") == 0 ? 0.0 : qstrcmp(where, "middle") == 0 ? 0.5 : 1.0;
    // An unwrapped single line extends sideways, so its viewport moves along x. Every other case
    // moves down the page.
    if (singleLine && !wrapped)
        return QRectF(std::max(0.0, (usage.width() - kViewportWidth) * f), 0, kViewportWidth,
                      kViewportHeight);
    return QRectF(0, std::max(0.0, (usage.height() - kViewportHeight) * f), kViewportWidth,
                  kViewportHeight);
}

/// The peer's work for a viewport: one QTextLayout per paragraph the viewport meets.
double peerViewport(Stack &s, const QString &text, bool wrapped)
{
    double total = 0;
    // Reads the fragments left by the last viewport layout, so layoutAt() must have run on this
    // stack first. `text` must be what the storage holds, since the offsets index into it.
    const auto &vc = s.manager->textViewportLayoutController();
    for (const auto &f : vc.viewportFragments()) {
        const TextRange r = f->rangeInElement();
        total += peerLayout(text.mid(r.location.offset, r.length()), wrapped);
    }
    return total;
}

void runCase(const QString &name, const QString &text, bool singleLine)
{
    for (bool wrapped : {true, false}) {
        const QString base =
            name + (wrapped ? QStringLiteral("_wrapped") : QStringLiteral("_unwrapped"));
        // The peer lays out the whole line wherever the viewport is, so one measurement per wrap
        // mode serves start, middle and end. A negative value means not yet measured.
        double peerFirst = -1;
        for (const char *where : {"start", "middle", "end"}) {
            std::vector<double> ours;
            double peer = 0;
            for (int rep = 0; rep < 3; ++rep) {
                // Each repetition builds a new stack, so no layout from an earlier one can shorten
                // the time.
                Stack s(text, wrapped);
                // The bounds are computed as an argument, before layoutAt() starts its clock, so
                // asking for the usage bounds is not counted.
                ours.push_back(s.layoutAt(boundsAt(s, where, wrapped, singleLine)));
                if (rep == 0) {
                    if (singleLine) {
                        if (peerFirst < 0)
                            peerFirst = peerLayout(text, wrapped);
                        peer = peerFirst;
                    } else {
                        peer = peerViewport(s, text, wrapped);
                    }
                }
            }
            report(base + QStringLiteral("_first_") + QLatin1String(where), median(ours), peer);
        }

        // One character typed in the middle, then the viewport laid out again.
        std::vector<double> ours;
        double peer = 0;
        for (int rep = 0; rep < 3; ++rep) {
            Stack s(text, wrapped);
            const qsizetype mid = text.size() / 2;
            // Centres the viewport on the insertion point, clamped at the top and left edges.
            const QRectF caret = s.manager->caretRect(TextLocation(mid)).value_or(QRectF());
            QRectF bounds(std::max(0.0, caret.x() - kViewportWidth / 2),
                          std::max(0.0, caret.y() - kViewportHeight / 2), kViewportWidth,
                          kViewportHeight);
            // This untimed pass lays the viewport out beforehand, so the clock below covers the
            // edit and the relayout, not the first layout.
            s.layoutAt(bounds);
            QElapsedTimer t;
            t.start();
            s.storage->textStorage().replaceCharacters({mid, 0}, QStringLiteral("x"));
            s.viewport.bounds = bounds;
            s.manager->textViewportLayoutController().layoutViewport();
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            if (rep == 0) {
                // Looked up after the edit, so the peer's paragraph includes the typed character.
                // For a single line that is the whole text; for the 100,000 lines it is just one
                // of them.
                const qsizetype p = s.storage->paragraphIndex(mid);
                const TextRange r = s.storage->paragraphRange(p);
                peer = peerLayout(s.storage->string().mid(r.location.offset, r.length()), wrapped);
            }
        }
        report(base + QStringLiteral("_edit_middle"), median(ours), peer);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform when the application object is created, so this has to come first. A
    // platform already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    runCase(QStringLiteral("line1MB"), svgLine(1 << 20), true);
    runCase(QStringLiteral("line4MB"), svgLine(4 << 20), true);
    runCase(QStringLiteral("line16MB"), svgLine(16 << 20), true);
    runCase(QStringLiteral("lines100k"), manyLines(100000), false);
    return 0;
}
