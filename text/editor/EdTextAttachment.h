#pragma once

#include "platform/textkit/TextAttachment.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace editor {

class EdTextView;

/// An attachment shown by a real widget of its own, placed where the attachment stands in the
/// text. The factory makes one widget per place the attachment is shown; the text view owns it.
class EdViewTextAttachment : public textkit::TextAttachment
{
public:
    using ViewFactory = std::function<QWidget *()>;

    EdViewTextAttachment(QSizeF size, ViewFactory factory, QString fileName = {})
        : TextAttachment(size), m_factory(std::move(factory)), m_fileName(std::move(fileName))
    {
    }

    bool hasView() const override { return bool(m_factory); }
    /// A new widget for the attachment (no parent), or nullptr.
    QWidget *makeView() const { return m_factory ? m_factory() : nullptr; }
    /// The name of the file the attachment holds; empty when it holds none.
    QString fileName() const { return m_fileName; }

private:
    ViewFactory m_factory;
    QString m_fileName;
};

/// One attachment of a layout fragment with the widget that shows it.
struct EdTextAttachmentViewProvider
{
    textkit::TextAttachmentPtr textAttachment;
    textkit::TextLocation location;
    QPointer<QWidget> view;
};

/// Gives an attachment view without an accessible name one: "Attachment: <file name>" when the
/// attachment holds a named file, else "Text attachment".
void configureAttachmentAccessibility(QWidget *view, const textkit::TextAttachmentPtr &attachment);

/// Ties an attachment view to its text view: a click on it (a button's click, or a press and
/// release inside any other widget) selects the attachment and reports the click to the text
/// view's delegate. The bridge is a child of the view, so it lives exactly as long as the view,
/// and holds the text view and the attachment weakly.
class EdTextAttachmentViewInteractionBridge : public QObject
{
    Q_OBJECT
public:
    EdTextAttachmentViewInteractionBridge(EdTextView *textView,
                                          const textkit::TextAttachmentPtr &attachment,
                                          textkit::TextLocation location, QWidget *view);

    void handleInteraction();
    textkit::TextLocation location() const { return m_location; }
    void setLocation(textkit::TextLocation location) { m_location = location; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<EdTextView> m_textView;
    std::weak_ptr<textkit::TextAttachment> m_attachment;
    textkit::TextLocation m_location;
    bool m_pressed = false;
};

/// Installs the interaction bridge on @p view.
void installAttachmentInteractionBridge(QWidget *view, EdTextView *textView,
                                        const textkit::TextAttachmentPtr &attachment,
                                        textkit::TextLocation location);
/// The bridge installed on @p view, or nullptr.
EdTextAttachmentViewInteractionBridge *attachmentInteractionBridge(const QWidget *view);

} // namespace editor
