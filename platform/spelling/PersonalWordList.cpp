/*
 * Keeps a set of words in memory in step with a text file of one word a line. A change reads the
 * whole file, edits its bytes, writes them back and only then rebuilds the set from them, so a
 * failed read or write leaves both as they were. Lookups use the set alone and see what other
 * programs wrote only after the next reload or change.
 */
#include "platform/spelling/PersonalWordList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace spelling {

namespace {

// A line without its line break (LF or CR LF) and surrounding blanks.
QByteArray wordOfLine(QByteArray line)
{
    return line.trimmed();
}

} // namespace

QString PersonalWordList::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quorvane/spelling/personal-words.txt");
}

PersonalWordList::PersonalWordList(const QString &path) : m_path(path)
{
    reload();
}

void PersonalWordList::setPath(const QString &path)
{
    m_path = path;
    // Needed because reload() keeps the old words when it fails: the former file's words would
    // otherwise count for the new one.
    m_words.clear();
    reload();
}

std::optional<QByteArray> PersonalWordList::read(QString *error) const
{
    QFile file(m_path);
    // A missing file is empty content, so that add() can create it; nullopt means a file that
    // cannot be opened and makes add() and remove() stop before they write.
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

bool PersonalWordList::write(const QByteArray &content, QString *error) const
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot make the folder of %1").arg(m_path);
        return false;
    }
    // QSaveFile replaces the real file only in commit(), so a failure before that leaves the old
    // list whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void PersonalWordList::adopt(const QByteArray &content)
{
    m_words.clear();
    for (const QByteArray &line : content.split('\n')) {
        const QByteArray word = wordOfLine(line);
        if (!word.isEmpty())
            m_words.insert(QString::fromUtf8(word));
    }
}

bool PersonalWordList::reload(QString *error)
{
    const std::optional<QByteArray> content = read(error);
    if (!content)
        return false;
    adopt(*content);
    return true;
}

bool PersonalWordList::add(const QString &word, QString *error)
{
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('\n')) ||
        trimmed.contains(QLatin1Char('\r'))) {
        if (error)
            *error = QStringLiteral("not a word: \"%1\"").arg(word);
        return false;
    }
    std::optional<QByteArray> content = read(error);
    if (!content)
        return false;
    const QByteArray line = trimmed.toUtf8();
    for (const QByteArray &existing : content->split('\n')) {
        if (wordOfLine(existing) == line) {
            adopt(*content);
            return true;
        }
    }
    // A last line without its break would swallow the new word: "foo" and "bar" would become
    // "foobar".
    if (!content->isEmpty() && !content->endsWith('\n'))
        content->append('\n');
    content->append(line);
    content->append('\n');
    if (!write(*content, error))
        return false;
    adopt(*content);
    return true;
}

bool PersonalWordList::remove(const QString &word, QString *error)
{
    std::optional<QByteArray> content = read(error);
    if (!content)
        return false;
    const QByteArray line = word.trimmed().toUtf8();
    QList<QByteArray> kept;
    bool removed = false;
    // Splitting and joining at the same byte are inverse, so the kept lines, with any CR and
    // blanks, come back unchanged: "a\nb\n" gives "a", "b" and "", and without "b" joins to "a\n".
    const QList<QByteArray> lines = content->split('\n');
    for (const QByteArray &existing : lines) {
        if (wordOfLine(existing) == line)
            removed = true;
        else
            kept.append(existing);
    }
    if (removed) {
        const QByteArray joined = kept.join('\n');
        if (!write(joined, error))
            return false;
        adopt(joined);
    } else {
        adopt(*content);
    }
    return true;
}

} // namespace spelling
