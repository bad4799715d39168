#include "platform/updater/OutsideText.h"

#include <QList>

namespace updater {

namespace {

/// Embeddings, overrides and isolates: they would turn the rest of a sentence around.
bool reordersText(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

/// Where to cut near `index` without splitting a surrogate pair.
qsizetype cutAt(const QString &text, qsizetype index)
{
    if (index > 0 && index < text.size() && text.at(index).isLowSurrogate() &&
        text.at(index - 1).isHighSurrogate())
        return index - 1;
    return index;
}

} // namespace

QString outsideText(QStringView text, qsizetype maximumLength)
{
    QString cleaned;
    cleaned.reserve(text.size());
    bool pendingSpace = false;
    for (const char32_t c : text.toUcs4()) {
        if (reordersText(c))
            continue;
        if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control) {
            pendingSpace = !cleaned.isEmpty();
            continue;
        }
        if (pendingSpace)
            cleaned += u' ';
        pendingSpace = false;
        cleaned += QStringView(QChar::fromUcs4(c));
    }
    if (cleaned.size() <= maximumLength || maximumLength < 3)
        return cleaned;

    const qsizetype kept = maximumLength - 1; // the ellipsis stands for the rest
    const qsizetype head = cutAt(cleaned, kept - kept / 2);
    const qsizetype tail = cutAt(cleaned, cleaned.size() - kept / 2);
    return cleaned.left(head) + u'\u2026' + cleaned.mid(tail);
}

} // namespace updater
