#pragma once

#include "platform/spelling/PersonalWordList.h"

#include "platform/textkit/TextRange.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcSpelling)

struct str_enchant_broker;
struct str_enchant_dict;

namespace spelling {

class SpellingPanel;

/**
 * The spell checker the editors share: the stand-in for the platform's shared spell checker,
 * over Enchant 2.
 *
 * A word is correct when the dictionary knows it, when the user learned it (our personal word
 * list, see `PersonalWordList`), or when it was ignored in the document asking. Without a
 * dictionary nothing is misspelled, and `unavailableReason()` says why, for the editor to show.
 *
 * Learned and ignored words match as spell checkers match them: as written, in capitals, and,
 * for a word learned in lower case, with a capital first letter.
 *
 * Main thread only. Create the first checker after `QStandardPaths::setTestModeEnabled(true)` in
 * tests: test mode also points Enchant at a configuration folder of the tests' own, so the
 * user's Enchant personal dictionary is neither read nor created.
 */
class SpellChecker : public QObject
{
    Q_OBJECT

public:
    static SpellChecker &shared();

    /// A checker of the automatic language with the default personal word list.
    explicit SpellChecker(QObject *parent = nullptr);
    ~SpellChecker() override;

    // Dictionary.
    /// The language asked for; empty means automatic: the system's language, else American
    /// English, else the first dictionary installed.
    QString requestedLanguage() const { return m_requestedLanguage; }
    /// Asks for a language's dictionary ("en_US", "de"). A language without a dictionary leaves
    /// the checker without one; it does not fall back to another language.
    void setLanguage(const QString &tag);
    /// The language of the dictionary in use; empty without one.
    QString language() const { return m_language; }
    bool hasDictionary() const { return m_dictionary != nullptr; }
    /// Why nothing is checked, in words for the user; empty when a dictionary is in use.
    QString unavailableReason() const { return m_unavailableReason; }
    /// The languages that have a dictionary installed, sorted.
    QStringList availableLanguages() const;

    // Checking.
    /// Whether the word is spelled correctly for the document (see the class comment).
    bool isCorrect(QStringView word, int documentTag = 0);
    /// The misspelled words of text[range), in order; the range is widened to whole words.
    QList<textkit::CharRange> misspelledWords(QStringView text, textkit::CharRange range,
                                              int documentTag = 0);
    /// The first misspelled word at or after @p from, wrapping around to the start once; none
    /// when the text has none.
    std::optional<textkit::CharRange> nextMisspelledWord(QStringView text, qsizetype from,
                                                         int documentTag = 0);
    /// The dictionary's suggestions, best first; empty without a dictionary.
    QStringList guesses(QStringView word);

    // Learned words.
    PersonalWordList &personalWordList() { return m_personalWords; }
    /// Uses another word list file (tests use a temporary one).
    void setPersonalWordListPath(const QString &path);
    /// Adds the word to the personal word list. It is correct from now on even when the list
    /// cannot be written, which this returns false for (with a logged warning).
    bool learnWord(const QString &word);
    bool unlearnWord(const QString &word);
    /// Whether the word is correct because the user learned it (the matching rules above).
    bool hasLearnedWord(QStringView word) const;

    // Ignored words, one set per document.
    int uniqueSpellDocumentTag();
    void closeSpellDocument(int tag);
    void ignoreWord(const QString &word, int documentTag);
    QStringList ignoredWords(int documentTag) const;
    void setIgnoredWords(const QStringList &words, int documentTag);

    // The automatic substitutions' system-wide settings, which a view takes when it first reads
    // its own. This system has no such settings of its own: they start off.
    static bool isAutomaticTextCompletionEnabled() { return s_automaticTextCompletion; }
    static void setAutomaticTextCompletionEnabled(bool on) { s_automaticTextCompletion = on; }
    static bool isAutomaticSpellingCorrectionEnabled() { return s_automaticSpellingCorrection; }
    static void setAutomaticSpellingCorrectionEnabled(bool on)
    {
        s_automaticSpellingCorrection = on;
    }
    static bool isAutomaticTextReplacementEnabled() { return s_automaticTextReplacement; }
    static void setAutomaticTextReplacementEnabled(bool on) { s_automaticTextReplacement = on; }
    static bool isAutomaticQuoteSubstitutionEnabled() { return s_automaticQuoteSubstitution; }
    static void setAutomaticQuoteSubstitutionEnabled(bool on) { s_automaticQuoteSubstitution = on; }

    // The spelling panel.
    /// The panel, made on first use.
    SpellingPanel *spellingPanel();
    bool isSpellingPanelVisible() const;
    /// Brings the panel up to date with the controller it serves (after a toggle, a learned
    /// word, a change of language).
    void updatePanels();

    /// How many words went to the dictionary (not answered from the cache) since the checker
    /// was made; for tests and the benchmark.
    qint64 dictionaryLookups() const { return m_dictionaryLookups; }

Q_SIGNALS:
    /// The dictionary changed, or the learned words did: every earlier answer may be stale.
    void wordsChanged();
    /// A word became correct in a document (learned: every document; ignored: one).
    void wordAccepted(const QString &word, int documentTag);
    void ignoredWordsChanged(int documentTag);
    void panelsNeedUpdate();

private:
    void openDictionary();
    void closeDictionary();
    bool isAcceptedBy(const QSet<QString> &words, QStringView word) const;
    bool dictionaryAccepts(QStringView word);

    str_enchant_broker *m_broker = nullptr;
    str_enchant_dict *m_dictionary = nullptr;
    QString m_requestedLanguage;
    QString m_language;
    QString m_unavailableReason;
    PersonalWordList m_personalWords;
    // Learned words that could not be stored: they count until the program ends.
    QSet<QString> m_sessionWords;
    QHash<int, QSet<QString>> m_ignored;
    int m_nextDocumentTag = 1;
    // Dictionary answers by word: markup repeats a handful of words thousands of times, and a
    // lookup costs microseconds.
    QHash<QString, bool> m_cache;
    qint64 m_dictionaryLookups = 0;
    QPointer<SpellingPanel> m_panel;

    static inline bool s_automaticTextCompletion = false;
    static inline bool s_automaticSpellingCorrection = false;
    static inline bool s_automaticTextReplacement = false;
    static inline bool s_automaticQuoteSubstitution = false;
};

} // namespace spelling
