#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace editor {

/// The kill ring: text removed by the line, word and paragraph deletions, for `yank:`.
///
/// Kills of the same kind accumulate in one slot until something resets `lastDeleteAction`:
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
        yanking = false;
        lastDeleteAction.reset();
    }

    int index = 0;
    const QStringList &buffer() const { return m_buffer; }
    bool yanking = false;
    std::optional<DeleteAction> lastDeleteAction;

private:
    QStringList m_buffer;
};

} // namespace editor
