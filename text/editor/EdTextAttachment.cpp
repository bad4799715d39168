/*
 * Gives the widgets that show attachments an accessible role and name, and turns clicks on them
 * into calls on the text view. Accessibility works through an application-wide factory that
 * recognises marked widgets by a dynamic property. Clicks work through a bridge object parented to
 * each widget, which listens to a button's signal or filters the mouse events of other widgets.
 */
#include "text/editor/EdTextAttachment.h"

#include "text/editor/EdTextView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>

namespace editor {

using namespace textkit;

namespace {

const char *const AttachmentViewProperty = "_q_edAttachmentView";

/// Attachment views of no particular kind (plain widgets and their own subclasses, which would
/// otherwise be a generic client area) present themselves as images.
QAccessibleInterface *attachmentViewAccessible(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->property(AttachmentViewProperty).toBool())
        return nullptr;
    // Qt asks factories again for each superclass name, so only the query for the object's own
    // class is answered.
    if (className != QString::fromLatin1(object->metaObject()->className()))
        return nullptr;
    const QMetaObject *qtClass = object->metaObject();
    // Climbs to the nearest class whose name starts with Q. A custom subclass of QPushButton stops
    // at QPushButton and keeps its button role; one derived straight from QWidget becomes a
    // graphic.
    while (qtClass && !QByteArray(qtClass->className()).startsWith('Q'))
        qtClass = qtClass->superClass();
    if (!qtClass || qtClass != &QWidget::staticMetaObject)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Graphic);
}

} // namespace

void configureAttachmentAccessibility(QWidget *view, const TextAttachmentPtr &attachment)
{
    if (!view || !attachment)
        return;
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&attachmentViewAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    view->setProperty(AttachmentViewProperty, true);
    // A name the widget already has is kept.
    if (!view->accessibleName().isEmpty())
        return;
    const auto *withView = dynamic_cast<const EdViewTextAttachment *>(attachment.get());
    const QString fileName = withView ? withView->fileName() : QString();
    view->setAccessibleName(fileName.isEmpty() ? QStringLiteral("Text attachment")
                                               : QStringLiteral("Attachment: ") + fileName);
}

EdTextAttachmentViewInteractionBridge::EdTextAttachmentViewInteractionBridge(
    EdTextView *textView, const TextAttachmentPtr &attachment, TextLocation location, QWidget *view)
    : QObject(view), m_textView(textView), m_attachment(attachment), m_location(location)
{
    // The clicked signal also covers activation by keyboard, which a mouse filter would miss.
    if (auto *button = qobject_cast<QAbstractButton *>(view))
        connect(button, &QAbstractButton::clicked, this,
                &EdTextAttachmentViewInteractionBridge::handleInteraction);
    else
        view->installEventFilter(this);
}

void EdTextAttachmentViewInteractionBridge::handleInteraction()
{
    // The lock keeps the attachment alive during the call; if it or the text view is gone, the
    // click is dropped. The location is the stored one, so it must be updated through
    // setLocation() when the text before it shifts.
    const TextAttachmentPtr attachment = m_attachment.lock();
    if (!m_textView || !attachment)
        return;
    m_textView->attachmentViewDidReceiveInteraction(attachment, m_location);
}

bool EdTextAttachmentViewInteractionBridge::eventFilter(QObject *watched, QEvent *event)
{
    // A click: a left press and a release inside the view. The view still gets both events.
    auto *view = qobject_cast<QWidget *>(watched);
    if (!view || parent() != watched)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressed = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool click = m_pressed && mouse->button() == Qt::LeftButton &&
                           view->rect().contains(mouse->position().toPoint());
        // Each release ends the gesture, so a press inside followed by a release outside cannot
        // pair with a later release.
        m_pressed = false;
        if (click)
            handleInteraction();
    }
    return false;
}

void installAttachmentInteractionBridge(QWidget *view, EdTextView *textView,
                                        const TextAttachmentPtr &attachment, TextLocation location)
{
    // The view owns the bridge as its QObject parent. Install once per view: a second bridge would
    // report each click again.
    if (view)
        new EdTextAttachmentViewInteractionBridge(textView, attachment, location, view);
}

EdTextAttachmentViewInteractionBridge *attachmentInteractionBridge(const QWidget *view)
{
    // The search stays with direct children, so a bridge on a nested widget is not mistaken for
    // this view's own.
    return view ? view->findChild<EdTextAttachmentViewInteractionBridge *>(
                      QString(), Qt::FindDirectChildrenOnly)
                : nullptr;
}

} // namespace editor
