// Qt's event hooks (focus, palette, show, paint, viewport events) and plugin set-up.

#include "text/editor/EdTextView.h"

#include "text/editor/EdOverlayViews.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>

namespace editor {

using namespace textkit;

bool EdTextView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // A click inside an attachment view is that view's, even when the view lets it pass:
        // it never becomes a click on the text below.
        if (m_contentManager && m_contentManager->textStorage().containsAttachments()) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QPointF inView = viewport()->mapTo(this, mouse->position().toPoint());
            if (QWidget *hit = hitTest(inView);
                hit && hit != this && viewport()->isAncestorOf(hit)) {
                event->accept();
                return true;
            }
        }
        break;
    default:
        break;
    }
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove) {
        if (const auto *hover = dynamic_cast<QSinglePointEvent *>(event))
            updateCursorAt(hover->position());
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void EdTextView::paintEvent(QPaintEvent *)
{
    // A pending layout runs before drawing, as a view lays out before it displays. What shows
    // is laid out exactly first: widths and heights turning exact may resize the view and move
    // what shows (the far end of a long line estimated too wide would show nothing), and the
    // pass that follows settles that before anything is drawn. Each round makes more of what
    // shows exact; a few always settle.
    for (int round = 0; round < 4; ++round) {
        layoutIfNeeded();
        if (m_layoutManager)
            m_layoutManager->ensureLayout(visibleRect().translated(-gutterWidth(), 0));
        if (!m_needsLayout)
            break;
    }
    QPainter painter(viewport());
    const QPalette pal = palette();
    const QRectF visible = visibleRect();
    const std::optional<EdColor> background = backgroundColor();
    painter.fillRect(viewport()->rect(),
                     background ? background->resolve(pal) : pal.color(QPalette::Base));
    const QRectF content = m_contentView->frame();
    const QRectF dirty = visible.translated(-content.x(), -content.y());
    m_contentView->paint(painter, pal, dirty,
                         QPointF(content.x() - visible.x(), content.y() - visible.y()));
}

void EdTextView::focusInEvent(QFocusEvent *event)
{
    if (isEditable()) {
        const EdNotification n{EdNotificationName::textDidBeginEditing(), this, {}};
        Q_EMIT textDidBeginEditingNotification(n);
    }
    QAbstractScrollArea::focusInEvent(event);
    m_isFirstResponder.set(*this, true);
}

void EdTextView::focusOutEvent(QFocusEvent *event)
{
    if (isEditable()) {
        const EdNotification n{EdNotificationName::textDidEndEditing(),
                               this,
                               {{EdNotificationName::textDidEndEditing(), 0}}};
        Q_EMIT textDidEndEditingNotification(n);
    }
    QAbstractScrollArea::focusOutEvent(event);
    m_isFirstResponder.set(*this, false);
}

void EdTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::ActivationChange:
        updateInsertionPoints();
        break;
    case QEvent::FontChange:
        // A font given to the widget (through a QWidget pointer, a style sheet, or the
        // application's font) is the view's font.
        if (!m_settingWidgetFont && QWidget::font() != font())
            applyFont(QWidget::font());
        break;
    case QEvent::PaletteChange:
        followPaletteTextColor();
        updateGutterColors();
        // Palette-following colours resolve at paint time; rebuild the decorations so that
        // new layers pick up the new palette too.
        updateSelectionHighlights();
        updateSelectedLineHighlight();
        viewport()->update();
        break;
    default:
        break;
    }
}

void EdTextView::followPaletteTextColor()
{
    // Text in the palette's text colour (the default) follows a change between light and dark;
    // text that was given a colour of its own keeps it.
    const QColor previous = m_paletteTextColor;
    const QColor current = palette().color(QPalette::Text);
    m_paletteTextColor = current;
    if (previous == current)
        return;
    if (textColor() == previous)
        m_defaultTypingAttributes.insert(Attr::ForegroundColor, current);
    if (m_typingAttributes.value(Attr::ForegroundColor).value<QColor>() == previous)
        m_typingAttributes.insert(Attr::ForegroundColor, current);
    TextStorage &storage = m_contentManager->textStorage();
    QList<CharRange> runs;
    storage.enumerateAttribute(Attr::ForegroundColor, storage.attributedString().range(), false,
                               [&](const QVariant &value, CharRange run) {
                                   if (value.userType() == QMetaType::QColor &&
                                       value.value<QColor>() == previous)
                                       runs.append(run);
                                   return true;
                               });
    if (runs.isEmpty())
        return;
    m_contentManager->performEditingTransaction([&] {
        for (const CharRange &run : std::as_const(runs))
            storage.addAttribute(run, Attr::ForegroundColor, current);
    });
    setNeedsLayout();
}

void EdTextView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    setUpPlugins();
    setNeedsLayout();
}

// ---- Plugins -----------------------------------------------------------------------------------

void EdTextView::addPlugin(std::shared_ptr<EdPlugin> plugin)
{
    m_plugins.push_back(Plugin{std::move(plugin), nullptr});
    if (window() && window()->isVisible())
        setUpPlugins();
}

void EdTextView::setUpPlugins()
{
    // A plugin may add plugins from its set-up, which calls this again: the pass under way
    // reaches them, by index, as the list grows. Each entry is set up once.
    if (m_settingUpPlugins)
        return;
    const QScopedValueRollback<bool> settingUp(m_settingUpPlugins, true);
    for (std::size_t i = 0; i < m_plugins.size(); ++i) {
        const std::shared_ptr<EdPlugin> instance = m_plugins[i].instance;
        if (m_plugins[i].events || !instance)
            continue;
        std::shared_ptr<EdPluginEvents> events = setUpPlugin(instance);
        // Entries are never removed while the view lives, but the view may be tearing down.
        if (i < m_plugins.size() && m_plugins[i].instance == instance)
            m_plugins[i].events = std::move(events);
    }
}

std::shared_ptr<EdPluginEvents> EdTextView::setUpPlugin(const std::shared_ptr<EdPlugin> &plugin)
{
    auto events = std::make_shared<EdPluginEvents>();
    std::any coordinator = plugin->makeCoordinator(EdPluginCoordinatorContext{this});
    plugin->setUp(EdPluginContext{std::move(coordinator), this, events});
    return events;
}

} // namespace editor
