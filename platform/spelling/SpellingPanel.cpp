/*
 * Shows one misspelled word at a time and lets the user act on it. showWord() is the only place
 * that sets the word: it fetches the guesses from the checker and fills the correction, and
 * refresh() then derives the state text and the enabled buttons from the dictionary, the
 * controller and the word. Change, Ignore and Learn act on the current word first and then ask the
 * controller to check again, while Find Next only asks.
 */
#include "platform/spelling/SpellingPanel.h"

#include "platform/spelling/SpellChecker.h"
#include "platform/spelling/TextCheckingController.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>

namespace spelling {

SpellingPanel::SpellingPanel(SpellChecker &checker, QWidget *parent)
    : QWidget(parent, Qt::Tool), m_checker(checker)
{
    setWindowTitle(tr("Spelling"));
    setObjectName(QStringLiteral("SpellingPanel"));
    m_state = new QLabel(this);
    m_state->setWordWrap(true);
    m_correction = new QLineEdit(this);
    m_correction->setAccessibleName(tr("Correction"));
    m_guesses = new QListWidget(this);
    m_guesses->setAccessibleName(tr("Guesses"));
    m_change = new QPushButton(tr("Change"), this);
    m_findNext = new QPushButton(tr("Find Next"), this);
    m_ignore = new QPushButton(tr("Ignore"), this);
    m_learn = new QPushButton(tr("Learn"), this);
    m_change->setDefault(true);

    auto *layout = new QGridLayout(this);
    layout->addWidget(m_state, 0, 0, 1, 2);
    layout->addWidget(m_correction, 1, 0);
    layout->addWidget(m_change, 1, 1);
    layout->addWidget(m_guesses, 2, 0, 4, 1);
    layout->addWidget(m_findNext, 2, 1);
    layout->addWidget(m_ignore, 3, 1);
    layout->addWidget(m_learn, 4, 1);
    layout->setRowStretch(5, 1);

    connect(m_change, &QPushButton::clicked, this, &SpellingPanel::change);
    connect(m_findNext, &QPushButton::clicked, this, &SpellingPanel::findNext);
    connect(m_ignore, &QPushButton::clicked, this, &SpellingPanel::ignore);
    connect(m_learn, &QPushButton::clicked, this, &SpellingPanel::learn);
    connect(m_correction, &QLineEdit::returnPressed, this, &SpellingPanel::change);
    connect(m_guesses, &QListWidget::currentTextChanged, this, [this](const QString &guess) {
        // The text is empty when the list has no current item, as after clear(); a correction
        // already typed must survive that.
        if (!guess.isEmpty())
            m_correction->setText(guess);
    });
    connect(m_guesses, &QListWidget::itemActivated, this, [this] { change(); });
    connect(&m_checker, &SpellChecker::panelsNeedUpdate, this, &SpellingPanel::refresh);
    refresh();
}

void SpellingPanel::setController(TextCheckingController *controller)
{
    m_controller = controller;
    refresh();
}

void SpellingPanel::showWord(const QString &word)
{
    m_word = word;
    m_guesses->clear();
    if (!word.isEmpty())
        m_guesses->addItems(m_checker.guesses(word));
    // The checker returns its best guess first. Without guesses the word itself is put in the
    // field, ready to be edited by hand.
    m_correction->setText(m_guesses->count() > 0 ? m_guesses->item(0)->text() : word);
    refresh();
}

QStringList SpellingPanel::guesses() const
{
    QStringList out;
    for (int i = 0; i < m_guesses->count(); ++i)
        out << m_guesses->item(i)->text();
    return out;
}

QString SpellingPanel::correction() const
{
    return m_correction->text();
}

void SpellingPanel::setCorrection(const QString &text)
{
    m_correction->setText(text);
}

void SpellingPanel::refresh()
{
    // m_controller is a QPointer, so it turns null by itself when the controller is destroyed.
    const bool usable = m_checker.hasDictionary() && m_controller;
    if (!m_checker.hasDictionary()) {
        m_state->setText(m_checker.unavailableReason());
    } else if (m_word.isEmpty()) {
        m_state->setText(tr("No misspelled words found. Dictionary: %1")
                             .arg(QLocale(m_checker.language()).nativeLanguageName()));
    } else {
        m_state->setText(tr("Not in the dictionary: \u201c%1\u201d").arg(m_word));
    }
    // Find Next needs no word on show, so it depends on usable alone; the other controls act on
    // m_word.
    const bool hasWord = usable && !m_word.isEmpty();
    m_change->setEnabled(hasWord);
    m_ignore->setEnabled(hasWord);
    m_learn->setEnabled(hasWord);
    m_findNext->setEnabled(usable);
    m_correction->setEnabled(hasWord);
    m_guesses->setEnabled(hasWord);
}

void SpellingPanel::change()
{
    // Return in the correction field also ends up here. An empty correction is refused, so Change
    // cannot delete the word.
    if (!m_controller || m_word.isEmpty() || correction().isEmpty())
        return;
    m_controller->changeSpelling(correction());
    m_controller->checkSpelling();
}

void SpellingPanel::findNext()
{
    if (m_controller)
        m_controller->checkSpelling();
}

void SpellingPanel::ignore()
{
    if (!m_controller || m_word.isEmpty())
        return;
    // Ignoring holds for one document, and the panel knows no document tag, so this goes through
    // the controller; learning holds for every document and goes straight to the checker.
    m_controller->ignoreSpelling(m_word);
    m_controller->checkSpelling();
}

void SpellingPanel::learn()
{
    if (!m_controller || m_word.isEmpty())
        return;
    // The result can be dropped: a word that could not be written to the list still counts as
    // correct until the program ends.
    m_checker.learnWord(m_word);
    m_controller->checkSpelling();
}

} // namespace spelling
