// The mouse: clicks that place, extend and add carets, word and paragraph clicks, drag selection
// with autoscroll, links and attachments under a click, and the context menu.

#include "text/editor/EdTextView.h"

#include "text/editor/EdFontManager.h"

#include "platform/ui/UrlOpener.h"
#include "text/common/LayoutLookups.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace editor {

using namespace textkit;

using Navigation = TextSelectionNavigation;

namespace {

/// The link value of a run as a URL; none when it is neither a URL nor text that parses as one.
std::optional<QUrl> linkURL(const QVariant &value)
{
    // A value already stored as a URL is passed on as it stands, even with an empty scheme; only
    // strings go through the checks below.
    if (value.userType() == QMetaType::QUrl)
        return value.toUrl();
    if (value.userType() == QMetaType::QString) {
        // Strict parsing rejects malformed text, and the scheme test rejects text that parses
        // merely as a relative path: "readme.txt" is a valid QUrl with no scheme, so it gives
        // none, while "mailto:someone" is accepted.
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return url;
    }
    return std::nullopt;
}

/// Links open in the browser or the mail program only: a click never starts a program or
/// opens a local file.
bool opensOnClick(const QUrl &url)
{
    // linkURL() does not check the scheme of a stored QUrl, so a URL with an empty scheme can
    // arrive here; it matches none of the three and is not opened.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

// In milliseconds, as QTimer counts: about 33 scroll steps a second while the pointer is held
// outside the viewport.
constexpr int kAutoscrollInterval = 30;

} // namespace

// Maps a viewport position to text container coordinates by adding the scroll offset and taking
// off the gutter. With a gutter of 30 and a horizontal scroll of 40, x = 100 becomes 110. Over the
// gutter of an unscrolled view the result is negative.
QPointF EdTextView::containerPoint(QPointF viewportPosition) const
{
    const QRectF visible = visibleRect();
    return QPointF(viewportPosition.x() + visible.x() - gutterWidth(),
                   viewportPosition.y() + visible.y());
}

// Brings what depends on the selection up to date after the mouse has changed it. Code here that
// sets selections directly, as the Shift+Ctrl+click does, must call this itself;
// hitTestSelections() does so on its own.
void EdTextView::refreshAfterMouseSelection()
{
    updateTypingAttributes();
    updateSelectionHighlights();
    updateSelectedLineHighlight();
    viewport()->update();
}

// Common path of clicks, drags and autoscroll. The point is in container coordinates, so callers
// convert with containerPoint() first. The anchors are the selections to extend from, empty for a
// fresh click, and selecting is true only while dragging.
void EdTextView::hitTestSelections(QPointF point, TextLocation containerLocation,
                                   const QList<TextSelection> &anchors,
                                   Navigation::Modifiers modifiers, bool selecting)
{
    const QList<TextSelection> result =
        m_layoutManager->textSelectionNavigation().textSelectionsInteracting(
            point, containerLocation, anchors, modifiers, selecting,
            m_layoutManager->usageBoundsForTextContainer());
    // An empty result keeps the present selections instead of clearing them, so the view is not
    // left without a caret by a point that hits nothing.
    if (!result.isEmpty())
        m_layoutManager->setTextSelections(result);
    refreshAfterMouseSelection();
}

// ---- Qt's mouse events -------------------------------------------------------------------------

void EdTextView::mousePressEvent(QMouseEvent *event)
{
    // A click ends a composition: the input method commits it, or it stays as typed.
    if (hasMarkedText()) {
        // The commit may be delivered during this call and end the composition, which is why
        // m_markedText is tested again afterwards. Only text still marked then is inserted by
        // hand; without the second test it could be entered twice.
        QGuiApplication::inputMethod()->commit();
        if (m_markedText) {
            const QString composed = m_markedText->markedText.string();
            unmarkText();
            insertText(composed, CharRange{CharRange::NotFound, 0});
        }
    }
    // The right button leaves before the click count is touched, so it neither continues nor
    // resets a run of left clicks.
    if (event->button() == Qt::RightButton) {
        rightMouseDown(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const auto *hints = QGuiApplication::styleHints();
    const bool near = (event->position() - m_lastClickPosition).manhattanLength() <=
                      QApplication::startDragDistance();
    // Timestamps are unsigned: without the first comparison, an earlier timestamp would wrap to a
    // huge difference. With an interval of 400, presses at 1000 and 1300 belong together, while
    // one at 1800 starts a new run.
    const bool quick =
        event->timestamp() >= m_lastClickTime &&
        event->timestamp() - m_lastClickTime <= quint64(hints->mouseDoubleClickInterval());
    // The press after a double click arrives as an ordinary press event, so this is where the
    // count goes from 2 to 3 and a paragraph click is recognised.
    m_clickCount = m_clickCount > 0 && near && quick ? m_clickCount + 1 : 1;
    m_lastClickTime = event->timestamp();
    m_lastClickPosition = event->position();
    mouseDown(event, m_clickCount);
}

void EdTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // Qt reports the second press of a double click as this event.
    m_clickCount = std::max(m_clickCount + 1, 2);
    // Time and place are recorded here as well, so that a third press is measured from the second
    // one and not from the first.
    m_lastClickTime = event->timestamp();
    m_lastClickPosition = event->position();
    mouseDown(event, m_clickCount);
}

void EdTextView::mouseMoveEvent(QMouseEvent *event)
{
    // A press held back as a possible drag of the selected text gets the move first; while it
    // claims the move, the selection must not be extended as well.
    if ((event->buttons() & Qt::LeftButton) && mouseMovedWhilePressMayStartDrag(event))
        return;
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(event);
    else
        QAbstractScrollArea::mouseMoveEvent(event);
}

void EdTextView::mouseReleaseEvent(QMouseEvent *event)
{
    releasedPressThatMayStartDrag(event);
    // Without anchors, the next drag takes new ones from the selection as it is then, and
    // autoscrollTick() stops itself.
    m_mouseDraggingSelectionAnchors.reset();
    stopAutoscroll();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// ---- Clicks ------------------------------------------------------------------------------------

void EdTextView::mouseDown(QMouseEvent *event, int clickCount)
{
    if (!isSelectable()) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Anchors are taken at the first move after a press, so leftovers from an earlier drag must
    // go, or the new drag would extend the old selection.
    m_mouseDraggingSelectionAnchors.reset();
    // Word and paragraph selection are given no point: they build on the selection that the first
    // click of the run has already placed.
    if (clickCount == 3) {
        selectParagraph();
        return;
    }
    if (clickCount == 2) {
        selectWord();
        return;
    }
    // A fourth or later quick click changes nothing, so the paragraph chosen by the third stays
    // selected.
    if (clickCount != 1)
        return;
    const QPointF point = containerPoint(event->position());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool option = modifiers & Qt::AltModifier;
    const TextLocation start = documentRange().location;
    Navigation &navigation = m_layoutManager->textSelectionNavigation();

    // This case comes before the others because Shift alone means extending. The hit test runs
    // with no anchors and no modifiers, so it yields a plain caret, which is then appended to the
    // existing selections.
    if (shift && control) {
        // Shift+Ctrl+click adds a caret and keeps the other selections.
        const QList<TextSelection> added = navigation.textSelectionsInteracting(
            point, start, {}, Navigation::Modifier::None, false,
            m_layoutManager->usageBoundsForTextContainer());
        QList<TextSelection> selections = m_layoutManager->textSelections();
        for (const TextSelection &s : added) {
            // A caret where there is one already is not added twice.
            if (!selections.contains(s))
                selections.append(s);
        }
        m_layoutManager->setTextSelections(selections);
        refreshAfterMouseSelection();
        return;
    }
    // The possible drag is asked about before links and attachments, so a press it claims does not
    // open a link at once. Any of the three modifiers skips both checks: Ctrl+click, for example,
    // places a caret inside link text without following it.
    if (!shift && !control && !option && pressMayStartDrag(event))
        return;
    if (!shift && !control && !option && clickedOnLinkOrAttachment(point))
        return;

    Navigation::Modifiers navigationModifiers;
    if (shift)
        navigationModifiers |= Navigation::Modifier::Extend;
    if (option)
        navigationModifiers |= Navigation::Modifier::Visual;
    // With Shift, the present selections are the anchors to extend; without it, the empty list
    // makes the click start a new selection.
    hitTestSelections(point, start,
                      shift ? m_layoutManager->textSelections() : QList<TextSelection>{},
                      navigationModifiers, false);
    updateInputMethod();
}

// Returns the index of the character whose frame holds the point, or none for empty space, such as
// that to the right of a short line. The point is in container coordinates.
std::optional<qsizetype> EdTextView::characterIndexAt(QPointF point) const
{
    // The caret nearest to the point lies on either side of the character under it.
    const qsizetype length = m_contentManager->length();
    if (length == 0)
        return std::nullopt;
    const qsizetype caret = m_layoutManager->caretLocation(point).offset;
    // A click on the right half of character 4 puts the nearest caret at 5. The frame of character
    // 5 does not hold the point, so 4 is tried next and matches. At the end of the text the caret
    // equals the length, and only the character before it is tried.
    for (const qsizetype i : {caret, caret - 1}) {
        if (i < 0 || i >= length)
            continue;
        const std::optional<QRectF> frame =
            ed::textSegmentFrame(*m_layoutManager, TextRange::fromOffsets(i, i + 1));
        if (frame && frame->contains(point))
            return i;
    }
    return std::nullopt;
}

// Returns true when the click is used up, in which case mouseDown() places no caret. An attachment
// is looked at before a link on the same character.
bool EdTextView::clickedOnLinkOrAttachment(QPointF point)
{
    const std::optional<qsizetype> index = characterIndexAt(point);
    if (!index)
        return false;
    const TextLocation location(*index);
    const Attributes attributes = m_contentManager->textStorage().attributes(*index);

    const QVariant attachment = attributes.value(Attr::Attachment);
    if (attachment.isValid() && !attachment.isNull()) {
        // The attachment is selected before the delegate is asked, so it becomes selected even if
        // interaction is then refused.
        if (const std::optional<TextRange> range = textAttachmentRange(location))
            setSelectedTextRange(*range, true);
        EdTextViewDelegate *client = delegate();
        if (!client)
            return true;
        // A refusal falls through to the link check; with no link there either, the method returns
        // false and the click places a caret as usual.
        if (client->shouldAllowInteractionWith(this, attachment, location)) {
            client->clickedOnAttachment(this, attachment, location);
            return true;
        }
    }

    const QVariant link = attributes.value(Attr::Link);
    const std::optional<QUrl> url = linkURL(link);
    if (!url)
        return false;
    // A click on a link never moves the caret, whoever handles it.
    if (EdTextViewDelegate *client = delegate();
        client && client->clickedOnLink(this, link, location))
        return true;
    // A link with any other scheme, such as file, is not opened here, yet the click still counts
    // as handled. Only the delegate, asked first, can act on such a link.
    if (opensOnClick(*url))
        platform::ui::UrlOpener::current().open(*url);
    return true;
}

void EdTextView::rightMouseDown(QMouseEvent *event)
{
    // A right click with nothing selected selects the word under it, for the menu to act on;
    // a selection, wherever the click falls, stays.
    bool hasSelectedText = false;
    // Several selections may exist, each with several ranges; one range that is not empty is
    // enough to keep them all, while bare carets count as nothing selected.
    for (const TextSelection &s : m_layoutManager->textSelections()) {
        for (const TextRange &r : s.textRanges())
            hasSelectedText = hasSelectedText || !r.isEmpty();
    }
    if (!hasSelectedText) {
        if (isSelectable()) {
            const bool shift = event->modifiers() & Qt::ShiftModifier;
            // The caret has to be moved under the pointer first, because selectWord() is given no
            // point of its own.
            hitTestSelections(containerPoint(event->position()), documentRange().location,
                              shift ? m_layoutManager->textSelections() : QList<TextSelection>{},
                              shift ? Navigation::Modifiers(Navigation::Modifier::Extend)
                                    : Navigation::Modifiers(),
                              false);
        }
        selectWord();
    }
    // The menu is not opened here: that happens in contextMenuEvent(), which Qt sends separately.
    event->accept();
}

// ---- Dragging ----------------------------------------------------------------------------------

void EdTextView::mouseDragged(QMouseEvent *event)
{
    if (!isSelectable()) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // The first move of a drag passes even at an unchanged position, because the anchors are not
    // set yet.
    if (m_mouseDraggingSelectionAnchors && event->position() == m_lastDragPosition)
        return; // no movement
    // Position and modifiers are kept for autoscrollTick(), which runs from a timer and has no
    // event to read them from.
    m_lastDragPosition = event->position();
    m_lastDragModifiers = event->modifiers();
    // The anchors are taken once per drag, and every move extends from them and not from the
    // previous result. That lets the selection shrink again when the pointer turns back.
    if (!m_mouseDraggingSelectionAnchors)
        m_mouseDraggingSelectionAnchors = m_layoutManager->textSelections();
    const QList<TextSelection> &anchors = *m_mouseDraggingSelectionAnchors;
    const TextLocation containerLocation =
        !anchors.isEmpty() && !anchors.first().textRanges().isEmpty()
            ? anchors.first().textRanges().first().location
            : documentRange().location;
    Navigation::Modifiers modifiers(Navigation::Modifier::Extend);
    if (event->modifiers() & Qt::AltModifier)
        modifiers |= Navigation::Modifier::Visual;
    hitTestSelections(containerPoint(event->position()), containerLocation, anchors, modifiers,
                      true);

    // Past the edge of what shows, the view scrolls while the button is held.
    if (viewport()->rect().contains(event->position().toPoint())) {
        stopAutoscroll();
    } else if (!m_autoscrollTimer || !m_autoscrollTimer->isActive()) {
        // The timer is made on first need and is owned by the view. It is started only when idle:
        // restarting it on each move would keep putting off the timeout while the pointer is
        // moving quickly.
        if (!m_autoscrollTimer) {
            m_autoscrollTimer = new QTimer(this);
            m_autoscrollTimer->setInterval(kAutoscrollInterval);
            connect(m_autoscrollTimer, &QTimer::timeout, this, [this] { autoscrollTick(); });
        }
        m_autoscrollTimer->start();
    }
}

void EdTextView::autoscrollTick()
{
    // The drag may have ended between two ticks; the anchors are read further down and must exist.
    if (!m_mouseDraggingSelectionAnchors) {
        stopAutoscroll();
        return;
    }
    const QRect port = viewport()->rect();
    const QPointF p = m_lastDragPosition;
    // The further out the pointer, the faster the scroll.
    const auto step = [](qreal outside) { return int(std::clamp<qreal>(outside, -200, 200)); };
    // The distance outside the viewport is the step in pixels per tick. A pointer 15 pixels below
    // the bottom edge scrolls down 15 pixels each tick, roughly 500 a second; at 350 pixels the
    // step is held at 200. Less than one pixel outside truncates to 0.
    const int dx = p.x() < port.left()    ? step(p.x() - port.left())
                   : p.x() > port.right() ? step(p.x() - port.right())
                                          : 0;
    const int dy = p.y() < port.top()      ? step(p.y() - port.top())
                   : p.y() > port.bottom() ? step(p.y() - port.bottom())
                                           : 0;
    // The pointer is back inside, or not a full pixel out. mouseDragged() starts the timer again
    // when a later move leaves the viewport.
    if (dx == 0 && dy == 0) {
        stopAutoscroll();
        return;
    }
    // The scroll bars clamp the value, so running past either end is harmless. scrollContentsBy()
    // sees these as the reader's scrolls: it lets go of the range kept in view, which would
    // otherwise pull the view back at the next layout.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
    // The selection follows to what the pointer points at now.
    const QList<TextSelection> anchors = *m_mouseDraggingSelectionAnchors;
    const TextLocation containerLocation =
        !anchors.isEmpty() && !anchors.first().textRanges().isEmpty()
            ? anchors.first().textRanges().first().location
            : documentRange().location;
    Navigation::Modifiers modifiers(Navigation::Modifier::Extend);
    if (m_lastDragModifiers & Qt::AltModifier)
        modifiers |= Navigation::Modifier::Visual;
    // The pointer has not moved, but containerPoint() reads the new scroll offset, so the same
    // viewport position now falls on text further on. This must therefore come after the scroll
    // bars are set.
    hitTestSelections(containerPoint(p), containerLocation, anchors, modifiers, true);
}

void EdTextView::stopAutoscroll()
{
    // The timer does not exist until a drag has first left the viewport; once made, it is kept for
    // later drags.
    if (m_autoscrollTimer)
        m_autoscrollTimer->stop();
}

// ---- The context menu --------------------------------------------------------------------------

void EdTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = menuForEvent(event);
    if (!menu)
        return;
    // popup() returns at once and each request builds a new menu, so the menu must delete itself
    // when closed. This applies equally to a menu supplied by the delegate.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard, the menu opens at the caret.
        const CharRange caret = textInputSelectedRange();
        if (caret.location != CharRange::NotFound) {
            if (const std::optional<QRectF> rect =
                    m_layoutManager->caretRect(TextLocation(caret.end()))) {
                // The reverse of containerPoint(): add the gutter, take off the scroll offset. A
                // caret edge at 200 with a gutter of 30 and a scroll of 50 lies at 180 in the
                // viewport.
                const QRectF visible = visibleRect();
                at = viewport()->mapToGlobal(QPointF(rect->right() + gutterWidth() - visible.x(),
                                                     rect->bottom() - visible.y())
                                                 .toPoint());
            }
        }
    }
    menu->popup(at);
}

// Builds the menu for one request and hands it to the caller, who must see to its deletion.
// Returns null when the delegate supplies no menu, and then nothing is shown.
QMenu *EdTextView::menuForEvent(QContextMenuEvent *event)
{
    // A copy of the view's own menu (its actions shared), or a fresh default menu.
    auto *menu = new QMenu(this);
    if (m_menu) {
        menu->setTitle(m_menu->title());
        // Adding an action to a second menu does not change its owner, so deleting the copy leaves
        // the actions of m_menu intact.
        for (QAction *action : m_menu->actions())
            menu->addAction(action);
    } else {
        QMenu *defaults = defaultMenu(menu);
        for (QAction *action : defaults->actions()) {
            // The default menu owns its actions and is deleted below; they must change parent
            // first or they would go with it.
            action->setParent(menu);
            menu->addAction(action);
        }
        delete defaults;
    }

    // Where the menu acts: the character under the click, or the caret for the menu key.
    TextLocation at = documentRange().location;
    if (event && event->reason() != QContextMenuEvent::Keyboard) {
        at = m_layoutManager->caretLocation(containerPoint(event->pos()));
    } else if (const CharRange caret = textInputSelectedRange();
               caret.location != CharRange::NotFound) {
        // This is the start of the selection, whereas contextMenuEvent() opens a keyboard menu at
        // its end. The two are the same for a plain caret.
        at = TextLocation(caret.location);
    }

    if (QMenu *checking = textCheckingMenu(at)) {
        const QList<QAction *> items = checking->actions();
        QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
        // The checking menu becomes a child so that it and the actions it owns live as long as the
        // menu showing them. Its window flags are passed along because setParent() would otherwise
        // turn it into an embedded widget.
        checking->setParent(menu, checking->windowFlags());
        checking->hide();
        // Inserting each item before the same action keeps their order and puts them at the top.
        // In an empty menu, first is null and they are appended.
        for (QAction *item : items)
            menu->insertAction(first, item);
        menu->insertSeparator(first);
    }
    addEditingSubmenus(menu);
    // This has to follow addEditingSubmenus(), because it validates only what the menu holds at
    // this moment. The delegate is asked afterwards, so it receives the items with their enabled
    // state already set.
    connectMenuCommands(menu);

    QMenu *result = m_delegateProxy.menu(this, menu, event, at);
    if (!result) {
        // This also deletes the checking menu and the default actions that were moved to this
        // menu.
        delete menu;
        return nullptr;
    }
    // The delegate may return a menu of its own that borrows actions from ours. Ours is then tied
    // to it, so that those actions last as long as the result and are deleted with it; a menu
    // already nested inside the result needs no new parent.
    if (result != menu && !result->findChildren<QMenu *>().contains(menu))
        menu->setParent(result, menu->windowFlags());
    result->addSeparator();
    return result;
}

void EdTextView::addEditingSubmenus(QMenu *menu)
{
    const auto title = [](const char *text) {
        return QCoreApplication::translate("EdTextView", text);
    };
    // These items carry only a command name and have no handler of their own; they work once
    // connectMenuCommands() has run over the menu.
    const auto add = [&](QMenu *to, const char *text, const char *selector) {
        QAction *action = to->addAction(title(text));
        setCommandSelector(action, QString::fromLatin1(selector));
        return action;
    };
    menu->addSeparator();

    addSpellingSubmenu(menu);
    QMenu *font = menu->addMenu(title("Font"));
    add(font, "Show Fonts", "orderFrontFontPanel:");
    const bool fontsApply = isEditable() && usesFontPanel();
    // Font items carry no command name, so connectMenuCommands() neither validates nor sends them.
    // Their enabled state is set here and they bring their own handler.
    const auto addFontAction = [&](const char *text,
                                   const std::function<void(EdFontManager &)> &fn) {
        QAction *action = font->addAction(title(text));
        action->setEnabled(fontsApply);
        // The font manager is shared, so target and font are set when the item is chosen, not when
        // the menu is built. The function is captured by value because the reference ends with
        // this call.
        connect(action, &QAction::triggered, this, [this, fn] {
            EdFontManager &manager = EdFontManager::shared();
            manager.setTarget(this);
            manager.setSelectedFont(typingAttributes().value(Attr::Font).value<QFont>());
            fn(manager);
        });
    };
    addFontAction("Bold", [](EdFontManager &m) { m.toggleFontTrait(EdFontManager::Trait::Bold); });
    addFontAction("Italic",
                  [](EdFontManager &m) { m.toggleFontTrait(EdFontManager::Trait::Italic); });
    add(font, "Underline", "underline:");
    addFontAction("Bigger", [](EdFontManager &m) { m.modifyFontSize(1); });
    addFontAction("Smaller", [](EdFontManager &m) { m.modifyFontSize(-1); });
    font->addSeparator();
    add(font, "Show Colors", "orderFrontColorPanel:");

    QMenu *transformations = menu->addMenu(title("Transformations"));
    add(transformations, "Make Upper Case", "uppercaseWord:");
    add(transformations, "Make Lower Case", "lowercaseWord:");
    add(transformations, "Capitalize", "capitalizeWord:");

    QMenu *speech = menu->addMenu(title("Speech"));
    add(speech, "Start Speaking", "startSpeaking:");
    add(speech, "Stop Speaking", "stopSpeaking:");

    // The emacs kill ring, for those who know it without its keys.
    QMenu *kill = menu->addMenu(title("Kill and Yank"));
    add(kill, "Kill to End of Paragraph", "deleteToEndOfParagraph:");
    add(kill, "Set Mark", "setMark:");
    add(kill, "Kill to Mark", "deleteToMark:");
    add(kill, "Yank", "yank:");
}

void EdTextView::connectMenuCommands(QMenu *menu)
{
    // Every item that names a command is validated now and sends it when chosen; the items of
    // submenus report to this menu too.
    const std::function<void(QMenu *)> validate = [&](QMenu *m) {
        for (QAction *action : m->actions()) {
            // An item that opens a submenu is not validated itself; the walk goes on to its
            // contents. The lambda is held in a std::function so that it can call itself.
            if (QMenu *sub = action->menu())
                validate(sub);
            else if (!commandSelector(action).isEmpty())
                action->setEnabled(validateUserInterfaceItem(action));
        }
    };
    validate(menu);
    // One connection on the top menu is enough; connecting the submenus as well would send each of
    // their commands more than once.
    connect(menu, &QMenu::triggered, this, [this](QAction *action) {
        const QString selector = commandSelector(action);
        // Items without a command name, such as the font items, act through their own handlers and
        // are passed over here.
        if (!selector.isEmpty())
            doCommandBySelector(selector);
    });
}

} // namespace editor
