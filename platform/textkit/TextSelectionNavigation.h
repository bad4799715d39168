#pragma once

#include "platform/textkit/TextRange.h"
#include "platform/textkit/TextSelection.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace textkit {

class TextLayoutManager;
namespace detail {
class CharacterBoundaries;
}

/// One deletion: a range to remove, and what to put in its place when a character was
/// decomposed (empty otherwise).
struct TextDeletion
{
    TextRange range;
    QString replacement;
    bool operator==(const TextDeletion &) const = default;
};

/// Selection movement, deletion ranges, granularity and hit-testing (the stand-in for
/// NSTextSelectionNavigation).
///
/// Our rules:
/// - Characters are grapheme clusters; left and right follow the visual order of the line.
/// - Word forward moves to the end of the next word, word backward to the start of the previous
///   one; a word is a run of letters, digits, marks or connector punctuation ("_"), as the Unicode
///   word boundaries find it. Punctuation and blanks between words are skipped.
/// - Line is the visual line (one whole paragraph when lines do not wrap); up and down keep a
///   goal x in the selection's `anchorPositionOffset`.
/// - Paragraph forward goes to the end of the paragraph (of the next one when already there),
///   backward to its start (of the previous one when already there); confined movement stops at
///   the current paragraph's or line's boundary.
/// - Without extending, a non-empty selection first collapses: left/backward/up to its start,
///   right/forward/down to its end (the character destination stops there).
class TextSelectionNavigation
{
public:
    enum class Direction
    {
        Forward = 0,
        Backward = 1,
        Right = 2,
        Left = 3,
        Up = 4,
        Down = 5
    };
    enum class Destination
    {
        Character = 0,
        Word = 1,
        Line = 2,
        Sentence = 3,
        Paragraph = 4,
        Container = 5,
        Document = 6
    };
    enum class Modifier : unsigned
    {
        None = 0,
        Extend = 1,
        Visual = 2,
        Multiple = 4
    };
    Q_DECLARE_FLAGS(Modifiers, Modifier)
    enum class SubstringOption : unsigned
    {
        ByComposedCharacterSequences = 2,
        ByWords = 3,
        BySentences = 4,
        ByParagraphs = 1,
        ByLines = 0,
        Reverse = 0x100
    };

    explicit TextSelectionNavigation(TextLayoutManager &manager) : m_manager(manager) {}

    /// The selection after one movement; none when the selection has no range.
    std::optional<TextSelection> destinationSelection(const TextSelection &selection,
                                                      Direction direction, Destination destination,
                                                      bool extending, bool confined);
    /// The ranges a deletion in the direction removes. A non-empty selection deletes its ranges.
    QList<TextRange> deletionRanges(const TextSelection &selection, Direction direction,
                                    Destination destination, bool allowsDecomposition);
    /// As above, with the replacement a decomposing backward deletion puts in place of a
    /// precomposed character (for example "é" becomes "e").
    QList<TextDeletion> deletions(const TextSelection &selection, Direction direction,
                                  Destination destination, bool allowsDecomposition);

    /// The selection grown to the granularity around the selection's ranges.
    TextSelection textSelection(TextSelection::Granularity granularity,
                                const TextSelection &enclosing);
    /// The range of the granularity unit around location (character: the grapheme cluster;
    /// word: the word, or the run of blanks or the punctuation character there; line: the visual
    /// line; paragraph: the paragraph with its terminator; sentence: the sentence).
    std::optional<TextRange> textRange(TextSelection::Granularity granularity,
                                       TextLocation location);

    /// Selections for a click or drag at point (container coordinates): no anchors gives a
    /// caret; Extend extends the last anchor to the point, keeping its granularity; Multiple adds
    /// a caret to the anchors.
    QList<TextSelection> textSelectionsInteracting(QPointF point, TextLocation containerLocation,
                                                   const QList<TextSelection> &anchors,
                                                   Modifiers modifiers, bool selecting,
                                                   const QRectF &bounds);

    /// fn(substring, substringRange, enclosingRange) for each unit from location; returns whether
    /// to go on. Composed characters, words (word units only), sentences, paragraphs or lines.
    void enumerateSubstrings(TextLocation from, SubstringOption unit, bool reverse,
                             const std::function<bool(const QString &, TextRange, TextRange)> &fn);

    // Building blocks, exposed for tests and the editor.
    qsizetype nextCharacter(qsizetype offset) const;
    qsizetype previousCharacter(qsizetype offset) const;
    qsizetype nextWordEnd(qsizetype offset) const;
    qsizetype previousWordStart(qsizetype offset) const;
    /// Whether a caret may stand at the offset: not inside a grapheme cluster.
    bool isCharacterBoundary(qsizetype offset) const;

private:
    struct LineInfo;
    detail::CharacterBoundaries characters() const;
    TextRange wholeCharacters(const TextRange &range) const;
    std::optional<qsizetype> move(qsizetype from, const TextSelection &selection,
                                  Direction direction, Destination destination, bool confined,
                                  qreal *goalX, TextSelection::Affinity *affinity);
    qsizetype visualMove(qsizetype offset, bool right, bool *upstream) const;
    qsizetype verticalMove(qsizetype offset, bool down, qreal *goalX, bool upstream,
                           TextSelection::Affinity *affinity);
    qsizetype lineBoundary(qsizetype offset, bool end, bool upstream, bool visualRight,
                           bool useVisual);
    qsizetype sentenceBoundary(qsizetype offset, bool forward) const;
    qsizetype paragraphBoundary(qsizetype offset, bool forward, bool confined) const;
    TextRange wordRangeAt(qsizetype offset) const;

    TextLayoutManager &m_manager;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TextSelectionNavigation::Modifiers)

} // namespace textkit
