/*
 * Judges words with an Enchant dictionary, the user's learned words and the words ignored in
 * single documents. Checks of a text cut it into words and ask isCorrect() about each, which tries
 * the ignored and learned words before the dictionary, whose answers are cached until another one
 * is opened. With no dictionary open every word counts as correct, and a stored reason says why
 * nothing is checked. Changes to the language or the words are announced by signals.
 */
#include "platform/spelling/SpellChecker.h"

#include "platform/spelling/SpellingPanel.h"
#include "platform/spelling/SpellingWords.h"
#include "platform/spelling/TextCheckingController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

#include <enchant.h>

Q_LOGGING_CATEGORY(lcSpelling, "com.talvenor.Quorvane.Spelling", QtInfoMsg)

namespace spelling {

using textkit::CharRange;

namespace {

// Enchant's tags use an underscore; a locale's name may carry an encoding or a modifier.
QString normalizedTag(const QString &tag)
{
    // Cuts at the first dot or at sign, so "de-DE.UTF-8@euro" becomes "de_DE".
    QString t = tag;
    t.replace(QLatin1Char('-'), QLatin1Char('_'));
    const qsizetype cut = t.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0)
        t.truncate(cut);
    return t;
}

// Tests must not read or create the user's Enchant personal dictionary, which Enchant opens
// beside every dictionary it hands out, in the user's configuration folder (XDG_CONFIG_HOME, read
// once by GLib): in test mode that folder is the tests' own, as Qt's test mode has it.
void redirectEnchantInTestMode()
{
    static bool done = false;
    // The flag is set only in test mode, so a checker made before test mode is turned on does not
    // use up the one redirection.
    if (done || !QStandardPaths::isTestModeEnabled())
        return;
    done = true;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(folder);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
}

QString wordForLookup(QStringView word)
{
    // Both forms of the apostrophe end up as one word, and so share one cache entry in
    // dictionaryAccepts().
    QString w = word.toString();
    // Dictionaries spell the apostrophe in ASCII.
    w.replace(QChar(0x2019), QLatin1Char('\''));
    return w;
}

} // namespace

SpellChecker &SpellChecker::shared()
{
    // Made once, even when several threads ask at the same time, and never deleted, so its
    // destructor does not run during the teardown of statics, when the application object may be
    // gone.
    static SpellChecker *checker = [] {
        auto *c = new SpellChecker;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // The first caller may be on another thread. An object can only be moved away from the
            // thread it lives in, which holds here because it was just made on this one.
            if (c->thread() != app->thread())
                c->moveToThread(app->thread());
        }
        return c;
    }();
    return *checker;
}

SpellChecker::SpellChecker(QObject *parent) : QObject(parent)
{
    // Must come before the broker starts, since the environment variable has to be set before the
    // configuration folder is first looked up.
    redirectEnchantInTestMode();
    m_broker = enchant_broker_init();
    openDictionary();
}

SpellChecker::~SpellChecker()
{
    // The panel goes first because it was built on a reference to this checker; the dictionary
    // must be given back before the broker that owns it is freed.
    delete m_panel.data();
    closeDictionary();
    if (m_broker)
        enchant_broker_free(m_broker);
}

void SpellChecker::closeDictionary()
{
    if (m_dictionary && m_broker)
        enchant_broker_free_dict(m_broker, m_dictionary);
    m_dictionary = nullptr;
}

// Ends in one of two states: a dictionary with its language and no reason, or no dictionary, no
// language and a reason. The old dictionary is closed first and does not come back when the new
// language is not found. The cache goes with it, since its answers were that dictionary's.
void SpellChecker::openDictionary()
{
    closeDictionary();
    m_cache.clear();
    m_language.clear();
    m_unavailableReason.clear();
    if (!m_broker) {
        m_unavailableReason = tr("Spelling is not checked: the spell checker could not start.");
        return;
    }
    QStringList candidates;
    if (!m_requestedLanguage.isEmpty()) {
        // A language that was asked for is the only candidate: text is not silently checked in
        // another one.
        candidates << normalizedTag(m_requestedLanguage);
    } else {
        const QString system = normalizedTag(QLocale::system().name());
        // From the exact locale to whatever there is: for "de_AT" this tries "de_AT", "de",
        // "en_US" and then the first installed tag in sorted order.
        candidates << system << system.section(QLatin1Char('_'), 0, 0) << QStringLiteral("en_US");
        const QStringList installed = availableLanguages();
        if (!installed.isEmpty())
            candidates << installed.first();
    }
    for (const QString &tag : std::as_const(candidates)) {
        // These are the names of the locale without a language, for which no dictionary is sought.
        if (tag.isEmpty() || tag == QStringLiteral("C") || tag == QStringLiteral("POSIX"))
            continue;
        const QByteArray utf8 = tag.toUtf8();
        if (!enchant_broker_dict_exists(m_broker, utf8.constData()))
            continue;
        // A dictionary that exists may still fail to open; the next candidate is then tried.
        if (EnchantDict *dict = enchant_broker_request_dict(m_broker, utf8.constData())) {
            m_dictionary = dict;
            m_language = tag;
            return;
        }
    }
    if (!m_requestedLanguage.isEmpty())
        m_unavailableReason =
            tr("Spelling is not checked: no dictionary for \u201c%1\u201d is installed.")
                .arg(m_requestedLanguage);
    else
        m_unavailableReason = tr("Spelling is not checked: no spelling dictionary is installed.");
    qCWarning(lcSpelling, "%s", qPrintable(m_unavailableReason));
}

void SpellChecker::setLanguage(const QString &tag)
{
    // An empty tag returns to the choice by the system's locale.
    m_requestedLanguage = tag;
    openDictionary();
    Q_EMIT wordsChanged();
    updatePanels();
}

QStringList SpellChecker::availableLanguages() const
{
    QStringList tags;
    if (!m_broker)
        return tags;
    // Enchant runs the callback for each dictionary before this call returns, so handing it a
    // pointer to the local list is sound. The callback is a C function pointer and the lambda
    // therefore captures nothing. Several providers may offer the same tag, which is listed once.
    enchant_broker_list_dicts(
        m_broker,
        [](const char *const tag, const char *const, const char *const, const char *const,
           void *data) {
            auto *list = static_cast<QStringList *>(data);
            const QString t = QString::fromUtf8(tag);
            if (!list->contains(t))
                list->append(t);
        },
        &tags);
    tags.sort();
    return tags;
}

// ---- Checking ----------------------------------------------------------------------------------

bool SpellChecker::isAcceptedBy(const QSet<QString> &words, QStringView word) const
{
    if (words.isEmpty())
        return false;
    const QString w = word.toString();
    if (words.contains(w))
        return true;
    // "Quorvane" learned: "QUORVANE" is correct too; "quorvane" learned: "Quorvane" as well.
    const QString lower = w.toLower();
    // A word in capitals may stand for a learned word of any casing, which a lookup in the set
    // cannot find, so the words are compared one by one, the cheap length test first. A single
    // capital letter goes to the rule below: "A" is accepted when "a" is known.
    if (w.size() > 1 && w == w.toUpper()) {
        for (const QString &known : words) {
            if (known.size() == w.size() && known.toUpper() == w)
                return true;
        }
        return false;
    }
    // Capitals may be added but not dropped: a learned "quorvane" covers "Quorvane", while a
    // learned "Quorvane" does not cover "quorvane".
    if (!w.isEmpty() && w.at(0).isUpper() && w.mid(1) == lower.mid(1))
        return words.contains(lower);
    return false;
}

bool SpellChecker::hasLearnedWord(QStringView word) const
{
    // The session words are those that learnWord() could not store in the file.
    return isAcceptedBy(m_personalWords.words(), word) || isAcceptedBy(m_sessionWords, word);
}

bool SpellChecker::dictionaryAccepts(QStringView word)
{
    if (!m_dictionary)
        return true;
    const QString key = wordForLookup(word);
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return it.value();
    const QByteArray utf8 = key.toUtf8();
    // Counts questions put to the dictionary itself; answers from the cache return above.
    ++m_dictionaryLookups;
    // A negative answer is an error of the dictionary's, which marks nothing.
    const bool correct = enchant_dict_check(m_dictionary, utf8.constData(), utf8.size()) <= 0;
    // Bounds the memory by dropping the whole cache, which costs no more than asking the
    // dictionary again.
    if (m_cache.size() > 200000)
        m_cache.clear();
    m_cache.insert(key, correct);
    return correct;
}

bool SpellChecker::isCorrect(QStringView word, int documentTag)
{
    if (word.isEmpty() || !m_dictionary)
        return true;
    // Tag 0 means no document, so only learned words and the dictionary count. constFind() adds no
    // entry for a tag that ignores nothing.
    if (documentTag != 0) {
        if (const auto it = m_ignored.constFind(documentTag);
            it != m_ignored.constEnd() && isAcceptedBy(it.value(), word))
            return true;
    }
    if (hasLearnedWord(word))
        return true;
    return dictionaryAccepts(word);
}

QList<CharRange> SpellChecker::misspelledWords(QStringView text, CharRange range, int documentTag)
{
    QList<CharRange> out;
    if (!m_dictionary)
        return out;
    // The words' positions count from the start of the whole text, not of the range, and are
    // returned like that.
    forEachCheckableWord(text, wordAlignedRange(text, range), [&](CharRange word) {
        if (!isCorrect(text.mid(word.location, word.length), documentTag))
            out.append(word);
        return true;
    });
    return out;
}

std::optional<CharRange> SpellChecker::nextMisspelledWord(QStringView text, qsizetype from,
                                                          int documentTag)
{
    if (!m_dictionary || text.isEmpty())
        return std::nullopt;
    // A position before the start or past the end of the text is allowed and moved to the nearer
    // end.
    from = std::clamp<qsizetype>(from, 0, text.size());
    std::optional<CharRange> found;
    auto scan = [&](qsizetype start, qsizetype end) {
        // Word by word; a word that holds `from` counts from its start, so the word after the
        // selection is found even when the selection ends inside it.
        const CharRange range = wordAlignedRange(text, CharRange{start, end - start});
        forEachCheckableWord(text, range, [&](CharRange word) {
            // Aligning to words can bring in one that ends at or before `from`; the first scan
            // passes over it. The scan from 0 has a start other than `from`, so it does judge such
            // a word. In "teh cat" with `from` at 3, "teh" is therefore found only after wrapping
            // around.
            if (word.end() <= from && start == from)
                return true;
            if (!isCorrect(text.mid(word.location, word.length), documentTag)) {
                found = word;
                return false;
            }
            return true;
        });
    };
    // Searches to the end of the text first, then wraps around to the part before `from`, so a
    // sole misspelled word behind the selection is still found.
    scan(from, text.size());
    if (!found && from > 0)
        scan(0, from);
    return found;
}

QStringList SpellChecker::guesses(QStringView word)
{
    QStringList out;
    if (!m_dictionary || word.isEmpty())
        return out;
    const QByteArray utf8 = wordForLookup(word).toUtf8();
    size_t count = 0;
    char **list = enchant_dict_suggest(m_dictionary, utf8.constData(), utf8.size(), &count);
    if (!list)
        return out;
    for (size_t i = 0; i < count; ++i)
        out.append(QString::fromUtf8(list[i]));
    // The list is the dictionary's to free; fromUtf8() has copied its strings by now.
    enchant_dict_free_string_list(m_dictionary, list);
    return out;
}

// ---- Learned and ignored words -----------------------------------------------------------------

void SpellChecker::setPersonalWordListPath(const QString &path)
{
    m_personalWords.setPath(path);
    Q_EMIT wordsChanged();
}

bool SpellChecker::learnWord(const QString &word)
{
    QString error;
    const bool stored = m_personalWords.add(word, &error);
    if (!stored) {
        qCWarning(lcSpelling, "Could not store the learned word in %s: %s",
                  qPrintable(QDir::toNativeSeparators(m_personalWords.path())), qPrintable(error));
        // The word still counts for this session: the user said it is right.
        m_sessionWords.insert(word.trimmed());
    }
    // Tag 0 because a learned word counts in every document, unlike an ignored one. The signal
    // goes out even when storing failed, as the word is then accepted for the session.
    Q_EMIT wordAccepted(word.trimmed(), 0);
    updatePanels();
    return stored;
}

bool SpellChecker::unlearnWord(const QString &word)
{
    QString error;
    // If this fails, the word stays in the personal list and goes on counting as correct.
    const bool stored = m_personalWords.remove(word, &error);
    if (!stored)
        qCWarning(lcSpelling, "Could not remove the word from %s: %s",
                  qPrintable(QDir::toNativeSeparators(m_personalWords.path())), qPrintable(error));
    m_sessionWords.remove(word.trimmed());
    // Not wordAccepted(): text that was right until now may have become wrong.
    Q_EMIT wordsChanged();
    updatePanels();
    return stored;
}

int SpellChecker::uniqueSpellDocumentTag()
{
    // Closing a document does not give its tag back, so a new document cannot take over an old
    // one's ignored words.
    return m_nextDocumentTag++;
}

void SpellChecker::closeSpellDocument(int tag)
{
    if (tag != 0)
        m_ignored.remove(tag);
}

void SpellChecker::ignoreWord(const QString &word, int documentTag)
{
    const QString w = word.trimmed();
    if (w.isEmpty() || documentTag == 0)
        return;
    // Held in memory under the tag until closeSpellDocument(); nothing is written to the personal
    // list.
    m_ignored[documentTag].insert(w);
    Q_EMIT wordAccepted(w, documentTag);
}

QStringList SpellChecker::ignoredWords(int documentTag) const
{
    QStringList words = m_ignored.value(documentTag).values();
    // A QSet has no fixed order; sorting gives the same list for the same words.
    words.sort();
    return words;
}

void SpellChecker::setIgnoredWords(const QStringList &words, int documentTag)
{
    if (documentTag == 0)
        return;
    // Replaces the whole set, so words may also stop being ignored, which is why the signal
    // differs from ignoreWord()'s.
    m_ignored[documentTag] = QSet<QString>(words.cbegin(), words.cend());
    Q_EMIT ignoredWordsChanged(documentTag);
}

// ---- Panels ------------------------------------------------------------------------------------

SpellingPanel *SpellChecker::spellingPanel()
{
    // The panel is built when first asked for, so a program that never shows it pays nothing.
    if (!m_panel)
        m_panel = new SpellingPanel(*this);
    return m_panel;
}

bool SpellChecker::isSpellingPanelVisible() const
{
    // Asking for the visibility does not create the panel.
    return m_panel && m_panel->isVisible();
}

void SpellChecker::updatePanels()
{
    Q_EMIT panelsNeedUpdate();
}

} // namespace spelling
