#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace textkit {

class TextContentStorage;
class TextLayoutManager;

/// One edit as the content storage reports it to its layout managers.
struct TextEdit
{
    qsizetype location = 0;      ///< where the edit starts (old and new coordinates agree here)
    qsizetype removedLength = 0; ///< UTF-16 units replaced
    qsizetype insertedLength = 0;
    bool attributesOnly = false; ///< no characters changed: [location, location + removedLength)
    // Paragraphs: the old paragraphs [firstParagraph, firstParagraph + oldParagraphCount) were
    // replaced by [firstParagraph, firstParagraph + newParagraphCount).
    qsizetype firstParagraph = 0;
    qsizetype oldParagraphCount = 0;
    qsizetype newParagraphCount = 0;

    qsizetype delta() const noexcept { return insertedLength - removedLength; }
};

/// The backing attributed text of a content storage (the stand-in for NSTextStorage). Every
/// change goes through the content storage, which keeps its paragraph index and its layout
/// managers in step.
class TextStorage
{
public:
    explicit TextStorage(TextContentStorage &owner) : m_owner(owner) {}
    ~TextStorage();
    TextStorage(const TextStorage &) = delete;
    TextStorage &operator=(const TextStorage &) = delete;

    const AttributedString &attributedString() const noexcept { return m_text; }
    const QString &string() const noexcept { return m_text.string(); }
    qsizetype length() const noexcept { return m_text.length(); }

    /// Editing brackets; they nest. Changes are processed as they happen; the brackets only
    /// mark a transaction (`hasEditingTransaction` of the content storage).
    void beginEditing();
    void endEditing();
    int editingDepth() const noexcept { return m_depth; }

    /// Each returns false and changes nothing when the range does not fit.
    bool replaceCharacters(CharRange range, const AttributedString &with);
    bool replaceCharacters(CharRange range, const QString &with);
    bool setAttributes(CharRange range, const Attributes &attributes);
    bool addAttributes(CharRange range, const Attributes &attributes);
    bool addAttribute(CharRange range, const QString &key, const QVariant &value);
    bool removeAttribute(CharRange range, const QString &key);
    /// Replaces the whole text.
    void setAttributedString(const AttributedString &text);

    AttributedString attributedSubstring(CharRange range) const { return m_text.substring(range); }
    Attributes attributes(qsizetype index, CharRange *effectiveRange = nullptr) const
    {
        return m_text.attributes(index, effectiveRange);
    }
    QVariant attribute(const QString &key, qsizetype index,
                       CharRange *effectiveRange = nullptr) const
    {
        return m_text.attribute(key, index, effectiveRange);
    }
    void enumerateAttributes(CharRange range, bool reverse,
                             const std::function<bool(const Attributes &, CharRange)> &fn) const
    {
        m_text.enumerateAttributes(range, reverse, fn);
    }
    void enumerateAttribute(const QString &key, CharRange range, bool reverse,
                            const std::function<bool(const QVariant &, CharRange)> &fn) const
    {
        m_text.enumerateAttribute(key, range, reverse, fn);
    }
    /// Attribute fixing (font substitution, paragraph-style extension) is done by the layout at
    /// draw time here; kept for callers that bracket edits with it.
    void fixAttributes(CharRange) {}
    bool containsAttachments() const { return m_text.containsAttachments(); }

    /// For tests: what the copies of long texts (see `prepareOwnBuffer`) did in this process.
    struct OwnCopyCounters
    {
        qsizetype copiedChunks = 0; ///< chunks written, by any thread
        qsizetype takenIn = 0;      ///< copies that replaced the characters they were made of
        qsizetype dropped = 0;      ///< copies given up before they were taken in
    };
    static OwnCopyCounters ownCopyCounters();
    /// For tests: called on a thread of the pool each time it took a piece, before it copies any
    /// of it; none to stop calling.
    static void setOwnCopyPieceHook(void (*hook)());
    /// For tests: called on a thread of the pool each time it claimed a chunk of its piece,
    /// before it writes it; none to stop calling.
    static void setOwnCopyChunkHook(void (*hook)());

private:
    friend class TextContentStorage;
    struct OwnBuffer;
    /// A whole new text is shared with whoever handed it over, and has no room to grow: the first
    /// edit of it would copy every character into fresh memory while the user waits. A copy of
    /// our own, with room, is made off the GUI thread instead, and taken in as soon as it is
    /// done (or by the next edit, if that comes first: it copies what is left beside the
    /// threads).
    void prepareOwnBuffer();
    void takeOwnBuffer();
    void ownBufferFinished(OwnBuffer *buffer);

    TextContentStorage &m_owner;
    AttributedString m_text;
    int m_depth = 0;
    std::shared_ptr<OwnBuffer> m_ownBuffer;
};

/// A text element: a piece of the document with its range (the stand-in for NSTextElement).
class TextElement
{
public:
    virtual ~TextElement();

    std::optional<TextRange> elementRange() const { return m_elementRange; }
    void setElementRange(std::optional<TextRange> range) { m_elementRange = range; }
    TextContentStorage *textContentManager() const { return m_manager.data(); }
    void setTextContentManager(TextContentStorage *manager);

    /// The element's text when it is attributed text; none otherwise. A replacement refuses
    /// elements that give none.
    virtual std::optional<AttributedString> attributedText() const { return std::nullopt; }

private:
    std::optional<TextRange> m_elementRange;
    QPointer<TextContentStorage> m_manager;
};

/// A paragraph: its text with its terminator, if any (the stand-in for NSTextParagraph).
/// Paragraphs handed out by a content storage read their text lazily.
class TextParagraph : public TextElement
{
public:
    TextParagraph() = default;
    explicit TextParagraph(AttributedString text);
    /// A paragraph of the storage over the given document range (text read on first use).
    TextParagraph(TextContentStorage &storage, TextRange range, qsizetype terminatorLength);

    /// The paragraph's text, terminator included.
    const AttributedString &attributedString() const;
    /// The range without the terminator (the whole range for a paragraph made from text alone:
    /// its trailing terminator, if any, is excluded).
    std::optional<TextRange> paragraphContentRange() const;
    std::optional<TextRange> paragraphSeparatorRange() const;
    qsizetype terminatorLength() const noexcept { return m_terminatorLength; }

    std::optional<AttributedString> attributedText() const override { return attributedString(); }

private:
    mutable std::optional<AttributedString> m_text;
    qsizetype m_terminatorLength = 0;
};

using TextElementPtr = std::shared_ptr<TextElement>;

/// Options of element and fragment enumeration.
enum class EnumerationOption : unsigned
{
    None = 0,
    Reverse = 1,
    EnsuresLayout = 2,
    EnsuresExtraLineFragment = 4
};
Q_DECLARE_FLAGS(EnumerationOptions, EnumerationOption)

/// The document: attributed text, its paragraphs and its layout managers (the stand-in for
/// NSTextContentManager and NSTextContentStorage).
///
/// Paragraphs end at "\n", "\r", "\r\n" or U+2029 (the terminator belongs to the paragraph it
/// ends). A final terminator does not start another paragraph: the empty last line is the
/// layout's extra line fragment. The empty document has no paragraphs. The paragraph index is
/// updated locally on each edit.
class TextContentStorage : public QObject
{
    Q_OBJECT
public:
    explicit TextContentStorage(QObject *parent = nullptr);
    ~TextContentStorage() override;

    TextStorage &textStorage() noexcept { return m_storage; }
    const TextStorage &textStorage() const noexcept { return m_storage; }
    /// The characters. They may move to other memory on an edit, and once at a turn of the
    /// event loop shortly after a long text is handed over (its own copy is taken in): keep a
    /// QString of them, not a view or a pointer, across turns.
    const QString &string() const noexcept { return m_storage.string(); }
    qsizetype length() const noexcept { return m_storage.length(); }

    TextRange documentRange() const noexcept { return TextRange::fromOffsets(0, length()); }
    /// The location `offset` units from `from`; none when it falls outside the document.
    std::optional<TextLocation> location(TextLocation from, qsizetype offset) const;
    qsizetype offset(TextLocation from, TextLocation to) const noexcept
    {
        return to.offset - from.offset;
    }
    /// The range of range within the document, or none when it does not fit.
    std::optional<TextRange> textRange(CharRange range) const;
    CharRange charRange(const TextRange &range) const noexcept
    {
        return {range.location.offset, range.length()};
    }

    // Editing transactions.
    void performEditingTransaction(const std::function<void()> &block);
    bool hasEditingTransaction() const noexcept { return m_transactionDepth > 0; }

    /// Replaces the range with the elements' text, in order, as one replacement. Absent elements
    /// delete the range. Returns false and changes nothing when the range does not fit the
    /// document or when an element is not attributed text.
    virtual bool replaceContents(const TextRange &range,
                                 const std::optional<QList<TextElementPtr>> &elements);

    // Elements (paragraphs).
    QList<TextElementPtr> textElements(const TextRange &range) const;
    /// Enumerates paragraphs from the one holding `from` (none: the document start, or the end
    /// with Reverse); fn returns whether to go on. Returns the location where it stopped: the
    /// end of the last element handed out (its start in reverse), or none without elements.
    std::optional<TextLocation> enumerateTextElements(
        std::optional<TextLocation> from, EnumerationOptions options,
        const std::function<bool(const std::shared_ptr<TextParagraph> &)> &fn) const;

    // The paragraph index.
    qsizetype paragraphCount() const noexcept;
    /// The paragraph holding the location; the last one for the document end; -1 when empty.
    qsizetype paragraphIndex(qsizetype offset) const noexcept;
    TextRange paragraphRange(qsizetype index) const noexcept;
    TextRange paragraphContentRange(qsizetype index) const noexcept;
    std::shared_ptr<TextParagraph> paragraph(qsizetype index) const;

    // Layout managers.
    QList<TextLayoutManager *> textLayoutManagers() const;
    void addTextLayoutManager(TextLayoutManager *manager);
    void removeTextLayoutManager(TextLayoutManager *manager);
    TextLayoutManager *primaryTextLayoutManager() const { return m_primary; }
    void setPrimaryTextLayoutManager(TextLayoutManager *manager);

Q_SIGNALS:
    /// After each processed edit.
    void textEdited(const textkit::TextEdit &edit);

protected:
    /// Called after each edit, once paragraphs and layout managers are updated.
    virtual void didProcessEdit(const TextEdit &edit);

private:
    friend class TextStorage;
    friend class TextParagraph;
    void processEdit(qsizetype location, qsizetype removed, qsizetype inserted,
                     bool attributesOnly);
    void rebuildParagraphIndex();
    qsizetype terminatorLengthEndingAt(qsizetype end) const noexcept;

    TextStorage m_storage;
    qsizetype endAt(qsizetype i) const noexcept
    {
        return m_ends[size_t(i)] + (i >= m_shiftFrom ? m_shift : 0);
    }
    qsizetype endsAtOrBefore(qsizetype offset) const noexcept;
    qsizetype endsBefore(qsizetype offset) const noexcept;
    void settleShiftAt(qsizetype index) noexcept;

    std::vector<qsizetype>
        m_ends;                ///< terminator ends, ascending once endAt() adds the pending shift
    qsizetype m_shiftFrom = 0; ///< ends from this index on are stored m_shift too small
    qsizetype m_shift = 0;
    int m_transactionDepth = 0;
    // A layout manager removes itself when it is destroyed, so plain pointers stay valid.
    QList<TextLayoutManager *> m_managers;
    TextLayoutManager *m_primary = nullptr;
};

using TextContentManager = TextContentStorage;

} // namespace textkit

Q_DECLARE_OPERATORS_FOR_FLAGS(textkit::EnumerationOptions)
