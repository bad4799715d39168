/*
 * Turns Markdown into a rich-text label and gives each of its links an accessible object.
 * setMarkdown parses the source for the plain text and the link list, has refresh build the
 * coloured HTML, then rebuilds the link objects. These objects hold only an index into m_links, so
 * list and objects must be made in the same order. The keyboard's link is found by comparing the
 * label's selection with a link's start, which depends on richText keeping the character positions
 * of the parsed Markdown.
 */
#include "platform/ui/MarkdownLabel.h"

#include "platform/ui/Contrast.h"
#include "platform/ui/UrlOpener.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace platform::ui {

namespace {

/// One link of a label, as an object of its own, so that assistive technology can hold it.
class MarkdownLabelLink final : public QObject
{
    Q_OBJECT
public:
    MarkdownLabelLink(MarkdownLabel *label, int index) : QObject(label), m_index(index) {}

    MarkdownLabel *label() const { return static_cast<MarkdownLabel *>(parent()); }
    int index() const { return m_index; }
    // An index past the end gives an empty Link. That can happen while setMarkdown has replaced
    // m_links but not yet the objects made for the old ones.
    MarkdownLabel::Link link() const { return label()->links().value(m_index); }

private:
    int m_index;
};

class LinkAccessible final : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit LinkAccessible(MarkdownLabelLink *link) : QAccessibleObject(link) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters because the action interface is a second base at its own address; a
        // plain this would hand the caller the wrong pointer.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QAccessibleInterface *parent() const override
    {
        return link() ? QAccessible::queryAccessibleInterface(link()->label()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Link; }

    QString text(QAccessible::Text t) const override
    {
        if (!link())
            return {};
        const MarkdownLabel::Link shown = link()->link();
        switch (t) {
        case QAccessible::Name:
            return shown.text;
        case QAccessible::Description:
        case QAccessible::Value:
            return shown.url.toDisplayString();
        default:
            return {};
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.linked = true;
        // A link whose object has been deleted, as setMarkdown does with old ones, reports itself
        // invisible, since a reader may still hold this interface.
        if (!link() || !link()->label()->isVisible())
            s.invisible = true;
        if (link() && !link()->label()->isEnabled())
            s.disabled = true;
        if (link()) {
            s.focusable = true;
            s.focused = link()->label()->focusedLink() == link()->index();
        }
        return s;
    }

    QRect rect() const override
    {
        if (!link())
            return {};
        MarkdownLabel *label = link()->label();
        const QRect local = label->linkRect(link()->index());
        return local.isEmpty() ? QRect() : QRect(label->mapToGlobal(local.topLeft()), local.size());
    }

    QStringList actionNames() const override
    {
        if (!link() || !link()->label()->isEnabled())
            return {};
        return {pressAction()};
    }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction() && link() && link()->label()->isEnabled())
            link()->label()->openLink(link()->index());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    MarkdownLabelLink *link() const { return static_cast<MarkdownLabelLink *>(object()); }
};

/// The label: its text as shown, and its links as children.
class MarkdownLabelAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit MarkdownLabelAccessible(MarkdownLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            if (!label()->accessibleName().isEmpty())
                return label()->accessibleName();
            return label()->plainText();
        }
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return int(links().size()); }
    QAccessibleInterface *child(int index) const override
    {
        QObject *link = links().value(index);
        return link ? QAccessible::queryAccessibleInterface(link) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(links().indexOf(child->object())) : -1;
    }

    // Text: the text as shown, read only, with nothing selected.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = label()->plainText();
        // The start is clamped first so that it can serve as the lower bound for the end. In a
        // text of 10 characters, 4 and -1 give characters 4 to 9, and 8 and 3 give an empty
        // string.
        startOffset = std::clamp(startOffset, 0, int(all.size()));
        endOffset =
            endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(label()->plainText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    MarkdownLabel *label() const { return static_cast<MarkdownLabel *>(widget()); }
    QList<QObject *> links() const
    {
        QList<QObject *> result;
        // Children are listed in the order they were created, which is the order of m_links, so a
        // child's index is also its link's index. The cast passes over other objects the label may
        // own.
        for (QObject *child : label()->children()) {
            if (qobject_cast<MarkdownLabelLink *>(child))
                result.append(child);
        }
        return result;
    }
};

/// The text of `document` as the rich text a label shows: its words and their emphasis, its links
/// in `linkColor`. The label's own font and text colour stay in force.
QString richText(const QTextDocument &document, const QColor &linkColor)
{
    QString html;
    const bool severalBlocks = document.blockCount() > 1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (severalBlocks)
            html += QStringLiteral("<p>");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            // Escaped before tags are added, so that characters of the text such as a less-than
            // sign stay text while the tags below remain markup.
            QString text = fragment.text().toHtmlEscaped();
            text.replace(QChar::LineSeparator, QStringLiteral("<br>"));
            if (format.fontFixedPitch())
                text = QStringLiteral("<code>%1</code>").arg(text);
            if (format.fontStrikeOut())
                text = QStringLiteral("<s>%1</s>").arg(text);
            if (format.fontItalic())
                text = QStringLiteral("<i>%1</i>").arg(text);
            if (format.fontWeight() > QFont::Normal)
                text = QStringLiteral("<b>%1</b>").arg(text);
            if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                // One arg call with three values fills the places in a single pass. Chained calls
                // would take the %20 of an encoded address for a place marker.
                text = QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
                           .arg(format.anchorHref().toHtmlEscaped(), linkColor.name(QColor::HexRgb),
                                text);
            }
            html += text;
        }
        if (severalBlocks)
            html += QStringLiteral("</p>");
    }
    return html;
}

QAccessibleInterface *markdownLabelFactory(const QString &className, QObject *object)
{
    // The names must match those of the meta-objects, namespaces included. If a class is renamed
    // or moved and its string is not, it falls through to nullptr, which leaves the object to Qt's
    // other factories.
    if (className == QLatin1String("platform::ui::MarkdownLabel"))
        return new MarkdownLabelAccessible(static_cast<MarkdownLabel *>(object));
    if (className == QLatin1String("platform::ui::MarkdownLabelLink"))
        return new LinkAccessible(static_cast<MarkdownLabelLink *>(object));
    return nullptr;
}

} // namespace

MarkdownLabel::MarkdownLabel(const QString &markdown, QWidget *parent) : QLabel(parent)
{
    // The static's initializer runs once, at the first label, and before setMarkdown below can
    // send an event that makes Qt look for an interface.
    static const bool installed = [] {
        QAccessible::installFactory(&markdownLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Shown as rich text made from the Markdown, for the links' colour: a label draws links in
    // the application's link colour, whatever its own palette says.
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    // With this on, QLabel would open links itself and not emit linkActivated, so UrlOpener would
    // be passed by.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(this, &QLabel::linkActivated, this,
            [](const QString &link) { UrlOpener::current().open(QUrl(link)); });
    setMarkdown(markdown);
}

MarkdownLabel::~MarkdownLabel() = default;

void MarkdownLabel::setMarkdown(const QString &markdown)
{
    m_markdown = markdown;

    QTextDocument document;
    document.setMarkdown(markdown);
    // Plain text has one newline where the document has a block separator, so fragment positions
    // also index this string.
    m_plainText = document.toPlainText();
    m_links.clear();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!fragment.isValid() || !format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            const QUrl url(format.anchorHref());
            // A link whose text changes format midway comes in several fragments.
            if (!m_links.isEmpty() && m_links.last().url == url &&
                m_links.last().start + m_links.last().length == fragment.position()) {
                // For a link reading "see this page" with "this" in bold, the fragments start at
                // 0, 4 and 8. Each begins where the link so far ends, so they join into one link
                // of length 4 + 4 + 5 = 13. The same address further on in the text starts a new
                // link.
                m_links.last().text += fragment.text();
                m_links.last().length += fragment.length();
                continue;
            }
            m_links.append({fragment.text(), url, fragment.position(), fragment.length()});
        }
    }

    refresh(true);

    qDeleteAll(m_linkObjects);
    m_linkObjects.clear();
    for (int i = 0; i < m_links.size(); ++i)
        m_linkObjects.append(new MarkdownLabelLink(this, i));
    // Sent last, so that a reader that asks back at once finds the new text and the new link
    // objects.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void MarkdownLabel::refresh(bool always)
{
    const QPalette &colors = palette();
    const QColor ground = contrast::composited(colors.color(QPalette::Window), Qt::white);
    const QColor link = contrast::standingOut(colors.color(QPalette::Link), ground, contrast::text);
    // A palette change that leaves the link colour as it was needs no new text; setMarkdown passes
    // true because its text may have changed even if the colour has not.
    if (!always && link == m_linkColor)
        return;
    m_linkColor = link;
    QTextDocument document;
    document.setMarkdown(m_markdown);
    setText(richText(document, m_linkColor));
}

int MarkdownLabel::focusedLink() const
{
    if (!hasFocus() || !hasSelectedText())
        return -1;
    // Moving to a link by keyboard makes QLabel select the link's text, so the selection's start
    // names the link. In "See docs" with "docs" linked, the selection starts at 4, which matches
    // the link with start 4.
    const int start = selectionStart();
    for (int i = 0; i < m_links.size(); ++i) {
        if (m_links.at(i).start == start)
            return i;
    }
    return -1;
}

void MarkdownLabel::announceFocusedLink()
{
    const int focused = focusedLink();
    // m_links is replaced before m_linkObjects, so an index valid for the one may be past the end
    // of the other.
    if (focused < 0 || focused >= m_linkObjects.size() || !QAccessible::isActive())
        return;
    // Readers hear the link the keys reached ("SVGO, link"), not the paragraph's name again.
    QAccessibleEvent event(m_linkObjects.at(focused), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void MarkdownLabel::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    announceFocusedLink();
}

bool MarkdownLabel::focusNextPrevChild(bool next)
{
    const bool moved = QLabel::focusNextPrevChild(next);
    // The base call returns true both when the focus moves to another link in the label and when
    // it goes to another widget; only in the first case does the label still have the focus.
    if (hasFocus())
        announceFocusedLink();
    return moved;
}

void MarkdownLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh(false);
}

void MarkdownLabel::openLink(int index) const
{
    if (index >= 0 && index < m_links.size())
        UrlOpener::current().open(m_links.at(index).url);
}

QRect MarkdownLabel::linkRect(int index) const
{
    if (index < 0 || index >= m_links.size())
        return {};
    // Lays the text out as the label does, at the label's width, and takes the lines the link
    // covers.
    QTextDocument document;
    document.setDefaultFont(font());
    // The default document margin would shift the lines; the label's own margin is taken off in
    // area instead.
    document.setDocumentMargin(0);
    document.setMarkdown(m_markdown);
    const QRect area =
        contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    document.setTextWidth(area.width());
    const Link &link = m_links.at(index);
    QRectF bounds;
    // Takes one line of text per pass. With a block at 0, a link at 10 of length 20 and a first
    // line of 18 characters, the first pass covers 10 to 18, and the second goes from 18 to 30 and
    // ends the loop.
    for (int position = link.start; position < link.start + link.length;) {
        const QTextBlock block = document.findBlock(position);
        if (!block.isValid() || !block.layout())
            break;
        const QTextLayout *layout = block.layout();
        const QPointF origin = document.documentLayout()->blockBoundingRect(block).topLeft();
        const int inBlock = position - block.position();
        const QTextLine line = layout->lineForTextPosition(inBlock);
        if (!line.isValid())
            break;
        const int lineEnd = line.textStart() + line.textLength();
        const int end = std::min(link.start + link.length - block.position(), lineEnd);
        const qreal x1 = line.cursorToX(inBlock);
        const qreal x2 = line.cursorToX(end);
        bounds |=
            QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()).translated(origin);
        // Steps on by at least one character, so a position at a block's end, where end equals
        // inBlock, moves to the next block instead of looping forever.
        position = block.position() + std::max(end, inBlock + 1);
    }
    // Rounded outwards to whole pixels, moved from document into label coordinates and cut to the
    // label's rectangle.
    return bounds.toAlignedRect().translated(area.topLeft()).intersected(rect());
}

} // namespace platform::ui

#include "MarkdownLabel.moc"
