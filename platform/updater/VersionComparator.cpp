#include "platform/updater/VersionComparator.h"

#include <QList>

namespace updater {

namespace {

struct Token
{
    enum class Kind
    {
        Number,
        Word
    };
    Kind kind;
    QStringView text; ///< a number has no leading zeros, so "0" and "00" both become ""
};

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QList<Token> tokenize(QStringView version)
{
    QList<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = version.size();
    while (i < n) {
        const QChar c = version[i];
        if (isAsciiDigit(c)) {
            qsizetype start = i;
            while (i < n && isAsciiDigit(version[i]))
                ++i;
            qsizetype first = start;
            while (first < i && version[first] == u'0')
                ++first;
            tokens.append({Token::Kind::Number, version.sliced(first, i - first)});
        } else if (c.isLetter() || c.isNumber()) {
            // Non-ASCII digits are read as letters: they never take part in numeric comparison.
            qsizetype start = i;
            while (i < n && !isAsciiDigit(version[i]) &&
                   (version[i].isLetter() || version[i].isNumber()))
                ++i;
            tokens.append({Token::Kind::Word, version.sliced(start, i - start)});
        } else {
            ++i;
        }
    }
    return tokens;
}

int sign(qsizetype value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int compareNumbers(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return sign(a.size() - b.size());
    return sign(a.compare(b));
}

/// A version that has ended compares with the other's next token as a zero number would.
int compareWithEnd(const Token &token)
{
    if (token.kind == Token::Kind::Word)
        return -1; // a pre-release word sorts below the plain release
    return token.text.isEmpty() ? 0 : 1;
}

} // namespace

int compareVersions(QStringView a, QStringView b)
{
    const QList<Token> left = tokenize(a);
    const QList<Token> right = tokenize(b);
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        int order = 0;
        if (i >= left.size()) {
            order = -compareWithEnd(right[i]);
        } else if (i >= right.size()) {
            order = compareWithEnd(left[i]);
        } else {
            const Token &l = left[i];
            const Token &r = right[i];
            if (l.kind != r.kind)
                order = l.kind == Token::Kind::Number ? 1 : -1;
            else if (l.kind == Token::Kind::Number)
                order = compareNumbers(l.text, r.text);
            else
                order = sign(l.text.compare(r.text, Qt::CaseInsensitive));
        }
        if (order != 0)
            return order;
    }
    return 0;
}

} // namespace updater
