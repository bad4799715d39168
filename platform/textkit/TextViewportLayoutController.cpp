#include "platform/textkit/TextViewportLayoutController.h"

#include "platform/textkit/ParagraphLayout.h"
#include "platform/textkit/TextLayoutManager.h"

namespace textkit {

TextViewportLayoutControllerDelegate::~TextViewportLayoutControllerDelegate() = default;

TextViewportLayoutController::TextViewportLayoutController(TextLayoutManager &manager)
    : m_manager(manager)
{
}

void TextViewportLayoutController::layoutViewport()
{
    if (!m_delegate)
        return;
    ++m_manager.m_layoutClock;
    m_delegate->willLayout(*this);
    m_viewportBounds = m_delegate->viewportBounds(*this);
    m_fragments.clear();
    m_viewportRange.reset();
    const QRectF area = m_viewportBounds.adjusted(0, -m_margin, 0, m_margin);
    const qsizetype count = m_manager.fragmentCount();
    if (count > 0 && !m_viewportBounds.isNull()) {
        qsizetype i =
            std::clamp<qsizetype>(m_manager.paragraphAtY(std::max(0.0, area.top())), 0, count - 1);
        for (; i < count && m_manager.fragmentTop(i) <= area.bottom(); ++i) {
            const TextLayoutFragmentPtr f = m_manager.fragmentAt(i);
            // Exact layout for what shows; heights found here move the fragments below, so
            // each top is read after the fragments above were laid out.
            f->ensureLayout(area.translated(0, -m_manager.fragmentTop(i)));
            m_fragments.append(f);
        }
        if (!m_fragments.isEmpty())
            m_viewportRange = TextRange(m_fragments.first()->rangeInElement().location,
                                        m_fragments.last()->rangeInElement().endLocation);
        for (const auto &f : std::as_const(m_fragments))
            m_delegate->configureRenderingSurface(*this, f);
    }
    m_delegate->didLayout(*this);
    // What this pass laid out stays; what earlier ones did is kept within the cache's limit.
    m_manager.trimLayoutCache();
}

qreal TextViewportLayoutController::relocateViewport(TextLocation location)
{
    const TextLayoutFragmentPtr f = m_manager.textLayoutFragment(location);
    if (!f)
        return m_manager.usageBoundsForTextContainer().height();
    const qsizetype p = f->m_layout->index();
    // Before any pass, a window-sized viewport at the left edge.
    const QRectF bounds =
        m_viewportBounds.isNull() ? QRectF(0.0, 0.0, 1000.0, 800.0) : m_viewportBounds;
    const qreal height = bounds.height();
    // Lay out upwards until a viewport's height is exact. Across, only what the viewport shows:
    // an unwrapped long line is many blocks side by side, and laying out all of them would be
    // the whole line.
    const qreal left = std::max(0.0, bounds.left() - m_margin);
    const qreal right = bounds.right() + m_margin;
    qreal covered = 0.0;
    for (qsizetype i = p; i >= 0 && covered < height + m_margin; --i) {
        auto &l = m_manager.paragraphLayout(i);
        const qreal h = l.height();
        const qreal top = std::max(0.0, h - (height + m_margin - covered));
        l.ensureRect(QRectF(QPointF(left, top), QPointF(right, h)));
        covered += l.height();
    }
    return f->layoutFragmentFrame().bottom();
}

void TextViewportLayoutController::adjustViewportByVerticalOffset(qreal dy)
{
    m_viewportBounds.translate(0, dy);
}

} // namespace textkit
