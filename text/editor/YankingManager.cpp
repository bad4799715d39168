/*
 * Collects deleted text in a ring of strings whose size is fixed at construction. A kill joins the
 * current slot when its action equals the remembered one, and otherwise moves to the next slot and
 * clears it. Appending or prepending by direction keeps the joined pieces in document order.
 */
#include "text/editor/YankingManager.h"

#include "platform/foundation/UserDefaults.h"

#include <algorithm>

namespace editor {

namespace {

bool appends(YankingManager::DeleteAction action)
{
    using A = YankingManager::DeleteAction;
    return action == A::DeleteToMark || action == A::DeleteWordForward ||
           action == A::DeleteToEndOfLine || action == A::DeleteToEndOfParagraph;
}

bool prepends(YankingManager::DeleteAction action)
{
    using A = YankingManager::DeleteAction;
    return action == A::DeleteWordBackward || action == A::DeleteToBeginningOfLine ||
           action == A::DeleteToBeginningOfParagraph;
}

} // namespace

qint64 YankingManager::storedRingSize()
{
    const platform::PlistValue value = platform::UserDefaults::standard()->object(ringSizeKey());
    if (const std::optional<qint64> size = value.asInt())
        return *size;
    return 0;
}

YankingManager::YankingManager(qint64 storedRingSize)
{
    // A ring larger than this is no use to anyone and would only cost memory.
    const qint64 size = std::clamp<qint64>(storedRingSize, 1, 4096);
    // At least one slot must exist, since currentKill() indexes the ring without a check.
    for (qint64 i = 0; i < size; ++i)
        m_buffer.append(QString());
}

void YankingManager::kill(DeleteAction action, const QString &text)
{
    if (!m_lastDeleteAction || *m_lastDeleteAction != action) {
        m_lastDeleteAction = action;
        // With three slots the index runs 0, 1, 2, 0, so a new ring's first kill lands in slot 1;
        // with one slot it stays 0.
        m_index = m_index >= m_buffer.size() - 1 ? 0 : m_index + 1;
        m_buffer[m_index].clear();
    }
    QString &slot = m_buffer[m_index];
    if (appends(action))
        slot.append(text);
    else if (prepends(action))
        slot.prepend(text);
    else
        slot = text;
}

} // namespace editor
