#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace spelling {

class SpellChecker;
class TextCheckingController;

/**
 * The spelling panel: a tool window that walks through the misspelled words of one text. It
 * shows the word found, the dictionary's guesses and an editable correction, with "Change",
 * "Find Next", "Ignore" and "Learn". Without a dictionary it says why nothing is checked.
 *
 * One panel serves every text: the controller that opened it last is the one it works on.
 */
class SpellingPanel : public QWidget
{
    Q_OBJECT

public:
    explicit SpellingPanel(SpellChecker &checker, QWidget *parent = nullptr);

    TextCheckingController *controller() const { return m_controller; }
    void setController(TextCheckingController *controller);

    /// Shows a misspelled word and its guesses; an empty word means none was found.
    void showWord(const QString &word);
    QString word() const { return m_word; }
    QStringList guesses() const;
    /// The text that "Change" puts in place of the word.
    QString correction() const;
    void setCorrection(const QString &text);

    void change();
    void findNext();
    void ignore();
    void learn();

private:
    void refresh();

    SpellChecker &m_checker;
    QPointer<TextCheckingController> m_controller;
    QString m_word;
    QLabel *m_state = nullptr;
    QLineEdit *m_correction = nullptr;
    QListWidget *m_guesses = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_findNext = nullptr;
    QPushButton *m_ignore = nullptr;
    QPushButton *m_learn = nullptr;
};

} // namespace spelling
