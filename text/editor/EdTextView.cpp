#include "text/editor/EdTextView.h"

#include "text/editor/EdInsertionPointView.h"
#include "text/editor/EdOverlayViews.h"
#include "text/editor/EdTextContainer.h"
#include "text/editor/EdTextLayoutFragment.h"

#include "platform/foundation/Logging.h"
#include "platform/foundation/PlatformTraits.h"
#include "text/common/CoalescingUndoManager.h"
#include "text/common/EdTextContentStorage.h"
#include "text/common/EdTextLayoutManager.h"
#include "text/common/Geometry.h"
#include "text/common/LineMetrics.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace editor {

using namespace textkit;

namespace {

const QStringList &defaultAllowedTypingAttributes()
{
    // The keys that may enter the typing attributes; the rest of a run's attributes stay with
    // the run.
    static const QStringList keys = {
        Attr::ParagraphStyle,
        Attr::Font,
        Attr::ForegroundColor,
        Attr::BaselineOffset,
        Attr::Kern,
        Attr::Ligature,
        Attr::Shadow,
        Attr::StrikethroughColor,
        Attr::StrikethroughStyle,
        QStringLiteral("NSSuperScript"),
        QStringLiteral("NSLanguage"),
        QStringLiteral("NSTracking"),
        QStringLiteral("NSWritingDirection"),
        QStringLiteral("NSTextEffect"),
        QStringLiteral("NSAccessibilityFont"),
        QStringLiteral("NSAccessibilityForegroundColor"),
        Attr::BackgroundColor,
        Attr::UnderlineColor,
        Attr::UnderlineStyle,
        QStringLiteral("NSAccessibilityUnderline"),
        QStringLiteral("NSAccessibilityUnderlineColor"),
    };
    return keys;
}

/// A frame drawn as a border only (the layout debug frame).
class EdBorderLayer : public EdLayer
{
public:
    EdBorderLayer(const QRectF &frame, const QColor &color, qreal width)
        : EdLayer(frame), m_color(color), m_width(width)
    {
    }

protected:
    void drawContent(QPainter &painter, const QPalette &, const QRectF &, QPointF origin) override
    {
        painter.save();
        painter.setPen(QPen(m_color, m_width));
        painter.setBrush(Qt::NoBrush);
        const qreal half = m_width / 2;
        painter.drawRect(bounds().translated(origin).adjusted(half, half, -half, -half));
        painter.restore();
    }

private:
    QColor m_color;
    qreal m_width;
};

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

QRectF pixelAlignedRect(const QRectF &rect)
{
    return ed::pixelAligned(rect);
}

} // namespace

EdTextView::EdTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    m_allowedTypingAttributes = defaultAllowedTypingAttributes();
    m_defaultTypingAttributes.insert(Attr::ParagraphStyle, QVariant::fromValue(ParagraphStyle()));
    m_defaultTypingAttributes.insert(Attr::Font,
                                     QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_paletteTextColor = palette().color(QPalette::Text);
    m_defaultTypingAttributes.insert(Attr::ForegroundColor, m_paletteTextColor);

    // The text stack: content storage, layout manager and container, joined.
    m_contentManager = new ed::EdTextContentStorage(this);
    m_layoutManager = new ed::EdTextLayoutManager(this);
    auto *container = new EdTextContainer(TextContainer::DefaultSize, m_layoutManager);
    container->setWidthTracksTextView(false);
    container->setHeightTracksTextView(true);
    m_layoutManager->setTextContainer(container);
    m_layoutManager->setDefaultFont(font());
    m_contentManager->addTextLayoutManager(m_layoutManager);
    m_contentManager->setPrimaryTextLayoutManager(m_layoutManager);

    // The paint layers: the selection lies below the text, carets go in front of both.
    m_contentView = new EdContentView(QRectF(), this);
    m_contentViewportView = new EdContentViewportView;
    m_selectionView = new EdSelectionView;
    m_contentView->addSublayer(m_selectionView);
    m_contentView->addSublayer(m_contentViewportView);
    m_contentView->setDisplayHost([this](const QRectF &) { viewport()->update(); });

    m_undoManager = new ed::CoalescingUndoManager(this);
    m_delegateProxy.setPlugins(&m_plugins);

    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled, true);

    setUpTextLayoutManager(m_layoutManager);
    setSelectedTextRange(TextRange(documentRange().location), false);
}

EdTextView::~EdTextView()
{
    // Plugins are torn down after the view is gone, on the event loop, in registration order.
    if (!m_plugins.empty() && qApp) {
        std::vector<Plugin> plugins = std::move(m_plugins);
        QTimer::singleShot(0, qApp, [plugins = std::move(plugins)] {
            for (const Plugin &p : plugins) {
                if (p.instance)
                    p.instance->tearDown();
            }
        });
    }
    m_delegateProxy.setPlugins(nullptr);
    qDeleteAll(m_detachedFragmentViews);
    m_detachedFragmentViews.clear();
    if (m_layoutManager) {
        m_layoutManager->setDelegate(nullptr);
        m_layoutManager->textViewportLayoutController().setDelegate(nullptr);
    }
}

void EdTextView::setUpAsScrollableTextView(const QRect &frame)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    if (!frame.isNull())
        setGeometry(frame);
}

QMenu *EdTextView::defaultMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    auto add = [menu](const char *title, const QKeySequence &key) {
        QAction *action = menu->addAction(QCoreApplication::translate("EdTextView", title));
        action->setShortcut(key);
        return action;
    };
    add("Cut", QKeySequence::Cut);
    add("Copy", QKeySequence::Copy);
    add("Paste", QKeySequence::Paste);
    add("Paste and Match Style", QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V));
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll);
    return menu;
}

void EdTextView::setUpTextLayoutManager(TextLayoutManager *manager)
{
    for (const QMetaObject::Connection &c : std::as_const(m_layoutManagerConnections))
        disconnect(c);
    m_layoutManagerConnections.clear();
    manager->setDelegate(this);
    manager->textViewportLayoutController().setDelegate(this);
    m_layoutManagerConnections.append(connect(manager, &TextLayoutManager::usageBoundsChanged, this,
                                              [this] { layoutManagerChanged(); }));
    m_layoutManagerConnections.append(connect(manager, &TextLayoutManager::layoutInvalidated, this,
                                              [this] { layoutManagerChanged(); }));
    // Every assignment of the selections, by us, by an edit or by anyone else, is announced.
    if (auto *announcing = qobject_cast<ed::EdTextLayoutManager *>(manager)) {
        m_layoutManagerConnections.append(connect(announcing,
                                                  &ed::EdTextLayoutManager::didChangeSelection,
                                                  this, [this] { selectionDidChange(); }));
    }
}

void EdTextView::layoutManagerChanged()
{
    // What a viewport pass changes itself (estimates turning exact, the container taking the
    // view's width) is taken in by that pass; it needs no pass of its own.
    if (m_inViewportPass) {
        m_layoutChangedDuringPass = true;
        return;
    }
    setNeedsLayout();
}

// ---- Invalidation -------------------------------------------------------------------------

void EdTextView::invalidate(EdInvalidation kind)
{
    switch (kind) {
    case EdInvalidation::Display:
        viewport()->update();
        break;
    case EdInvalidation::Layout:
        setNeedsLayout();
        break;
    case EdInvalidation::InsertionPoint:
        updateInsertionPoints();
        break;
    case EdInvalidation::CursorRects:
        updateCursor();
        break;
    case EdInvalidation::LayoutViewport:
        if (m_layoutManager)
            m_layoutManager->textViewportLayoutController().layoutViewport();
        break;
    }
}

void EdTextView::updateCursor()
{
    // The cursor under a resting pointer follows at once, over a link or a run's own cursor too.
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    if (m_layoutManager && m_contentManager && viewport()->underMouse() &&
        viewport()->rect().contains(pointer))
        viewport()->setCursor(cursorAt(pointer));
    else
        viewport()->setCursor(isSelectable() ? Qt::IBeamCursor : Qt::ArrowCursor);
}

// ---- Properties ---------------------------------------------------------------------------

void EdTextView::setIsEditable(bool editable)
{
    m_isEditable.set(*this, editable);
    if (isEditable())
        setIsSelectable(true);
}

void EdTextView::setIsSelectable(bool selectable)
{
    m_isSelectable.set(*this, selectable);
    // Only a selectable view takes the focus.
    setFocusPolicy(isSelectable() ? Qt::StrongFocus : Qt::NoFocus);
    if (!isSelectable())
        setIsEditable(false);
}

bool EdTextView::shouldDrawInsertionPoint() const
{
    return isFirstResponder() && isEditable() && window() && window()->isActiveWindow() &&
           hasFocus();
}

void EdTextView::setInsertionPointColor(const EdColor &color)
{
    m_insertionPointColor.set(*this, color);
}

QFont EdTextView::font() const
{
    return m_defaultTypingAttributes.value(Attr::Font).value<QFont>();
}

QColor EdTextView::textColor() const
{
    return m_defaultTypingAttributes.value(Attr::ForegroundColor).value<QColor>();
}

void EdTextView::setFont(const QFont &font)
{
    m_defaultTypingAttributes.insert(Attr::Font, font);
    m_layoutManager->setDefaultFont(font);
    if (!documentRange().isEmpty()) {
        addAttributes({{Attr::Font, font}}, documentRange(), true);
        viewport()->update();
    }
    updateTypingAttributes();
}

void EdTextView::setTextColor(const QColor &color)
{
    m_defaultTypingAttributes.insert(Attr::ForegroundColor, color);
    if (!documentRange().isEmpty()) {
        addAttributes({{Attr::ForegroundColor, color}}, documentRange(), true);
        viewport()->update();
    }
    updateTypingAttributes();
}

ParagraphStyle EdTextView::defaultParagraphStyle() const
{
    const QVariant v = m_defaultTypingAttributes.value(Attr::ParagraphStyle);
    return v.userType() == qMetaTypeId<ParagraphStyle>() ? v.value<ParagraphStyle>()
                                                         : ParagraphStyle();
}

void EdTextView::setDefaultParagraphStyle(const ParagraphStyle &style)
{
    m_defaultTypingAttributes.insert(Attr::ParagraphStyle, QVariant::fromValue(style));
}

Attributes EdTextView::mergedTypingAttributes() const
{
    Attributes merged = m_typingAttributes;
    for (auto it = m_defaultTypingAttributes.constBegin();
         it != m_defaultTypingAttributes.constEnd(); ++it) {
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    }
    return merged;
}

Attributes EdTextView::typingAttributes() const
{
    return mergedTypingAttributes();
}

void EdTextView::setTypingAttributes(const Attributes &attributes)
{
    Attributes filtered;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        if (m_allowedTypingAttributes.contains(it.key()))
            filtered.insert(it.key(), it.value());
    }
    m_typingAttributes = filtered;
    viewport()->update();
}

Attributes EdTextView::typingAttributes(TextLocation location) const
{
    const TextStorage &storage = m_contentManager->textStorage();
    const qsizetype length = storage.length();
    if (length == 0)
        return m_defaultTypingAttributes;
    // The character before the location, or the first one at the document start; the index is
    // kept inside the text so that neither end is ever read past.
    const bool atStart = location.offset <= 0;
    const qsizetype index = std::clamp<qsizetype>(atStart ? 0 : location.offset - 1, 0, length - 1);
    Attributes result = storage.attributes(index);
    for (auto it = m_defaultTypingAttributes.constBegin();
         it != m_defaultTypingAttributes.constEnd(); ++it) {
        if (!result.contains(it.key()))
            result.insert(it.key(), it.value());
    }
    return result;
}

void EdTextView::updateTypingAttributes(std::optional<TextLocation> location)
{
    if (!location) {
        const QList<TextRange> carets = insertionPointRanges();
        if (carets.isEmpty())
            return;
        location = carets.first().location;
    }
    setTypingAttributes(typingAttributes(*location));
}

qreal EdTextView::typingLineHeight() const
{
    const Attributes typing = mergedTypingAttributes();
    QVariant fontValue = typing.value(Attr::Font);
    if (fontValue.userType() != QMetaType::QFont)
        fontValue = m_defaultTypingAttributes.value(Attr::Font);
    QVariant styleValue = typing.value(Attr::ParagraphStyle);
    if (styleValue.userType() != qMetaTypeId<ParagraphStyle>())
        styleValue = m_defaultTypingAttributes.value(Attr::ParagraphStyle);
    const QFont f = fontValue.value<QFont>();
    const ParagraphStyle style = styleValue.userType() == qMetaTypeId<ParagraphStyle>()
                                     ? styleValue.value<ParagraphStyle>()
                                     : ParagraphStyle();
    const QFontMetricsF metrics(f);
    return ed::defaultLineHeight(metrics.ascent(), metrics.descent(), metrics.leading(),
                                 f.family()) *
           style.effectiveLineHeightMultiple();
}

std::optional<QString> EdTextView::text() const
{
    const QString &s = m_contentManager->string();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

void EdTextView::setText(const std::optional<QString> &text)
{
    const QList<TextRange> carets = insertionPointRanges();
    const std::optional<TextLocation> remembered =
        carets.isEmpty() ? std::nullopt : std::optional<TextLocation>(carets.first().location);
    setString(text);
    setSelectedTextRange(TextRange(remembered.value_or(documentRange().location)), true);
}

std::optional<AttributedString> EdTextView::attributedText() const
{
    const AttributedString &s = m_contentManager->textStorage().attributedString();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

void EdTextView::setAttributedText(const std::optional<AttributedString> &text)
{
    const QList<TextRange> carets = insertionPointRanges();
    const std::optional<TextLocation> remembered =
        carets.isEmpty() ? std::nullopt : std::optional<TextLocation>(carets.first().location);
    if (text)
        setString(*text);
    else
        setString(std::optional<QString>());
    setSelectedTextRange(TextRange(remembered.value_or(documentRange().location)), true);
}

CharRange EdTextView::selectedRange() const
{
    const QList<TextSelection> selections = m_layoutManager->textSelections();
    if (selections.isEmpty() || selections.first().textRanges().isEmpty())
        return {CharRange::NotFound, 0};
    return m_contentManager->charRange(selections.first().textRanges().first());
}

void EdTextView::setSelectedRange(const CharRange &range)
{
    const std::optional<TextRange> converted = m_contentManager->textRange(range);
    if (!converted) {
        const QByteArray described =
            QStringLiteral("{%1, %2}").arg(range.location).arg(range.length).toUtf8();
        qCCritical(lcEdTextView, "Invalid range %s %s", described.constData(), "setSelectedRange");
        return;
    }
    setSelectedTextRange(*converted, true);
}

void EdTextView::setHighlightSelectedLine(bool on)
{
    m_highlightSelectedLine.set(*this, on);
}

void EdTextView::setSelectedLineHighlightColor(const EdColor &color)
{
    m_selectedLineHighlightColor.set(*this, color);
}

void EdTextView::setShowsLineNumbers(bool shows)
{
    // The gutter is not part of this view yet: the flag is kept, and no gutter is shown.
    m_showsLineNumbers.set(*this, shows);
}

void EdTextView::setShowsInvisibleCharacters(bool shows)
{
    const auto &controller = m_layoutManager->textViewportLayoutController();
    m_layoutManager->invalidateLayout(controller.viewportRange().value_or(documentRange()));
    m_showsInvisibleCharacters.set(*this, shows);
}

void EdTextView::setBackgroundColor(const std::optional<EdColor> &color)
{
    m_backgroundColor.set(*this, color);
}

void EdTextView::changeDocumentBackgroundColor(const QVariant &sender)
{
    if (!allowsDocumentBackgroundColorChange || sender.userType() != QMetaType::QColor)
        return;
    setBackgroundColor(EdColor(sender.value<QColor>()));
}

TextRange EdTextView::documentRange() const
{
    return m_contentManager->documentRange();
}

// ---- Text stack ---------------------------------------------------------------------------

void EdTextView::setTextLayoutManager(TextLayoutManager *manager)
{
    if (!manager || manager == m_layoutManager)
        return;
    m_contentManager->setPrimaryTextLayoutManager(nullptr);
    m_contentManager->removeTextLayoutManager(m_layoutManager);
    m_layoutManager = manager;
    m_contentManager->addTextLayoutManager(manager);
    m_contentManager->setPrimaryTextLayoutManager(manager);
    setUpTextLayoutManager(manager);
    setText(text());
}

void EdTextView::setTextContentManager(TextContentStorage *manager)
{
    if (!manager || manager == m_contentManager)
        return;
    m_contentManager->setPrimaryTextLayoutManager(nullptr);
    m_contentManager = manager;
    manager->addTextLayoutManager(m_layoutManager);
    manager->setPrimaryTextLayoutManager(m_layoutManager);
    setText(text());
}

TextContainer *EdTextView::textContainer() const
{
    TextContainer *container = m_layoutManager->textContainer();
    Q_ASSERT_X(container, "EdTextView", "the layout manager has no text container");
    return container;
}

void EdTextView::setTextContainer(TextContainer *container)
{
    m_layoutManager->setTextContainer(container);
}

bool EdTextView::widthTracksTextView() const
{
    return textContainer()->widthTracksTextView();
}

void EdTextView::setContainerFlag(bool (TextContainer::*get)() const,
                                  void (TextContainer::*set)(bool), bool on)
{
    TextContainer *container = textContainer();
    if ((container->*get)() == on)
        return;
    (container->*set)(on);
    container->setSize(defaultTextContainerSize());
    setNeedsLayout();
}

void EdTextView::setWidthTracksTextView(bool on)
{
    setContainerFlag(&TextContainer::widthTracksTextView, &TextContainer::setWidthTracksTextView,
                     on);
}

bool EdTextView::heightTracksTextView() const
{
    return textContainer()->heightTracksTextView();
}

void EdTextView::setHeightTracksTextView(bool on)
{
    setContainerFlag(&TextContainer::heightTracksTextView, &TextContainer::setHeightTracksTextView,
                     on);
}

QSizeF EdTextView::defaultTextContainerSize() const
{
    return TextContainer::DefaultSize;
}

// ---- Geometry -----------------------------------------------------------------------------

QRectF EdTextView::visibleRect() const
{
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                  viewport()->height());
}

QRectF EdTextView::contentFrame() const
{
    return m_contentView->frame();
}

QSizeF EdTextView::intrinsicContentSize() const
{
    const QRectF usage = m_layoutManager->usageBoundsForTextContainer();
    return QSizeF(usage.width() + gutterWidth(), usage.height());
}

void EdTextView::setFrameSize(QSizeF size)
{
    m_frameSize = size;
    const qreal g = gutterWidth();
    m_contentView->setFrame(QRectF(g, m_contentView->frame().y(), size.width() - g, size.height()));
    const QRectF bounds = m_contentView->bounds();
    m_selectionView->setFrame(bounds);
    m_contentViewportView->setFrame(bounds);
    updateScrollBars();
}

void EdTextView::updateScrollBars()
{
    const QSize port = viewport()->size();
    const auto clampToInt = [](qreal v) {
        return int(std::clamp<qreal>(std::ceil(v), 0, INT_MAX / 2));
    };
    horizontalScrollBar()->setRange(0, clampToInt(m_frameSize.width() - port.width()));
    horizontalScrollBar()->setPageStep(port.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, clampToInt(m_frameSize.height() - port.height()));
    verticalScrollBar()->setPageStep(port.height());
    verticalScrollBar()->setSingleStep(20);
}

// ---- Editing ------------------------------------------------------------------------------

bool EdTextView::shouldChangeText(const TextRange &range, const std::optional<QString> &string)
{
    return m_delegateProxy.shouldChangeText(this, range, string);
}

void EdTextView::textWillChange()
{
    const EdNotification n{EdNotificationName::textWillChange(), this, {}};
    Q_EMIT textWillChangeNotification(n);
    m_delegateProxy.textViewWillChangeText(n);
}

void EdTextView::didChangeText()
{
    const EdNotification n{EdNotificationName::textDidChange(), this, {}};
    Q_EMIT textDidChangeNotification(n);
    m_delegateProxy.textViewDidChangeText(n);
    m_yankingManager.resetAfterTextChange();
    needsScrollToSelection = true;
    setNeedsLayout();
    viewport()->update();
}

platform::UndoManager *EdTextView::undoManager() const
{
    if (!m_allowsUndo)
        return nullptr;
    if (platform::UndoManager *fromDelegate =
            m_delegateProxy.undoManager(const_cast<EdTextView *>(this)))
        return fromDelegate;
    return m_undoManager;
}

void EdTextView::breakUndoCoalescing()
{
    if (auto *coalescing = qobject_cast<ed::CoalescingUndoManager *>(undoManager()))
        coalescing->breakCoalescing();
}

void EdTextView::replaceCharacters(const TextRange &range, const AttributedString &string,
                                   bool allowsTypingCoalescing)
{
    const std::optional<TextRange> fitted =
        m_contentManager->textRange(m_contentManager->charRange(range));
    if (!fitted || *fitted != range)
        return; // a range outside the document changes nothing
    // The replaced text is kept only for the undo step, so a whole-text set without undo does
    // not copy the old document.
    platform::UndoManager *undo = undoManager();
    const bool registersUndo = undo && undo->isUndoRegistrationEnabled();
    const AttributedString replaced = registersUndo
                                          ? m_contentManager->textStorage().attributedSubstring(
                                                m_contentManager->charRange(range))
                                          : AttributedString();

    textWillChange();
    m_delegateProxy.willChangeText(this, range, string.string());
    m_contentManager->performEditingTransaction([&] {
        m_contentManager->replaceContents(
            range, QList<TextElementPtr>{std::make_shared<TextParagraph>(string)});
    });
    m_delegateProxy.didChangeText(this, range, string.string());
    didChangeText();

    // Text checking is not part of this view yet: there is nothing to update.

    // An observer may have switched undo off or suspended it meanwhile: ask again.
    undo = undoManager();
    if (!registersUndo || !undo || !undo->isUndoRegistrationEnabled())
        return;
    const TextRange newRange(range.location, TextLocation(range.location.offset + string.length()));
    if (auto *coalescing = qobject_cast<ed::CoalescingUndoManager *>(undo);
        coalescing && !undo->isUndoing() && !undo->isRedoing()) {
        if (allowsTypingCoalescing && m_processingKeyEvent)
            coalescing->coalesce(newRange);
        else
            coalescing->breakCoalescing();
    }
    undo->beginUndoGrouping();
    registerUndo(newRange, replaced, range);
    undo->endUndoGrouping();
}

void EdTextView::registerUndo(const TextRange &newRange, const AttributedString &oldText,
                              const TextRange &oldRange)
{
    platform::UndoManager *undo = undoManager();
    undo->registerUndo(this, [newRange, oldText, oldRange](EdTextView *view) {
        view->replaceCharacters(newRange, oldText, false);
        view->setSelectedTextRange(oldRange, true);
    });
}

void EdTextView::replaceCharacters(const QList<TextRange> &ranges, const AttributedString &string,
                                   bool allowsTypingCoalescing)
{
    if (ranges.isEmpty())
        return;
    QList<TextRange> sorted = ranges;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TextRange &a, const TextRange &b) {
        return b.location < a.location;
    });
    if (sorted.size() == 1) {
        replaceCharacters(sorted.first(), string, allowsTypingCoalescing);
        return;
    }
    // Several ranges make one undo step: close any typing group, then wrap every replacement
    // in one group (nested groups fold into it). Undo runs the steps in reverse, so each one
    // finds the text as its replacement left it.
    platform::UndoManager *undo = undoManager();
    const bool grouping = undo && undo->isUndoRegistrationEnabled();
    if (grouping) {
        if (!undo->isUndoing() && !undo->isRedoing())
            breakUndoCoalescing();
        undo->beginUndoGrouping();
    }
    for (const TextRange &range : std::as_const(sorted))
        replaceCharacters(range, string, false);
    if (grouping)
        undo->endUndoGrouping();
}

void EdTextView::replaceCharacters(const TextRange &range, const QString &string)
{
    replaceCharacters(range, AttributedString(string, mergedTypingAttributes()), false);
}

void EdTextView::replaceCharacters(const CharRange &range, const QString &string)
{
    const std::optional<TextRange> converted = m_contentManager->textRange(range);
    if (!converted || !shouldChangeText(*converted, string))
        return;
    replaceCharacters(*converted, AttributedString(string, typingAttributes(converted->location)),
                      false);
}

void EdTextView::replaceCharacters(const CharRange &range, const AttributedString &string)
{
    const std::optional<TextRange> converted = m_contentManager->textRange(range);
    if (!converted || !shouldChangeText(*converted, string.string()))
        return;
    replaceCharacters(*converted, AttributedString(string), false);
}

void EdTextView::removeOwnUndoActions()
{
    // Undo steps recorded against the old text would apply stale ranges to the new one.
    if (platform::UndoManager *undo = undoManager())
        undo->removeAllActions(this);
    if (m_undoManager && m_undoManager != undoManager())
        m_undoManager->removeAllActions(this);
    if (m_undoManager)
        m_undoManager->breakCoalescing();
}

void EdTextView::setString(const std::optional<QString> &string)
{
    setString(AttributedString(string.value_or(QString()), mergedTypingAttributes()));
}

void EdTextView::setString(const AttributedString &string)
{
    platform::UndoManager *undo = undoManager();
    if (undo)
        undo->disableUndoRegistration();
    replaceCharacters(documentRange(), string, false);
    if (undo)
        undo->enableUndoRegistration();
    removeOwnUndoActions();
}

void EdTextView::insertText(const QString &string, const CharRange &replacementRange)
{
    QList<TextRange> targets;
    if (replacementRange.location != CharRange::NotFound) {
        if (const std::optional<TextRange> r = m_contentManager->textRange(replacementRange))
            targets.append(*r);
    } else {
        for (const TextSelection &selection : m_layoutManager->textSelections())
            targets.append(selection.textRanges());
    }
    if (targets.isEmpty())
        return;
    for (const TextRange &r : std::as_const(targets)) {
        if (!shouldChangeText(r, string))
            return;
    }
    replaceCharacters(targets, AttributedString(string, mergedTypingAttributes()), true);
}

// ---- Attribute-only edits -----------------------------------------------------------------

void EdTextView::addAttributes(const Attributes &attributes, const CharRange &range,
                               bool updateLayout)
{
    TextStorage &storage = m_contentManager->textStorage();
    if (m_contentManager->hasEditingTransaction())
        storage.addAttributes(range, attributes);
    else
        m_contentManager->performEditingTransaction(
            [&] { storage.addAttributes(range, attributes); });
    if (updateLayout && !m_contentManager->hasEditingTransaction())
        setNeedsLayout();
}

void EdTextView::addAttributes(const Attributes &attributes, const TextRange &range,
                               bool updateLayout)
{
    addAttributes(attributes, m_contentManager->charRange(range), updateLayout);
}

void EdTextView::setAttributes(const Attributes &attributes, const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range))
        setAttributes(attributes, *r, true);
}

void EdTextView::editAttributes(const TextRange &range, bool updateLayout,
                                const std::function<void(TextStorage &, CharRange)> &edit)
{
    m_contentManager->performEditingTransaction(
        [&] { edit(m_contentManager->textStorage(), m_contentManager->charRange(range)); });
    if (updateLayout && !m_contentManager->hasEditingTransaction())
        setNeedsLayout();
}

void EdTextView::setAttributes(const Attributes &attributes, const TextRange &range,
                               bool updateLayout)
{
    editAttributes(range, updateLayout, [&](TextStorage &storage, CharRange r) {
        storage.setAttributes(r, attributes);
    });
}

void EdTextView::removeAttribute(const QString &key, const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range))
        removeAttribute(key, *r, true);
}

void EdTextView::removeAttribute(const QString &key, const TextRange &range, bool updateLayout)
{
    editAttributes(range, updateLayout,
                   [&](TextStorage &storage, CharRange r) { storage.removeAttribute(r, key); });
}

void EdTextView::addRenderingAttribute(const QString &key, const QVariant &value,
                                       const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range)) {
        m_layoutManager->addRenderingAttribute(key, value, *r);
        setNeedsLayout();
    }
}

void EdTextView::removeRenderingAttribute(const QString &key, const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range)) {
        m_layoutManager->removeRenderingAttribute(key, *r);
        setNeedsLayout();
    }
}

// ---- Selection ----------------------------------------------------------------------------

void EdTextView::setSelectedTextRange(const TextRange &range, bool updateLayout)
{
    if (range.endLocation > documentRange().endLocation || range.location.offset < 0)
        return;
    m_layoutManager->setTextSelections({TextSelection(range)});
    updateTypingAttributes(range.location);
    if (updateLayout)
        setNeedsLayout();
}

QList<TextRange> EdTextView::insertionPointRanges() const
{
    QList<TextRange> carets;
    for (const TextSelection &selection : m_layoutManager->textSelections()) {
        for (const TextRange &r : selection.textRanges()) {
            if (r.isEmpty())
                carets.append(r);
        }
    }
    std::sort(carets.begin(), carets.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    return carets;
}

EdTextView::AccessibilityAnnouncer EdTextView::s_accessibilityAnnouncer =
    &QAccessible::updateAccessibility;

EdTextView::AccessibilityAnnouncer
EdTextView::setAccessibilityAnnouncer(AccessibilityAnnouncer announcer)
{
    return std::exchange(s_accessibilityAnnouncer,
                         announcer ? announcer : &QAccessible::updateAccessibility);
}

void EdTextView::selectionDidChange()
{
    m_yankingManager.lastDeleteAction.reset();
    const EdNotification n{EdNotificationName::didChangeSelection(), this, {}};
    Q_EMIT didChangeSelectionNotification(n);
    m_delegateProxy.textViewDidChangeSelection(n);
    if (s_accessibilityAnnouncer != &QAccessible::updateAccessibility || QAccessible::isActive()) {
        // Every change is announced; a selection that has no range is announced as none.
        const CharRange selected = selectedRange();
        const bool found = selected.location != CharRange::NotFound;
        QAccessibleTextSelectionEvent event(this, found ? int(selected.location) : -1,
                                            found ? int(selected.end()) : -1);
        s_accessibilityAnnouncer(&event);
    }
    // The completion popup is not part of this view yet: there is nothing to dismiss.
}

// ---- Layout -------------------------------------------------------------------------------

void EdTextView::setNeedsLayout()
{
    m_needsLayout = true;
    viewport()->update();
    if (m_layoutPosted)
        return;
    // Several requests before the event loop turns make one layout pass.
    m_layoutPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_layoutPosted = false;
            layoutIfNeeded();
        },
        Qt::QueuedConnection);
}

void EdTextView::layoutIfNeeded()
{
    if (!m_needsLayout || m_inLayout)
        return;
    m_needsLayout = false;
    m_inLayout = true;
    layout();
    m_inLayout = false;
}

void EdTextView::layout()
{
    m_layoutManager->textViewportLayoutController().layoutViewport();
    if (needsScrollToSelection) {
        const QList<TextSelection> selections = m_layoutManager->textSelections();
        if (!selections.isEmpty() && !selections.last().textRanges().isEmpty())
            scrollRangeToVisible(selections.last().textRanges().last());
    }
    needsScrollToSelection = false;
}

void EdTextView::sizeToFit()
{
    TextContainer *container = textContainer();
    const qreal g = gutterWidth();
    const QRectF visible = visibleRect();
    const QSizeF defaultSize = defaultTextContainerSize();
    qreal width = container->widthTracksTextView() ? defaultSize.width() : visible.width() - g;
    if (!container->widthTracksTextView() && ed::isAlmostEqual(width, container->size().width()))
        width = container->size().width();
    qreal height = container->heightTracksTextView() ? defaultSize.height() : visible.height();
    if (!container->heightTracksTextView() && ed::isAlmostEqual(height, container->size().height()))
        height = container->size().height();
    const QSizeF proposed(std::max<qreal>(width, 0), std::max<qreal>(height, 0));
    if (!ed::isAlmostEqual(proposed, container->size())) {
        container->setSize(proposed);
        qCDebug(lcEdTextView) << "sizeToFit() pre-configure textContainer.size" << proposed;
    }

    const QRectF usage = m_layoutManager->usageBoundsForTextContainer();
    qreal contentHeight = usage.height();
    m_layoutManager->enumerateTextLayoutFragments(
        std::nullopt,
        EnumerationOption::Reverse | EnumerationOption::EnsuresLayout |
            EnumerationOption::EnsuresExtraLineFragment,
        [&](const TextLayoutFragmentPtr &fragment) {
            contentHeight = fragment->layoutFragmentFrame().bottom();
            return false;
        });
    if (documentRange().isEmpty())
        contentHeight = std::max(contentHeight, typingLineHeight());
    const qreal newWidth =
        container->widthTracksTextView()
            ? std::max(visible.width(), usage.width() + g + container->lineFragmentPadding())
            : g + container->size().width();
    const qreal newHeight = container->heightTracksTextView()
                                ? std::max(visible.height(), contentHeight)
                                : contentHeight;
    const QRectF aligned = pixelAlignedRect(QRectF(QPointF(0, 0), QSizeF(newWidth, newHeight)));
    if (!ed::isAlmostEqual(aligned.size(), m_frameSize))
        setFrameSize(aligned.size());
}

QRectF EdTextView::viewportBounds(TextViewportLayoutController &)
{
    // The controller adds its own margin above and below, so scrolling a little finds the
    // neighbouring fragments laid out already.
    return visibleRect().translated(-gutterWidth(), 0);
}

void EdTextView::willLayout(TextViewportLayoutController &)
{
    // Fragment layers not configured again in this pass are released when it ends.
    qDeleteAll(m_detachedFragmentViews);
    m_detachedFragmentViews = m_contentViewportView->takeSublayers();
    m_inViewportPass = true;
    m_layoutChangedDuringPass = false;
    // A reader at the end of a scrolled document stays there while estimated heights turn exact.
    const QScrollBar *vertical = verticalScrollBar();
    m_wasAtBottom = vertical->maximum() > 0 && vertical->value() >= vertical->maximum();
    sizeToFit();
    if (isLayoutDebugEnabled()) {
        auto *frame = new EdBorderLayer(visibleRect().translated(-gutterWidth(), 0),
                                        QColor(Qt::magenta), 4.0);
        frame->setObjectName(QStringLiteral("layoutDebugFrame"));
        m_contentViewportView->addSublayer(frame);
    }
}

void EdTextView::configureRenderingSurface(TextViewportLayoutController &,
                                           const TextLayoutFragmentPtr &fragment)
{
    if (auto *ours = dynamic_cast<EdTextLayoutFragment *>(fragment.get());
        ours && ours->showsInvisibleCharacters() != showsInvisibleCharacters())
        ours->setShowsInvisibleCharacters(showsInvisibleCharacters());
    const QRectF frame = pixelAlignedRect(fragment->layoutFragmentFrame());
    EdTextLayoutFragmentView *view = nullptr;
    const auto it = m_fragmentViewMap.find(fragment.get());
    if (it != m_fragmentViewMap.end() && !it->second.fragment.expired() && it->second.view)
        view = it->second.view;
    if (view) {
        view->setLayoutFragment(fragment);
        m_detachedFragmentViews.removeOne(view);
    } else {
        view = new EdTextLayoutFragmentView(fragment, frame);
    }
    if (!ed::isAlmostEqual(view->frame(), frame))
        view->setFrame(frame);
    m_contentViewportView->addSublayer(view);
    m_fragmentViewMap[fragment.get()] = CachedFragmentView{fragment, view};
}

void EdTextView::didLayout(TextViewportLayoutController &controller)
{
    // A paragraph laid out anew gets a new fragment: its attachment widgets (and their state)
    // pass to the new fragment's layer instead of going with the old one.
    for (EdLayer *layer : std::as_const(m_detachedFragmentViews)) {
        if (auto *gone = qobject_cast<EdTextLayoutFragmentView *>(layer)) {
            for (const EdTextAttachmentViewProvider &provider : gone->takeAttachmentViews()) {
                if (provider.view) {
                    provider.view->hide();
                    m_orphanAttachmentViews.append(provider);
                }
            }
        }
    }
    qDeleteAll(m_detachedFragmentViews);
    m_detachedFragmentViews.clear();
    for (auto it = m_fragmentViewMap.begin(); it != m_fragmentViewMap.end();) {
        if (it->second.fragment.expired() || !it->second.view)
            it = m_fragmentViewMap.erase(it);
        else
            ++it;
    }

    const QRectF visible = visibleRect();
    const std::optional<TextRange> viewportRange = controller.viewportRange();
    const TextLocation end = documentRange().endLocation;
    if (viewportRange) {
        if ((m_wasAtBottom || visible.bottom() >= m_frameSize.height() - 0.5) &&
            viewportRange->endLocation < end) {
            qCDebug(lcEdTextView) << "Attempt to relocate viewport to the bottom";
            anchorToBottom(controller, TextRange(viewportRange->endLocation, end));
        }
    } else if (!documentRange().isEmpty()) {
        // (An empty document shows no fragment: there is nothing to recover, and the caret and
        // line highlight still belong at its top.)
        qCDebug(lcEdTextView) << "Attempt to recovery last viewportRange from cache";
        TextLayoutFragmentPtr last;
        for (const auto &entry : m_fragmentViewMap) {
            const TextLayoutFragmentPtr fragment = entry.second.fragment.lock();
            if (fragment && (!last || fragment->layoutFragmentFrame().bottom() >
                                          last->layoutFragmentFrame().bottom()))
                last = fragment;
        }
        if (!last) {
            qCDebug(lcEdTextView) << "  failed to find last fragment from cache.";
            m_inViewportPass = false;
            viewport()->update();
            return;
        }
        const TextLocation tailStart = std::min(last->rangeInElement().endLocation, end);
        anchorToBottom(controller, TextRange(tailStart, end));
    }

    if (m_layoutChangedDuringPass) {
        // The pass made estimates exact: the view takes the size of the content as it is now.
        m_layoutChangedDuringPass = false;
        sizeToFit();
    }
    if (m_wasAtBottom && verticalScrollBar()->value() < verticalScrollBar()->maximum()) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        m_wasAtBottom = false;
        m_inViewportPass = false;
        // This pass laid out what showed before the move; the next one lays out what shows now.
        setNeedsLayout();
        return;
    }
    m_wasAtBottom = false;
    m_inViewportPass = false;

    updateSelectionHighlights();
    updateSelectedLineHighlight();
    layoutAttachmentViews();

    if (viewportRange) {
        for (const Plugin &plugin : m_plugins) {
            if (plugin.events && plugin.events->didLayoutViewportHandler)
                plugin.events->didLayoutViewportHandler(*viewportRange);
        }
    }
    viewport()->update();
}

void EdTextView::anchorToBottom(TextViewportLayoutController &controller, const TextRange &tail)
{
    QScrollBar *vertical = verticalScrollBar();
    const bool atBottom = vertical->value() >= vertical->maximum();
    m_layoutManager->ensureLayout(tail);
    qreal height = controller.viewportBounds().bottom();
    m_layoutManager->enumerateTextLayoutFragments(
        tail.endLocation, EnumerationOption::Reverse | EnumerationOption::EnsuresLayout,
        [&](const TextLayoutFragmentPtr &fragment) {
            height = fragment->layoutFragmentFrame().bottom();
            return false;
        });
    if (textContainer()->heightTracksTextView())
        height = std::max(height, visibleRect().height());
    setFrameSize(QSizeF(m_frameSize.width(), height));
    const qreal offset = controller.relocateViewport(tail.endLocation);
    if (std::abs(m_frameSize.height() - offset) >= ed::kAlmostEqualTolerance) {
        qCDebug(lcEdTextView, "  Adjust viewport to anchor: %f", offset);
        controller.adjustViewportByVerticalOffset(-(m_frameSize.height() - offset));
    }
    // The end stays in view for a reader who was at the end.
    if (atBottom)
        vertical->setValue(vertical->maximum());
}

void EdTextView::scrollRangeToVisible(const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range))
        scrollRangeToVisible(*r);
}

void EdTextView::scrollRangeToVisible(const TextRange &range)
{
    std::optional<QRectF> rect;
    if (range.isEmpty())
        rect = caretRectForLocation(range.location);
    else
        rect = textSegmentFrame(*m_layoutManager, range);
    if (!rect)
        return;
    const QRectF target = rect->translated(gutterWidth(), 0);
    const QRectF visible = visibleRect();
    qreal x = visible.x();
    qreal y = visible.y();
    if (target.left() < visible.left())
        x = target.left();
    else if (target.right() > visible.right())
        x = std::min(target.left(), target.right() - visible.width());
    if (target.top() < visible.top())
        y = target.top();
    else if (target.bottom() > visible.bottom())
        y = std::min(target.top(), target.bottom() - visible.height());
    horizontalScrollBar()->setValue(int(std::floor(std::max<qreal>(0, x))));
    verticalScrollBar()->setValue(int(std::floor(std::max<qreal>(0, y))));
}

void EdTextView::prepareContentInVisibleRect()
{
    // The last pass laid out its bounds plus a margin: while the fragments it placed still
    // cover what shows, a scroll only repaints (drawing lays out the blocks it meets).
    TextViewportLayoutController &controller = m_layoutManager->textViewportLayoutController();
    const QRectF visible = visibleRect().translated(-gutterWidth(), 0);
    const QRectF document(QPointF(0, 0), m_contentView->frame().size());
    const QRectF needed = visible.intersected(document);
    QRectF covered;
    for (const TextLayoutFragmentPtr &fragment : controller.viewportFragments())
        covered = covered.united(fragment->layoutFragmentFrame());
    const bool coveredVertically =
        !needed.isEmpty() && covered.top() <= needed.top() && covered.bottom() >= needed.bottom();
    const bool documentEndShown =
        controller.viewportRange() &&
        controller.viewportRange()->endLocation == documentRange().endLocation &&
        covered.top() <= needed.top();
    if (coveredVertically || documentEndShown)
        viewport()->update();
    else
        controller.layoutViewport();
}

// ---- Highlights ---------------------------------------------------------------------------

void EdTextView::updateSelectionHighlights()
{
    const std::optional<TextRange> viewportRange =
        m_layoutManager->textViewportLayoutController().viewportRange();
    const QList<TextSelection> selections = m_layoutManager->textSelections();
    m_selectionView->removeAllSublayers();
    if (selections.isEmpty() || !viewportRange) {
        updateInsertionPoints();
        return;
    }
    QList<TextRange> ranges;
    for (const TextSelection &s : selections) {
        for (const TextRange &r : s.textRanges()) {
            if (!r.isEmpty())
                ranges.append(r);
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    const QRectF selectionFrame = m_selectionView->frame();
    for (const TextRange &range : std::as_const(ranges)) {
        // A range that only touches the viewport, or lies outside it, draws nothing.
        const std::optional<TextRange> clamped = range.intersection(*viewportRange);
        if (!clamped || clamped->isEmpty())
            continue;
        m_layoutManager->enumerateTextSegments(
            *clamped, TextSegmentType::Selection, TextSegmentOption::None,
            [&](std::optional<TextRange>, QRectF f, qreal, TextContainer *) {
                const QRectF g = f.intersected(selectionFrame);
                if (g.isEmpty() || g.width() <= 0)
                    return true;
                m_selectionView->addSublayer(new EdSelectionHighlightView(pixelAlignedRect(g)));
                return true;
            });
    }
    // Carets come from the insertion points alone, whatever the order of the ranges.
    updateInsertionPoints();
}

bool EdTextView::documentEndsWithLineBreak() const
{
    const QString &s = m_contentManager->string();
    return !s.isEmpty() && isLineBreak(s.back());
}

std::optional<QRectF> EdTextView::lineHighlightRectForCaret(TextLocation location)
{
    const TextRange doc = documentRange();
    const QRectF bounds = m_selectionView->bounds();
    if (doc.isEmpty()) {
        const std::optional<QRectF> caret = caretRectForLocation(doc.location);
        if (!caret)
            return std::nullopt;
        return QRectF(bounds.x(), caret->y(), bounds.width(), typingLineHeight());
    }
    const bool onExtraLine = location == doc.endLocation && documentEndsWithLineBreak();
    const TextLocation lookup = onExtraLine ? TextLocation(doc.endLocation.offset - 1) : location;
    TextLayoutFragmentPtr fragment = m_layoutManager->textLayoutFragment(lookup);
    if (!fragment)
        return std::nullopt;
    const qsizetype index = lookup.offset - fragment->rangeInElement().location.offset;
    const TextLineFragment line = fragment->textLineFragment(index, false);
    if (!line.isValid())
        return std::nullopt;
    const QRectF frame = fragment->layoutFragmentFrame();
    const QRectF lineBounds = line.typographicBounds();
    if (onExtraLine)
        return QRectF(bounds.x(), frame.y() + lineBounds.bottom(), bounds.width(),
                      lineBounds.height());
    return QRectF(bounds.x(), frame.y() + lineBounds.y(), bounds.width(), lineBounds.height());
}

void EdTextView::updateSelectedLineHighlight()
{
    if (!highlightSelectedLine())
        return;
    bool anySelected = false;
    for (const TextSelection &s : m_layoutManager->textSelections()) {
        for (const TextRange &r : s.textRanges())
            anySelected = anySelected || !r.isEmpty();
    }
    const QList<TextRange> carets = insertionPointRanges();
    if (anySelected || carets.isEmpty())
        return;
    const std::optional<TextRange> viewportRange =
        m_layoutManager->textViewportLayoutController().viewportRange();
    std::optional<QRectF> highlight;
    for (const TextRange &caret : carets) {
        if (!documentRange().isEmpty() && viewportRange &&
            (caret.location < viewportRange->location ||
             caret.location > viewportRange->endLocation))
            continue;
        if (const std::optional<QRectF> rect = lineHighlightRectForCaret(caret.location))
            highlight = highlight ? highlight->united(*rect) : *rect;
    }
    if (!highlight)
        return;
    auto *view = new EdLineHighlightView(pixelAlignedRect(*highlight));
    view->setBackgroundColor(selectedLineHighlightColor());
    m_selectionView->addSublayer(view);
    // The line highlight lies behind the selection rectangles.
    const QList<EdLayer *> layers = m_selectionView->takeSublayers();
    m_selectionView->addSublayer(view);
    for (EdLayer *layer : layers) {
        if (layer != view)
            m_selectionView->addSublayer(layer);
    }
}

// ---- Carets -------------------------------------------------------------------------------

std::optional<QRectF> EdTextView::caretRectForLocation(TextLocation location)
{
    const TextRange doc = documentRange();
    std::optional<QRectF> segment;
    m_layoutManager->enumerateTextSegments(
        TextRange(location), TextSegmentType::Standard, TextSegmentOption::None,
        [&](std::optional<TextRange>, QRectF f, qreal, TextContainer *) {
            segment = f;
            return false;
        });
    if (!segment)
        return std::nullopt;
    const QRectF f = *segment;
    if (doc.isEmpty())
        return QRectF(f.x(), f.y(), f.width(), typingLineHeight());
    if (location == doc.endLocation) {
        const TextLocation last(doc.endLocation.offset - 1);
        TextLayoutFragmentPtr fragment = m_layoutManager->textLayoutFragment(last);
        if (!fragment)
            return std::nullopt;
        const TextLineFragment line = fragment->textLineFragment(
            last.offset - fragment->rangeInElement().location.offset, false);
        if (!line.isValid())
            return std::nullopt;
        const QRectF lineBounds = line.typographicBounds();
        if (documentEndsWithLineBreak()) {
            // The empty last line: a caret of the last text line's height, below it.
            return QRectF(f.x(), fragment->layoutFragmentFrame().y() + lineBounds.bottom(),
                          f.width(), lineBounds.height());
        }
        return QRectF(f.x(), f.y(), f.width(), lineBounds.height());
    }
    return f;
}

void EdTextView::updateInsertionPoints()
{
    if (!shouldDrawInsertionPoint()) {
        removeInsertionPointViews();
        return;
    }
    const std::optional<TextRange> viewportRange =
        m_layoutManager->textViewportLayoutController().viewportRange();
    QList<QRectF> rects;
    for (const TextRange &caret : insertionPointRanges()) {
        // A caret outside the viewport is not drawn (and is never clamped onto its edge).
        if (viewportRange && !documentRange().isEmpty() &&
            (caret.location < viewportRange->location ||
             caret.location > viewportRange->endLocation))
            continue;
        if (const std::optional<QRectF> rect = caretRectForLocation(caret.location))
            rects.append(*rect);
    }
    rebuildInsertionPointViews(
        m_contentView, rects, insertionPointColor(), isFirstResponder(),
        [this](const QRectF &frame) { return makeInsertionPointIndicator(frame); });
}

void EdTextView::removeInsertionPointViews()
{
    editor::removeInsertionPointViews(m_contentView);
}

EdColor EdTextView::defaultInsertionPointColor()
{
    return platform::PlatformTraits::current().atLeast(14) ? EdColor::textInsertionPointColor()
                                                           : EdColor::controlAccentColor();
}

EdInsertionPointIndicator *EdTextView::makeInsertionPointIndicator(const QRectF &frame)
{
    if (EdInsertionPointIndicator *fromDelegate =
            m_delegateProxy.insertionPointIndicator(this, frame))
        return fromDelegate;
    // Systems before 14 have no system indicator: there the caret is a bar that blinks.
    if (!platform::PlatformTraits::current().atLeast(14))
        return new EdTextInsertionIndicatorOld(frame);
    return new EdTextInsertionIndicatorNew(frame);
}

// ---- Plugins ------------------------------------------------------------------------------

void EdTextView::addPlugin(std::shared_ptr<EdPlugin> plugin)
{
    m_plugins.push_back(Plugin{std::move(plugin), nullptr});
    if (window() && window()->isVisible())
        setUpPlugins();
}

void EdTextView::setUpPlugins()
{
    for (Plugin &entry : m_plugins) {
        if (!entry.events && entry.instance)
            entry.events = setUpPlugin(entry.instance);
    }
}

std::shared_ptr<EdPluginEvents> EdTextView::setUpPlugin(const std::shared_ptr<EdPlugin> &plugin)
{
    auto events = std::make_shared<EdPluginEvents>();
    std::any coordinator = plugin->makeCoordinator(EdPluginCoordinatorContext{this});
    plugin->setUp(EdPluginContext{std::move(coordinator), this, events});
    return events;
}

// ---- Layout fragments ---------------------------------------------------------------------

TextLayoutFragmentPtr EdTextView::textLayoutFragment(TextLayoutManager &, TextLocation,
                                                     const std::shared_ptr<TextParagraph> &element)
{
    const TextRange range = element->elementRange().value_or(TextRange());
    return std::make_shared<EdTextLayoutFragment>(element, range, defaultParagraphStyle());
}

// ---- Attachments --------------------------------------------------------------------------

void EdTextView::layoutAttachmentViews()
{
    const bool any = m_contentManager && m_contentManager->textStorage().containsAttachments();
    if (any || !m_orphanAttachmentViews.isEmpty()) {
        const QPointF origin = m_contentView->frame().topLeft() - visibleRect().topLeft();
        for (EdLayer *layer : m_contentViewportView->sublayers()) {
            auto *view = qobject_cast<EdTextLayoutFragmentView *>(layer);
            // Without attachments, only layers that still show views need a pass (to drop them).
            if (view && (any || !view->textAttachmentViewProviders().isEmpty()))
                view->layoutAttachmentViews(viewport(), origin + view->originInRoot(), this,
                                            &m_orphanAttachmentViews);
        }
    }
    // What no fragment took has left the text or the viewport.
    for (const EdTextAttachmentViewProvider &orphan : std::exchange(m_orphanAttachmentViews, {})) {
        if (orphan.view)
            orphan.view->deleteLater();
    }
}

TextAttachmentPtr EdTextView::textAttachment(TextLocation location) const
{
    const qsizetype length = m_contentManager->length();
    if (location.offset < 0 || location.offset >= length)
        return nullptr;
    return m_contentManager->textStorage()
        .attribute(Attr::Attachment, location.offset)
        .value<TextAttachmentPtr>();
}

std::optional<TextRange> EdTextView::textAttachmentRange(TextLocation location) const
{
    const qsizetype length = m_contentManager->length();
    if (location.offset < 0 || location.offset >= length)
        return std::nullopt;
    CharRange run;
    const QVariant value =
        m_contentManager->textStorage().attribute(Attr::Attachment, location.offset, &run);
    if (!value.value<TextAttachmentPtr>() || run.location == CharRange::NotFound)
        return std::nullopt;
    return TextRange::fromOffsets(run.location, run.end());
}

void EdTextView::attachmentViewDidReceiveInteraction(const TextAttachmentPtr &attachment,
                                                     TextLocation location)
{
    if (!attachment)
        return;
    if (isSelectable()) {
        if (const std::optional<TextRange> range = textAttachmentRange(location))
            setSelectedTextRange(*range, true);
    }
    if (EdTextViewDelegate *client = delegate()) {
        const QVariant value = QVariant::fromValue(attachment);
        if (!client->shouldAllowInteractionWith(this, value, location))
            return;
        client->clickedOnAttachment(this, value, location);
    }
}

QList<QWidget *> EdTextView::attachmentViews() const
{
    QList<QWidget *> views;
    for (EdLayer *layer : m_contentViewportView->sublayers()) {
        if (auto *fragmentView = qobject_cast<EdTextLayoutFragmentView *>(layer)) {
            for (const EdTextAttachmentViewProvider &provider :
                 fragmentView->textAttachmentViewProviders()) {
                if (provider.view)
                    views.append(provider.view);
            }
        }
    }
    return views;
}

QWidget *EdTextView::hitTest(QPointF point) const
{
    if (!rect().contains(point.toPoint()))
        return nullptr;
    QWidget *hit = childAt(point.toPoint());
    if (!hit)
        return const_cast<EdTextView *>(this);
    if (hit != viewport() && !viewport()->isAncestorOf(hit))
        return hit;
    const QList<QWidget *> attachments = attachmentViews();
    for (QWidget *attachment : attachments) {
        if (attachment == hit || attachment->isAncestorOf(hit))
            return hit;
    }
    return const_cast<EdTextView *>(this);
}

// ---- Qt hooks -----------------------------------------------------------------------------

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

void EdTextView::updateCursorAt(QPointF position)
{
    viewport()->setCursor(cursorAt(position));
}

QCursor EdTextView::cursorAt(QPointF position) const
{
    // A view that cannot be selected shows no text cursors at all.
    if (!isSelectable())
        return QCursor(Qt::ArrowCursor);
    const QRectF visible = visibleRect();
    const QPointF inContainer(position.x() + visible.x() - gutterWidth(),
                              position.y() + visible.y());
    const qsizetype length = m_contentManager->length();
    if (length == 0)
        return QCursor(Qt::IBeamCursor);
    // The caret location nearest the point lies on either side of the character under it.
    const qsizetype caret = m_layoutManager->caretLocation(inContainer).offset;
    const TextStorage &storage = m_contentManager->textStorage();
    for (const qsizetype index : {caret, caret - 1}) {
        if (index < 0 || index >= length)
            continue;
        const Attributes attributes = storage.attributes(index);
        const QVariant own = attributes.value(CursorAttributeName);
        const bool hasOwn = own.userType() == QMetaType::QCursor;
        if (!hasOwn && !attributes.contains(Attr::Link))
            continue;
        const std::optional<QRectF> character =
            textSegmentFrame(*m_layoutManager, TextRange::fromOffsets(index, index + 1));
        if (!character || !character->contains(inContainer))
            continue;
        // A run's own cursor is laid over the link's hand.
        return hasOwn ? own.value<QCursor>() : QCursor(Qt::PointingHandCursor);
    }
    return QCursor(Qt::IBeamCursor);
}

void EdTextView::paintEvent(QPaintEvent *)
{
    // A pending layout runs before drawing, as a view lays out before it displays.
    layoutIfNeeded();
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

void EdTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    setNeedsLayout();
}

void EdTextView::scrollContentsBy(int, int)
{
    // A scroll made by a viewport pass itself is laid out by the next pass.
    if (m_inViewportPass) {
        setNeedsLayout();
        return;
    }
    prepareContentInVisibleRect();
    layoutAttachmentViews();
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
    case QEvent::PaletteChange:
        followPaletteTextColor();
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

} // namespace editor
