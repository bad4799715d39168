#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QUrl>

namespace platform::ui {

/**
 * A paragraph written in Markdown, shown formatted with live links that open through
 * `UrlOpener::current()`.
 *
 * Links are drawn in the palette's link colour, moved where needed until they read at 4.5:1
 * against the window colour they stand on (a light or a dark theme, a tab's pane), and again
 * whenever the palette changes.
 *
 * Assistive technology finds the text as it is shown, not its Markdown source, and each link as a
 * link of its own (a child of the label) that opens when activated.
 */
class MarkdownLabel final : public QLabel
{
    Q_OBJECT
public:
    struct Link
    {
        /// The link's text as shown.
        QString text;
        QUrl url;
        /// Where the text stands in `plainText()`.
        int start = 0;
        int length = 0;
    };

    explicit MarkdownLabel(const QString &markdown = {}, QWidget *parent = nullptr);
    ~MarkdownLabel() override;

    void setMarkdown(const QString &markdown);
    QString markdown() const { return m_markdown; }

    /// The text as shown, without its Markdown marks.
    QString plainText() const { return m_plainText; }
    QList<Link> links() const { return m_links; }

    /// Opens the link at `index` (what clicking it does).
    void openLink(int index) const;
    /// Where the link at `index` stands in the label, or an empty rectangle.
    QRect linkRect(int index) const;
    /// The colour the links are drawn in.
    QColor linkColor() const { return m_linkColor; }
    /// The link the keyboard is on (Tab goes from link to link), or -1.
    int focusedLink() const;

protected:
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    /// Shows the text again when the links' colour changed (or `always`).
    void refresh(bool always);
    /// Tells assistive technology which link the keyboard reached.
    void announceFocusedLink();
    QString m_markdown;
    QString m_plainText;
    QColor m_linkColor;
    QList<Link> m_links;
    QList<QObject *> m_linkObjects;
};

} // namespace platform::ui
