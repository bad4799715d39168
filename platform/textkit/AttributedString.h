#pragma once

#include "platform/textkit/TextRange.h"

#include <QFont>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace textkit {

/// Attribute keys. Values are QVariants of the types noted.
namespace Attr {
inline const QString Font = QStringLiteral("NSFont");                       // QFont
inline const QString ForegroundColor = QStringLiteral("NSColor");           // QColor
inline const QString BackgroundColor = QStringLiteral("NSBackgroundColor"); // QColor
inline const QString ParagraphStyle = QStringLiteral("NSParagraphStyle"); // textkit::ParagraphStyle
inline const QString UnderlineStyle = QStringLiteral("NSUnderline"); // int (0 none, 1 single, ...)
inline const QString UnderlineColor = QStringLiteral("NSUnderlineColor");         // QColor
inline const QString StrikethroughStyle = QStringLiteral("NSStrikethrough");      // int
inline const QString StrikethroughColor = QStringLiteral("NSStrikethroughColor"); // QColor
inline const QString Link = QStringLiteral("NSLink");                             // QUrl or QString
inline const QString Attachment = QStringLiteral("NSAttachment");         // any attachment value
inline const QString Kern = QStringLiteral("NSKern");                     // qreal (letter spacing)
inline const QString BaselineOffset = QStringLiteral("NSBaselineOffset"); // qreal (no effect here)
inline const QString Ligature =
    QStringLiteral("NSLigature"); // int (no effect: Qt 6.4 has no per-run font features)
inline const QString Shadow =
    QStringLiteral("NSShadow"); // no effect: Qt 6.4 has no per-run text effects
inline const QString ToolTip = QStringLiteral("NSToolTip");                         // QString
inline const QString SpellingState = QStringLiteral("NSSpellingState");             // int
inline const QString MarkedClauseSegment = QStringLiteral("NSMarkedClauseSegment"); // int
} // namespace Attr

/// Attributes of a run: key to value. Ordered, so two equal maps compare equal.
using Attributes = QMap<QString, QVariant>;

/// What `NSParagraphStyle` carries, as far as this layout uses it.
struct ParagraphStyle
{
    enum class Alignment
    {
        Natural,
        Left,
        Right,
        Center,
        Justified
    };
    enum class WritingDirection
    {
        Natural = -1,
        LeftToRight = 0,
        RightToLeft = 1
    };
    enum class LineBreakMode
    {
        WordWrapping,
        CharWrapping,
        Clipping
    };

    Alignment alignment = Alignment::Natural;
    WritingDirection baseWritingDirection = WritingDirection::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrapping;
    qreal lineHeightMultiple = 0.0; ///< 0 means 1.0
    qreal lineSpacing = 0.0;        ///< added below every line
    qreal paragraphSpacing = 0.0;   ///< kept for callers; no effect: fragments stack edge to edge
    qreal paragraphSpacingBefore = 0.0; ///< kept for callers; no effect, as above
    qreal minimumLineHeight = 0.0;      ///< 0 means no minimum
    qreal maximumLineHeight = 0.0;      ///< 0 means no maximum
    qreal firstLineHeadIndent = 0.0;
    qreal headIndent = 0.0;
    qreal defaultTabInterval = 0.0; ///< 0 means the layout's default (8 spaces' width)
    QList<qreal> tabStops;

    /// lineHeightMultiple, or 1.0 when it is (almost) zero.
    qreal effectiveLineHeightMultiple() const noexcept;
    bool operator==(const ParagraphStyle &) const = default;
};

/// Sorted attribute runs over [0, length): each run starts where the previous one ends. Equal
/// neighbours are merged. Used for text attributes and for the layout manager's rendering overlay.
class AttributeRuns
{
public:
    struct Run
    {
        qsizetype start = 0;
        Attributes attributes;
        bool operator==(const Run &) const = default;
    };

    AttributeRuns() = default;
    explicit AttributeRuns(qsizetype length, const Attributes &attributes = {});

    qsizetype length() const noexcept { return m_length; }
    const std::vector<Run> &runs() const noexcept { return m_runs; }

    /// The attributes at index (0 <= index < length), and the run's extent.
    const Attributes &attributesAt(qsizetype index, CharRange *effectiveRange = nullptr) const;
    /// The index of the run that holds index.
    qsizetype runIndexAt(qsizetype index) const;
    CharRange runRange(qsizetype runIndex) const;

    /// Replaces [range) with `inserted` runs of insertedLength (an empty `inserted` gives the new
    /// text the attributes of the character before the range, or after it at the start).
    void replace(CharRange range, const AttributeRuns &inserted);
    void replace(CharRange range, qsizetype insertedLength, const Attributes &attributes);
    void setAttributes(CharRange range, const Attributes &attributes);
    void addAttributes(CharRange range, const Attributes &attributes);
    void removeAttribute(CharRange range, const QString &key);
    AttributeRuns sub(CharRange range) const;
    void append(const AttributeRuns &other);

    /// Calls fn(attributes, range) for each run overlapping `range` (clipped to it), forwards or
    /// backwards, until fn returns false.
    void enumerate(CharRange range, bool reverse,
                   const std::function<bool(const Attributes &, CharRange)> &fn) const;

    bool operator==(const AttributeRuns &) const = default;

private:
    template<typename Fn> void modify(CharRange range, Fn &&fn);
    void split(qsizetype at);
    void coalesce(qsizetype firstRun, qsizetype lastRun);

    qsizetype m_length = 0;
    std::vector<Run> m_runs;
};

/// A string with attribute runs: the stand-in for NSAttributedString.
class AttributedString
{
public:
    AttributedString() = default;
    explicit AttributedString(const QString &text, const Attributes &attributes = {});
    AttributedString(QString text, AttributeRuns runs);

    const QString &string() const noexcept { return m_text; }
    qsizetype length() const noexcept { return m_text.size(); }
    bool isEmpty() const noexcept { return m_text.isEmpty(); }
    CharRange range() const noexcept { return {0, length()}; }
    const AttributeRuns &runs() const noexcept { return m_runs; }

    Attributes attributes(qsizetype index, CharRange *effectiveRange = nullptr) const;
    QVariant attribute(const QString &key, qsizetype index,
                       CharRange *effectiveRange = nullptr) const;

    /// Returns false (and changes nothing) when the range does not fit the string.
    bool replace(CharRange range, const AttributedString &with);
    /// Plain text takes the attributes of the first replaced character, or of the character
    /// before the range when the range is empty.
    bool replace(CharRange range, const QString &with);
    bool setAttributes(CharRange range, const Attributes &attributes);
    bool addAttributes(CharRange range, const Attributes &attributes);
    bool addAttribute(CharRange range, const QString &key, const QVariant &value);
    bool removeAttribute(CharRange range, const QString &key);
    void append(const AttributedString &other);
    void append(const QString &text, const Attributes &attributes = {});

    /// Empty when the range does not fit.
    AttributedString substring(CharRange range) const;

    void enumerateAttributes(CharRange range, bool reverse,
                             const std::function<bool(const Attributes &, CharRange)> &fn) const;
    /// Calls fn(value, range) per maximal run of one value of key (an invalid QVariant where the
    /// key is absent).
    void enumerateAttribute(const QString &key, CharRange range, bool reverse,
                            const std::function<bool(const QVariant &, CharRange)> &fn) const;
    bool containsAttachments() const;

    bool fits(CharRange range) const noexcept
    {
        return range.location >= 0 && range.length >= 0 && range.location <= length() &&
               range.length <= length() - range.location;
    }

    bool operator==(const AttributedString &) const = default;

private:
    QString m_text;
    AttributeRuns m_runs;
};

} // namespace textkit

Q_DECLARE_METATYPE(textkit::ParagraphStyle)
