#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace spelling {

/**
 * The words the user taught the spell checker, in a file of our own: one word a line, UTF-8 (the
 * format of Enchant's personal word lists). It is never the user's Enchant dictionary, which
 * other programs share.
 *
 * Every change reads the file first and changes only its own line, so words that another running
 * instance added meanwhile are kept, and lines this list cannot read (another encoding) are kept
 * byte for byte. A file that cannot be read is never overwritten.
 */
class PersonalWordList
{
public:
    /// Under the XDG data location (`QStandardPaths::GenericDataLocation`), so test mode keeps
    /// tests away from the user's list.
    static QString defaultPath();

    explicit PersonalWordList(const QString &path = defaultPath());

    QString path() const { return m_path; }
    /// Switches to another file and reads it.
    void setPath(const QString &path);

    /// Reads the file again; false (and the words kept as they were) when it cannot be read. A
    /// missing file is an empty list.
    bool reload(QString *error = nullptr);

    bool contains(const QString &word) const { return m_words.contains(word); }
    const QSet<QString> &words() const { return m_words; }

    /// Adds the word to the file. False with a reason when the word cannot be a line of the list
    /// or the file cannot be read or written; the file is then left as it was.
    bool add(const QString &word, QString *error = nullptr);
    /// Removes every line that is the word; the rest of the file stays byte for byte.
    bool remove(const QString &word, QString *error = nullptr);

private:
    std::optional<QByteArray> read(QString *error) const;
    bool write(const QByteArray &content, QString *error) const;
    void adopt(const QByteArray &content);

    QString m_path;
    QSet<QString> m_words;
};

} // namespace spelling
