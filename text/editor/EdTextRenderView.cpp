/*
 * Draws the laid-out lines of a text range, then erases what lies outside the range on its first
 * and last lines. layout() sets the widget's size and render() paints, both walking the fragments
 * through forEachFragment(). render() does no layout of its own: paintEvent() and image() call
 * layout() first while m_needsLayout is set. The manager is held through a QPointer, so layout()
 * and render() return early once it is destroyed.
 */
#include "text/editor/EdTextRenderView.h"

#include "text/editor/EdTextLayoutFragment.h"

#include <QPainter>

namespace editor {

using namespace textkit;

EdTextRenderView::EdTextRenderView(TextLayoutManager *manager, const TextRange &range,
                                   QWidget *parent)
    : QWidget(parent), m_manager(manager), m_range(range)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
}

void EdTextRenderView::setClipsToContent(bool clips)
{
    m_clipsToContent = clips;
    m_needsLayout = true;
}

// Dereferences m_manager unchecked, so callers test it first.
template<typename Fn> void EdTextRenderView::forEachFragment(Fn &&fn)
{
    m_manager->enumerateTextLayoutFragments(
        m_range.location, EnumerationOption::None, [&](const TextLayoutFragmentPtr &fragment) {
            // A fragment that starts exactly at the range's end is still visited; render() then
            // erases its first line from the range's end on.
            if (m_range.endLocation < fragment->rangeInElement().location)
                return false;
            fn(fragment);
            return true;
        });
}

void EdTextRenderView::layout()
{
    m_needsLayout = false;
    if (!m_manager)
        return;
    m_manager->ensureLayout(m_range);
    const std::optional<QRectF> segments = textSegmentFrame(*m_manager, m_range);
    QRectF rect(QPointF(0, 0), segments ? segments->size() : QSizeF());
    forEachFragment([&](const TextLayoutFragmentPtr &fragment) {
        const QRectF frame = fragment->layoutFragmentFrame();
        // Uses the right edge, not the width, because render() draws at the fragment's own x.
        rect.setWidth(std::max(rect.width(), frame.right()));
        if (!m_clipsToContent)
            rect.setHeight(std::max(rect.height(), frame.bottom()));
    });
    // With no segment and no fragment the size is still QSizeF()'s -1 by -1; raised to zero, it
    // makes image() return nothing.
    resize(rect.size().toSize().expandedTo(QSize(0, 0)));
}

void EdTextRenderView::render(QPainter &painter)
{
    if (!m_manager)
        return;
    qreal stackedY = 0;
    forEachFragment([&](const TextLayoutFragmentPtr &fragment) {
        const QRectF frame = fragment->layoutFragmentFrame();
        const qsizetype fragmentStart = fragment->rangeInElement().location.offset;
        // Relative to the fragment: for one starting at 100, the range 105 to 112 becomes location
        // 5, end 12. The location is negative when the range began in an earlier fragment, hence
        // the clamping below.
        const CharRange relative{m_range.location.offset - fragmentStart, m_range.length()};
        const QList<TextLineFragment> lines = fragment->textLineFragments(CharRange{
            std::max<qsizetype>(0, relative.location),
            std::max<qsizetype>(0, relative.end() - std::max<qsizetype>(0, relative.location))});
        for (const TextLineFragment &line : lines) {
            const CharRange chars = line.characterRange();
            const QRectF bounds = line.typographicBounds();
            // Each line is drawn where it lies in its fragment; clipped to the content, the
            // drawn lines are stacked from the top instead.
            const qreal y = m_clipsToContent ? stackedY : frame.y() + bounds.y();
            const QPointF origin(frame.x() + bounds.x(), y);
            line.draw(&painter, origin);
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            const qsizetype lineStart = chars.location;
            const qsizetype lineEnd = chars.end();
            if (relative.location > lineStart && relative.location <= lineEnd) {
                const qreal x = line.locationForCharacterAtIndex(relative.location).x();
                painter.fillRect(QRectF(origin.x(), y, x, bounds.height()), Qt::transparent);
            }
            const bool endsHere = relative.end() >= lineStart && relative.end() < lineEnd;
            if (endsHere) {
                const qreal x = line.locationForCharacterAtIndex(relative.end()).x();
                painter.fillRect(QRectF(origin.x() + x, y, bounds.width() - x, bounds.height()),
                                 Qt::transparent);
            }
            painter.restore();
            stackedY += bounds.height();
            if (endsHere)
                break;
        }
    });
}

std::optional<QImage> EdTextRenderView::image()
{
    if (m_needsLayout)
        layout();
    if (width() <= 0 || height() <= 0)
        return std::nullopt;
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    render(painter);
    painter.end();
    return image;
}

void EdTextRenderView::paintEvent(QPaintEvent *)
{
    if (m_needsLayout)
        layout();
    QPainter painter(this);
    render(painter);
}

} // namespace editor
