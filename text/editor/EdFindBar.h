#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;

namespace editor {

class EdTextFinder;

/**
 * The find bar above the text: a search field with the match count and the way to the previous
 * and next match, the search options, and a replace row that shows on demand.
 *
 * Typing searches as you type from where the search began; Return finds the next match,
 * Shift+Return the previous one, Escape closes the bar and gives the text its focus back.
 * Return in the replace field replaces the match and finds the next.
 */
class EdFindBar : public QWidget
{
    Q_OBJECT
public:
    EdFindBar(EdTextFinder *finder, QWidget *parent);

    bool isReplaceShown() const { return m_replaceShown; }
    void setReplaceShown(bool shown);
    void focusSearchField();

    QLineEdit *searchField() const { return m_searchField; }
    QLineEdit *replaceField() const { return m_replaceField; }
    QLabel *statusLabel() const { return m_status; }
    QToolButton *caseSensitiveButton() const { return m_caseButton; }
    QToolButton *wholeWordsButton() const { return m_wordsButton; }
    QToolButton *regularExpressionButton() const { return m_regexButton; }
    QToolButton *inSelectionButton() const { return m_selectionButton; }
    QPushButton *replaceButton() const { return m_replaceButton; }
    QPushButton *replaceAllButton() const { return m_replaceAllButton; }

Q_SIGNALS:
    /// The bar's height changed (the replace row came or went).
    void heightChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void optionsChanged();
    void refresh();

    QPointer<EdTextFinder> m_finder;
    QLineEdit *m_searchField = nullptr;
    QLineEdit *m_replaceField = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QToolButton *m_caseButton = nullptr;
    QToolButton *m_wordsButton = nullptr;
    QToolButton *m_regexButton = nullptr;
    QToolButton *m_selectionButton = nullptr;
    QToolButton *m_doneButton = nullptr;
    QPushButton *m_replaceButton = nullptr;
    QPushButton *m_replaceAllButton = nullptr;
    QWidget *m_replaceRow = nullptr;
    bool m_replaceShown = false;
};

} // namespace editor
