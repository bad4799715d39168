#pragma once

// Internal to the TextKit stand-in: the layout of one paragraph, cut into blocks.

#include "platform/textkit/FenwickTree.h"
#include "platform/textkit/TextLayoutFragment.h"

#include <QTextLayout>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace textkit {
class TextLayoutManager;
}

namespace textkit::detail {

/// Layout settings shared by every paragraph of a layout manager, refreshed when the container
/// or the default font changes.
struct LayoutConfig
{
    int generation = 0;
    bool wraps = false;
    double containerWidth = 0.0;
    double lineWidth = 0.0; ///< container width less padding at both ends
    double padding = 0.0;
    double lineAdvance = 0.0; ///< the height of a laid-out line of the default font
    double averageAdvance = 0.0;
    QFont font;
};

/// What estimates of text not laid out yet are made of, measured from a layout in the font.
struct FontEstimates
{
    double lineHeight = 0.0;     ///< the height of a laid-out line (leading included)
    double averageAdvance = 0.0; ///< a character's width; exact for a fixed-pitch font
};
FontEstimates measureFont(const QFont &font);

class CharacterBoundaries;

/// The caret position of a laid-out line nearest to x (in layout coordinates), relative to the
/// layout's text, which starts at `start` in the text `characters` decide over. Qt's own answer
/// may fall between the glyphs of one character (a ZWJ sequence drawn as several glyphs, a mark
/// drawn apart from its base), or between the halves of a flag that its cursor positions part
/// after an emoji; it is moved to the nearer end of that character (see `CharacterBoundaries`).
int cursorAtX(const QTextLine &line, double x, const CharacterBoundaries &characters,
              qsizetype start);

/// One independent piece of a paragraph with its own QTextLayout once laid out exactly.
struct LayoutBlock
{
    qsizetype start = 0; ///< relative to the paragraph
    qsizetype length = 0;
    bool exact = false;
    /// Not laid out any more, but extent and height are still those its layout had: the layout
    /// was let go to save memory, and laying it out again gives the same.
    bool measured = false;
    bool span = false;   ///< a long stretch not cut yet (estimated; cut when a piece is needed)
    quint64 lastUse = 0; ///< the layout manager's clock when last laid out, drawn or measured
    double extent = 0.0; ///< height when lines wrap, width when they do not
    double height = 0.0; ///< the block's height (exact or estimated)
    std::unique_ptr<QTextLayout> layout;
    std::vector<double> lineTops;    ///< per line, the top of its box in block coordinates
    std::vector<double> lineHeights; ///< per line, the height of its box
};

using BlockPtr = std::shared_ptr<LayoutBlock>;

class ParagraphLayout : public std::enable_shared_from_this<ParagraphLayout>
{
public:
    ParagraphLayout(TextLayoutManager &manager, qsizetype index);

    TextLayoutManager &manager() const noexcept { return m_manager; }
    qsizetype index() const noexcept { return m_index; }
    void setIndex(qsizetype index) noexcept { m_index = index; }
    /// Start, length (terminator included) and content length, in document units.
    qsizetype start() const noexcept { return m_start; }
    qsizetype length() const noexcept { return m_length; }
    qsizetype contentLength() const noexcept { return m_contentLength; }
    void shift(qsizetype delta, qsizetype indexDelta) noexcept
    {
        m_start += delta;
        m_index += indexDelta;
    }

    /// Re-reads the paragraph's extent from the storage and re-cuts the touched blocks. Edit
    /// coordinates are relative to the paragraph start.
    void edit(qsizetype at, qsizetype removed, qsizetype inserted);
    /// Marks the blocks meeting [from, to) (relative) for layout again.
    void invalidate(qsizetype from, qsizetype to);
    void invalidateAll();
    void setLast(bool last);

    double height();
    double width();
    bool allExact();
    bool hasExtraLine() const noexcept { return m_last && m_length > m_contentLength; }

    void ensureRect(const QRectF &rect);
    void ensureChars(qsizetype from, qsizetype to);
    void ensureAll();

    qsizetype blockCount() const noexcept { return qsizetype(m_blocks.size()); }
    const LayoutBlock &block(qsizetype b) const { return *m_blocks[size_t(b)]; }
    qsizetype blockAt(qsizetype index) const;
    qsizetype exactBlockCount() const;
    /// Whether the size is exact everywhere: every block is laid out or measured.
    bool allMeasured() const;
    /// Lets go of the block's layout, keeping its size; false when the block is not one of this
    /// paragraph's laid-out blocks any more.
    bool release(const BlockPtr &block);
    /// Takes the size a paragraph of one block had when its layout was let go.
    void adoptMeasuredSize(double height, double width);
    /// The start (relative) of the block holding index: a known character boundary no further
    /// back than flags are paired by counting (see `CharacterBoundaries`). A long stretch not cut
    /// yet is cut there first if its start lies further back.
    qsizetype knownBoundaryBefore(qsizetype index);
    /// The top left of block b in fragment coordinates.
    QPointF blockOrigin(qsizetype b);

    QList<TextLineFragment> lines(qsizetype firstBlock, qsizetype lastBlock);
    QList<TextLineFragment> linesInRect(const QRectF &rect);
    QList<TextLineFragment> linesInChars(qsizetype from, qsizetype to);
    TextLineFragment lineAt(qsizetype index, bool upstream);
    TextLineFragment lineAtPoint(QPointF point);
    TextLineFragment extraLine();

    void draw(QPainter *painter, QPointF point, const QRectF &clip);

    /// Segments of [from, to) (relative), in fragment coordinates: fn(start, end, rect, baseline).
    /// Blocks not laid out give estimated rectangles unless `exact`.
    bool segments(qsizetype from, qsizetype to, bool extendSelection, bool exact,
                  const std::function<bool(qsizetype, qsizetype, QRectF, qreal)> &fn);
    /// The caret rectangle before index (relative), in fragment coordinates.
    QRectF caretRect(qsizetype index, bool upstream, qreal *baseline = nullptr);
    /// The caret position nearest to a point in fragment coordinates (relative index).
    qsizetype indexAtPoint(QPointF point);

    double extraLineHeight() const noexcept { return m_config.lineAdvance; }
    const LayoutConfig &config() const noexcept { return m_config; }
    bool isRightToLeft();

private:
    void sync();
    void reload();
    void readStyle();
    std::vector<BlockPtr> cut(qsizetype from, qsizetype to) const;
    qsizetype cutNear(qsizetype at, qsizetype spanStart, qsizetype spanEnd) const;
    /// Cuts the piece holding offset out of a span; returns that piece's index.
    qsizetype materialize(qsizetype bi, qsizetype offset);
    qsizetype blockAtCoordinate(double c);
    /// The first and last block meeting a rectangle in fragment coordinates.
    std::pair<qsizetype, qsizetype> blocksMeeting(const QRectF &rect) const;
    void estimate(LayoutBlock &b) const;
    void layoutBlock(qsizetype b);
    void touch(LayoutBlock &block) const;
    void rebuildIndex();
    TextLineFragment makeLine(qsizetype b, int line);
    void notifySize();

    TextLayoutManager &m_manager;
    qsizetype m_index = 0;
    qsizetype m_start = 0;
    qsizetype m_length = 0;
    qsizetype m_contentLength = 0;
    bool m_last = false;
    LayoutConfig m_config;
    ParagraphStyle m_style;
    double m_lineAdvance = 0.0;
    int m_direction = -1; ///< -1 unknown, 0 left to right, 1 right to left
    std::vector<BlockPtr> m_blocks;
    FenwickTree m_extents;
    double m_lastHeight = -1.0;
    double m_lastWidth = -1.0;
};

} // namespace textkit::detail
