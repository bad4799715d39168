#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace editor {

/// The kill ring: text removed by the line, word and paragraph deletions, for `yank:`.
///
/// Kills of the same kind accumulate in one slot until something resets `lastDeleteAction()`:
/// forward kills append, backward kills prepend, `Delete` replaces.
class YankingManager
{
public:
    enum class DeleteAction
    {
        Delete,
        DeleteToMark,
        DeleteWordForward,
        DeleteWordBackward,
        DeleteToBeginningOfLine,
        DeleteToEndOfLine,
        DeleteToBeginningOfParagraph,
        DeleteToEndOfParagraph,
    };

    /// The user-defaults key that holds the ring size.
    static QString ringSizeKey() { return QStringLiteral("NSTextKillRingSize"); }

    /// The ring size stored in the standard user defaults (0 when absent or not a number).
    static qint64 storedRingSize();

    /// A ring of @p storedRingSize slots; absent (0) or negative sizes give one slot.
    explicit YankingManager(qint64 storedRingSize = 0);

    void kill(DeleteAction action, const QString &text);

    /// What every change of the text does to the ring.
    void resetAfterTextChange()
    {
        m_yanking = false;
        m_lastDeleteAction.reset();
    }
    /// What every change of the selection does: the next kill starts a slot of its own.
    void resetLastDeleteAction() { m_lastDeleteAction.reset(); }

    /// The slot that holds the current kill.
    int index() const noexcept { return m_index; }
    /// The current kill: the text `yank` inserts.
    const QString &currentKill() const { return m_buffer[m_index]; }
    const QStringList &buffer() const { return m_buffer; }
    /// Set by `yank`; every change of the text clears it.
    bool isYanking() const noexcept { return m_yanking; }
    void setYanking(bool yanking) noexcept { m_yanking = yanking; }
    std::optional<DeleteAction> lastDeleteAction() const noexcept { return m_lastDeleteAction; }

private:
    int m_index = 0;
    QStringList m_buffer;
    bool m_yanking = false;
    std::optional<DeleteAction> m_lastDeleteAction;
};

} // namespace editor
