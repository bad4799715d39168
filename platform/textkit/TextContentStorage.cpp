#include "platform/textkit/TextContentStorage.h"

#include "platform/textkit/TextLayoutManager.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textkit {

namespace {

constexpr bool isTerminatorChar(char16_t c) noexcept
{
    return c == u'\n' || c == u'\r' || c == u'\u2029';
}

// Appends, in ascending order, the end of every paragraph whose terminator finishes at a
// character in [first, last) of d (n characters). Documents are often one line of megabytes:
// sixteen characters are compared at a time, and only those that matched are looked at again.
void collectParagraphEnds(const char16_t *d, qsizetype n, qsizetype first, qsizetype last,
                          std::vector<qsizetype> &out)
{
    auto scan = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            const char16_t c = d[k];
            if (c == u'\n' || c == u'\u2029' || (c == u'\r' && (k + 1 >= n || d[k + 1] != u'\n')))
                out.push_back(k + 1);
        }
    };
    qsizetype i = first;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    const __m128i ps = _mm_set1_epi16(short(u'\u2029'));
    for (; i + 16 <= last; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 8));
        const __m128i hitA = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(a, lf), _mm_cmpeq_epi16(a, cr)), _mm_cmpeq_epi16(a, ps));
        const __m128i hitB = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(b, lf), _mm_cmpeq_epi16(b, cr)), _mm_cmpeq_epi16(b, ps));
        // Two mask bits per character; visit only the characters that matched.
        for (unsigned mask =
                 unsigned(_mm_movemask_epi8(hitA)) | (unsigned(_mm_movemask_epi8(hitB)) << 16);
             mask != 0; mask &= mask - 1) {
            const qsizetype k = i + qsizetype(std::countr_zero(mask) / 2);
            mask &= mask - 1;
            scan(k, k + 1);
        }
    }
#endif
    scan(i, last);
}

} // namespace

// ---- TextStorage -----------------------------------------------------------------------------

namespace {
// Shorter texts are copied faster than a thread is asked to.
constexpr qsizetype OwnBufferThreshold = 256 * 1024;

std::atomic<qsizetype> g_copiedChunks{0};
std::atomic<qsizetype> g_copiesTakenIn{0};
std::atomic<qsizetype> g_copiesDropped{0};
std::atomic<void (*)()> g_pieceHook{nullptr};
std::atomic<void (*)()> g_chunkHook{nullptr};
} // namespace

struct TextStorage::OwnBuffer : std::enable_shared_from_this<OwnBuffer>
{
    // Fresh memory costs a page fault per page as it is first written, far more than the copy
    // itself, and those faults go faster on several cores at once: a few threads of the pool
    // copy together. Each takes a piece at a time and copies it a chunk at a time, claiming each
    // chunk as it starts it. An edit that comes before the copy is done copies, beside them,
    // every chunk nobody has started, those of the pieces threads took included. It then waits
    // only for the chunks being copied at that moment: at most one per thread, microseconds of
    // work for a thread that runs.
    static constexpr qsizetype Chunk = 16 * 1024; ///< characters
    static constexpr qsizetype ChunksPerPiece = 16;
    static constexpr int MaxThreads = 3;
    /// How long an edit waits for the chunks under way: only a thread the system stopped in the
    /// middle of one takes longer, and then the copy is given up.
    static constexpr int ChunkWaitMs = 2;

    /// What a thread of the pool took: the chunks [next, end) of its piece it has not started.
    struct Taken
    {
        qsizetype next = 0;
        qsizetype end = 0;
    };

    QString source; ///< the characters as handed over (kept alive while the copy runs)
    QString copy;   ///< allocated whole up front; written only through `to`
    const QChar *from = nullptr;
    QChar *to = nullptr;
    qsizetype size = 0;
    qsizetype chunks = 0;

    QMutex mutex;
    QWaitCondition finished;
    // Under the mutex:
    qsizetype untaken = 0;    ///< the first chunk of the pieces no thread took
    qsizetype untakenEnd = 0; ///< their end: an edit copies from the back
    std::array<Taken, MaxThreads> taken{};
    int threads = 0;        ///< threads of the pool that joined
    qsizetype done = 0;     ///< chunks written
    qsizetype underWay = 0; ///< chunks claimed by threads of the pool, not written yet
    bool abandoned = false;
    /// The storage to tell when the copy is done, on its own thread; none once it is not
    /// wanted there any more.
    TextStorage *owner = nullptr;

    /// The copy is not wanted: nothing more is claimed, and the memory goes as soon as no chunk
    /// is being written into it.
    void abandon()
    {
        const QMutexLocker locker(&mutex);
        abandoned = true;
        owner = nullptr;
        if (underWay == 0)
            release();
        g_copiesDropped.fetch_add(1, std::memory_order_relaxed);
    }

    void copyChunk(qsizetype c)
    {
        const qsizetype at = c * Chunk;
        std::copy_n(from + at, std::min(Chunk, size - at), to + at);
        g_copiedChunks.fetch_add(1, std::memory_order_relaxed);
    }

    /// On a thread of the pool: copies pieces until none is left to take.
    void copyOnThread()
    {
        int slot = 0;
        {
            const QMutexLocker locker(&mutex);
            if (abandoned || threads >= MaxThreads)
                return;
            slot = threads++;
        }
        for (;;) {
            {
                const QMutexLocker locker(&mutex);
                if (abandoned || untaken >= untakenEnd)
                    return;
                taken[size_t(slot)] = {untaken, std::min(untakenEnd, untaken + ChunksPerPiece)};
                untaken = taken[size_t(slot)].end;
            }
            if (void (*hook)() = g_pieceHook.load())
                hook();
            for (;;) {
                qsizetype c = 0;
                {
                    const QMutexLocker locker(&mutex);
                    Taken &mine = taken[size_t(slot)];
                    if (abandoned)
                        return;
                    if (mine.next >= mine.end)
                        break; // copied, or taken back by an edit
                    c = mine.next++;
                    ++underWay;
                }
                if (void (*hook)() = g_chunkHook.load())
                    hook();
                copyChunk(c);
                const QMutexLocker locker(&mutex);
                --underWay;
                ++done;
                if (abandoned) {
                    if (underWay == 0)
                        release();
                    return;
                }
                if (done == chunks) {
                    finished.wakeAll();
                    if (owner)
                        owner->ownBufferFinished(this);
                }
            }
        }
    }

    /// On the storage's thread, for an edit: copies every chunk no thread has started, then
    /// waits briefly for those under way. Whether the copy is whole.
    bool finishHere()
    {
        QMutexLocker locker(&mutex);
        owner = nullptr;
        for (;;) {
            // From the back of what no thread took, then from the back of the threads' pieces:
            // threads go on from the front of theirs meanwhile.
            qsizetype c = -1;
            if (untaken < untakenEnd) {
                c = --untakenEnd;
            } else {
                for (Taken &t : taken) {
                    if (t.next < t.end) {
                        c = --t.end;
                        break;
                    }
                }
            }
            if (c < 0)
                break;
            locker.unlock();
            copyChunk(c);
            locker.relock();
            ++done;
        }
        const QDeadlineTimer deadline(ChunkWaitMs);
        while (done < chunks && !deadline.hasExpired())
            finished.wait(&mutex, deadline);
        return done == chunks;
    }

private:
    void release()
    {
        from = nullptr;
        to = nullptr;
        source = QString();
        copy = QString();
    }
};

TextStorage::OwnCopyCounters TextStorage::ownCopyCounters()
{
    return {g_copiedChunks.load(), g_copiesTakenIn.load(), g_copiesDropped.load()};
}

void TextStorage::setOwnCopyPieceHook(void (*hook)())
{
    g_pieceHook.store(hook);
}

void TextStorage::setOwnCopyChunkHook(void (*hook)())
{
    g_chunkHook.store(hook);
}

TextStorage::~TextStorage()
{
    // Threads may still be copying: they hold the buffer, and stop after their chunk.
    if (m_ownBuffer)
        m_ownBuffer->abandon();
}

void TextStorage::prepareOwnBuffer()
{
    if (const std::shared_ptr<OwnBuffer> previous = std::exchange(m_ownBuffer, nullptr))
        previous->abandon();
    const QString &text = m_text.string();
    const qsizetype size = text.size();
    const qsizetype room = size / 16 + 4096;
    if (size < OwnBufferThreshold || (text.isDetached() && text.capacity() - size >= room / 2))
        return;
    auto buffer = std::make_shared<OwnBuffer>();
    buffer->source = text;
    // Only address space so far: the memory is mapped as the chunks are written. Large pages are
    // not asked for: where the system has to compact memory to find one, the first write into
    // it stalls for milliseconds.
    buffer->copy.reserve(size + room);
    buffer->copy.resize(size);
    buffer->to = buffer->copy.data();
    buffer->from = buffer->source.constData();
    buffer->size = size;
    buffer->chunks = (size + OwnBuffer::Chunk - 1) / OwnBuffer::Chunk;
    buffer->untakenEnd = buffer->chunks;
    buffer->owner = this;
    m_ownBuffer = buffer;
    // One core stays for the storage's own thread.
    const qsizetype pieces =
        (buffer->chunks + OwnBuffer::ChunksPerPiece - 1) / OwnBuffer::ChunksPerPiece;
    const int threads = int(std::clamp<qsizetype>(
        std::min<qsizetype>(QThread::idealThreadCount() - 1, pieces), 1, OwnBuffer::MaxThreads));
    // The source is shared and so never written to: reading it on another thread is safe.
    for (int i = 0; i < threads; ++i)
        QThreadPool::globalInstance()->start([buffer] { buffer->copyOnThread(); });
}

void TextStorage::ownBufferFinished(OwnBuffer *buffer)
{
    // On a copying thread, under the buffer's lock, with the storage alive: abandoning the
    // buffer (as the storage's destructor does) takes the same lock and stops this call.
    // Until the copy is taken in, the storage holds its giver's characters and the copy: a
    // text that is only looked at would keep both for as long as it is open.
    QMetaObject::invokeMethod(
        &m_owner,
        [this, weak = buffer->weak_from_this()] {
            const std::shared_ptr<OwnBuffer> finished = weak.lock();
            if (finished && m_ownBuffer == finished)
                takeOwnBuffer();
        },
        Qt::QueuedConnection);
}

void TextStorage::takeOwnBuffer()
{
    const std::shared_ptr<OwnBuffer> buffer = std::exchange(m_ownBuffer, nullptr);
    if (!buffer)
        return;
    if (!buffer->finishHere()) {
        // A thread stopped in the middle of a chunk, as one the system gives no time: the edit
        // copies the characters itself, which costs no more than it would have without a copy
        // made in advance.
        buffer->abandon();
        return;
    }
    // Only characters that are still the ones copied are swapped for the copy.
    if (buffer->source.constData() == m_text.string().constData() &&
        buffer->source.size() == m_text.length()) {
        m_text = AttributedString(std::move(buffer->copy), m_text.runs());
        g_copiesTakenIn.fetch_add(1, std::memory_order_relaxed);
    }
    buffer->source = QString();
}

void TextStorage::beginEditing()
{
    ++m_depth;
}

void TextStorage::endEditing()
{
    Q_ASSERT(m_depth > 0);
    if (m_depth > 0)
        --m_depth;
}

bool TextStorage::replaceCharacters(CharRange range, const AttributedString &with)
{
    if (!m_text.fits(range))
        return false;
    const bool whole = range.location == 0 && range.length == m_text.length();
    if (!whole)
        takeOwnBuffer();
    if (!m_text.replace(range, with))
        return false;
    if (whole)
        prepareOwnBuffer();
    m_owner.processEdit(range.location, range.length, with.length(), false);
    return true;
}

bool TextStorage::replaceCharacters(CharRange range, const QString &with)
{
    if (!m_text.fits(range))
        return false;
    takeOwnBuffer();
    if (!m_text.replace(range, with))
        return false;
    m_owner.processEdit(range.location, range.length, with.size(), false);
    return true;
}

bool TextStorage::setAttributes(CharRange range, const Attributes &attributes)
{
    if (!m_text.setAttributes(range, attributes))
        return false;
    m_owner.processEdit(range.location, range.length, range.length, true);
    return true;
}

bool TextStorage::addAttributes(CharRange range, const Attributes &attributes)
{
    if (!m_text.addAttributes(range, attributes))
        return false;
    m_owner.processEdit(range.location, range.length, range.length, true);
    return true;
}

bool TextStorage::addAttribute(CharRange range, const QString &key, const QVariant &value)
{
    return addAttributes(range, Attributes{{key, value}});
}

bool TextStorage::removeAttribute(CharRange range, const QString &key)
{
    if (!m_text.removeAttribute(range, key))
        return false;
    m_owner.processEdit(range.location, range.length, range.length, true);
    return true;
}

void TextStorage::setAttributedString(const AttributedString &text)
{
    replaceCharacters(m_text.range(), text);
}

// ---- Elements --------------------------------------------------------------------------------

TextElement::~TextElement() = default;

void TextElement::setTextContentManager(TextContentStorage *manager)
{
    m_manager = manager;
}

TextParagraph::TextParagraph(AttributedString text) : m_text(std::move(text))
{
    const QString &s = m_text->string();
    if (s.endsWith(u"\r\n"))
        m_terminatorLength = 2;
    else if (!s.isEmpty() && isTerminatorChar(s.back().unicode()))
        m_terminatorLength = 1;
    setElementRange(TextRange::fromOffsets(0, s.size()));
}

TextParagraph::TextParagraph(TextContentStorage &storage, TextRange range,
                             qsizetype terminatorLength)
    : m_terminatorLength(terminatorLength)
{
    setElementRange(range);
    setTextContentManager(&storage);
}

const AttributedString &TextParagraph::attributedString() const
{
    if (!m_text) {
        const TextContentStorage *storage = textContentManager();
        const auto range = elementRange();
        if (storage && range)
            m_text = storage->textStorage().attributedSubstring(storage->charRange(*range));
        else
            m_text = AttributedString();
    }
    return *m_text;
}

std::optional<TextRange> TextParagraph::paragraphContentRange() const
{
    const auto range = elementRange();
    if (!range)
        return std::nullopt;
    return TextRange::fromOffsets(range->location.offset,
                                  range->endLocation.offset - m_terminatorLength);
}

std::optional<TextRange> TextParagraph::paragraphSeparatorRange() const
{
    const auto range = elementRange();
    if (!range)
        return std::nullopt;
    return TextRange::fromOffsets(range->endLocation.offset - m_terminatorLength,
                                  range->endLocation.offset);
}

// ---- TextContentStorage ----------------------------------------------------------------------

TextContentStorage::TextContentStorage(QObject *parent) : QObject(parent), m_storage(*this) {}

TextContentStorage::~TextContentStorage()
{
    for (TextLayoutManager *m : std::exchange(m_managers, {}))
        m->detach(this);
}

std::optional<TextLocation> TextContentStorage::location(TextLocation from, qsizetype offset) const
{
    const qsizetype to = from.offset + offset;
    if (from.offset < 0 || from.offset > length() || to < 0 || to > length())
        return std::nullopt;
    return TextLocation(to);
}

std::optional<TextRange> TextContentStorage::textRange(CharRange range) const
{
    if (range.location < 0 || range.length < 0 || range.location > length() ||
        range.length > length() - range.location)
        return std::nullopt;
    return TextRange::fromOffsets(range.location, range.end());
}

void TextContentStorage::performEditingTransaction(const std::function<void()> &block)
{
    ++m_transactionDepth;
    m_storage.beginEditing();
    block();
    m_storage.endEditing();
    --m_transactionDepth;
}

bool TextContentStorage::replaceContents(const TextRange &range,
                                         const std::optional<QList<TextElementPtr>> &elements)
{
    const CharRange r = charRange(range);
    if (!textRange(r))
        return false;
    AttributedString text;
    if (elements) {
        for (const auto &e : *elements) {
            const auto piece = e ? e->attributedText() : std::nullopt;
            if (!piece)
                return false;
            text.append(*piece);
        }
    }
    m_storage.beginEditing();
    const bool ok = m_storage.replaceCharacters(r, text);
    m_storage.endEditing();
    return ok;
}

qsizetype TextContentStorage::terminatorLengthEndingAt(qsizetype end) const noexcept
{
    const QString &s = string();
    if (end <= 0 || end > s.size() || !isTerminatorChar(s[end - 1].unicode()))
        return 0;
    if (s[end - 1] == u'\n' && end >= 2 && s[end - 2] == u'\r')
        return 2;
    return 1;
}

qsizetype TextContentStorage::paragraphCount() const noexcept
{
    if (length() == 0)
        return 0;
    const bool finalTerminator = !m_ends.empty() && endAt(qsizetype(m_ends.size()) - 1) == length();
    return qsizetype(m_ends.size()) + (finalTerminator ? 0 : 1);
}

qsizetype TextContentStorage::paragraphIndex(qsizetype offset) const noexcept
{
    const qsizetype count = paragraphCount();
    if (count == 0)
        return -1;
    // The paragraph holding offset is the number of ends at or before it.
    return std::min<qsizetype>(endsAtOrBefore(offset), count - 1);
}

TextRange TextContentStorage::paragraphRange(qsizetype index) const noexcept
{
    const qsizetype start = index == 0 ? 0 : endAt(index - 1);
    const qsizetype end = index < qsizetype(m_ends.size()) ? endAt(index) : length();
    return TextRange::fromOffsets(start, end);
}

TextRange TextContentStorage::paragraphContentRange(qsizetype index) const noexcept
{
    const TextRange r = paragraphRange(index);
    return TextRange::fromOffsets(
        r.location.offset, r.endLocation.offset - terminatorLengthEndingAt(r.endLocation.offset));
}

std::shared_ptr<TextParagraph> TextContentStorage::paragraph(qsizetype index) const
{
    if (index < 0 || index >= paragraphCount())
        return nullptr;
    const TextRange r = paragraphRange(index);
    return std::make_shared<TextParagraph>(const_cast<TextContentStorage &>(*this), r,
                                           terminatorLengthEndingAt(r.endLocation.offset));
}

QList<TextElementPtr> TextContentStorage::textElements(const TextRange &range) const
{
    QList<TextElementPtr> out;
    const qsizetype count = paragraphCount();
    if (count == 0)
        return out;
    qsizetype first = paragraphIndex(range.location.offset);
    for (qsizetype i = first; i < count; ++i) {
        const TextRange pr = paragraphRange(i);
        if (i != first && !pr.intersects(range))
            break;
        out.append(paragraph(i));
    }
    return out;
}

std::optional<TextLocation> TextContentStorage::enumerateTextElements(
    std::optional<TextLocation> from, EnumerationOptions options,
    const std::function<bool(const std::shared_ptr<TextParagraph> &)> &fn) const
{
    const qsizetype count = paragraphCount();
    if (count == 0)
        return std::nullopt;
    const bool reverse = options.testFlag(EnumerationOption::Reverse);
    qsizetype i = from ? paragraphIndex(from->offset) : (reverse ? count - 1 : 0);
    std::optional<TextLocation> stop;
    for (; i >= 0 && i < count; i += reverse ? -1 : 1) {
        const auto p = paragraph(i);
        stop = reverse ? p->elementRange()->location : p->elementRange()->endLocation;
        if (!fn(p))
            break;
    }
    return stop;
}

QList<TextLayoutManager *> TextContentStorage::textLayoutManagers() const
{
    return m_managers;
}

void TextContentStorage::addTextLayoutManager(TextLayoutManager *manager)
{
    if (!manager || textLayoutManagers().contains(manager))
        return;
    // A layout manager lays out one content: it leaves the one it had, so that storage neither
    // edits nor detaches it any more.
    if (TextContentStorage *previous = manager->textContentManager(); previous && previous != this)
        previous->removeTextLayoutManager(manager);
    m_managers.append(manager);
    manager->attach(this);
    if (!m_primary)
        m_primary = manager;
}

void TextContentStorage::removeTextLayoutManager(TextLayoutManager *manager)
{
    for (qsizetype i = m_managers.size() - 1; i >= 0; --i)
        if (m_managers[i] == manager)
            m_managers.removeAt(i);
    if (manager)
        manager->detach(this);
    if (m_primary == manager)
        m_primary = m_managers.isEmpty() ? nullptr : m_managers.first();
}

void TextContentStorage::setPrimaryTextLayoutManager(TextLayoutManager *manager)
{
    m_primary = manager;
}

void TextContentStorage::rebuildParagraphIndex()
{
    m_ends.clear();
    m_shiftFrom = 0;
    m_shift = 0;
    const QString &s = string();
    collectParagraphEnds(reinterpret_cast<const char16_t *>(s.constData()), s.size(), 0, s.size(),
                         m_ends);
}

namespace {

// Searches the paragraph ends with `bound` (std::lower_bound or std::upper_bound). Both parts are
// ascending: those before shiftFrom as stored, the rest less the pending shift.
template<typename Bound>
qsizetype searchEnds(const std::vector<qsizetype> &ends, qsizetype shiftFrom, qsizetype shift,
                     qsizetype offset, Bound bound)
{
    const auto split = ends.begin() + shiftFrom;
    const auto it = bound(ends.begin(), split, offset);
    if (it != split)
        return qsizetype(it - ends.begin());
    return qsizetype(bound(split, ends.end(), offset - shift) - ends.begin());
}

} // namespace

qsizetype TextContentStorage::endsAtOrBefore(qsizetype offset) const noexcept
{
    return searchEnds(m_ends, m_shiftFrom, m_shift, offset,
                      [](auto first, auto last, qsizetype value) {
                          return std::upper_bound(first, last, value);
                      });
}

qsizetype TextContentStorage::endsBefore(qsizetype offset) const noexcept
{
    return searchEnds(m_ends, m_shiftFrom, m_shift, offset,
                      [](auto first, auto last, qsizetype value) {
                          return std::lower_bound(first, last, value);
                      });
}

void TextContentStorage::settleShiftAt(qsizetype index) noexcept
{
    if (m_shift != 0) {
        for (qsizetype i = m_shiftFrom; i < index; ++i)
            m_ends[size_t(i)] += m_shift;
        for (qsizetype i = index; i < m_shiftFrom; ++i)
            m_ends[size_t(i)] -= m_shift;
    }
    m_shiftFrom = index;
}

void TextContentStorage::processEdit(qsizetype location, qsizetype removed, qsizetype inserted,
                                     bool attributesOnly)
{
    TextEdit edit;
    edit.location = location;
    edit.removedLength = removed;
    edit.insertedLength = inserted;
    edit.attributesOnly = attributesOnly;

    const qsizetype oldLength = length() - inserted + removed;
    auto paragraphOf = [this](qsizetype offset) { return endsAtOrBefore(offset); };
    if (attributesOnly) {
        const qsizetype count = paragraphCount();
        edit.firstParagraph = std::min(paragraphOf(location), std::max<qsizetype>(count - 1, 0));
        const qsizetype last =
            std::min(paragraphOf(std::max<qsizetype>(location, location + removed - 1)),
                     std::max<qsizetype>(count - 1, 0));
        edit.oldParagraphCount = edit.newParagraphCount =
            count == 0 ? 0 : last - edit.firstParagraph + 1;
    } else {
        // Paragraphs touched in the old text: those holding [location - 1, location + removed].
        const qsizetype oldCount =
            oldLength == 0
                ? 0
                : qsizetype(m_ends.size()) +
                      (!m_ends.empty() && endAt(qsizetype(m_ends.size()) - 1) == oldLength ? 0 : 1);
        const qsizetype firstOld = std::min(paragraphOf(std::max<qsizetype>(location - 1, 0)),
                                            std::max<qsizetype>(oldCount - 1, 0));
        const qsizetype lastOld =
            std::min(paragraphOf(location + removed), std::max<qsizetype>(oldCount - 1, 0));

        // An end e depends on the characters e - 1 and e: only ends in [location, location +
        // removed] (old) can change; later ones shift.
        const qsizetype delta = inserted - removed;
        const qsizetype lo = endsBefore(location);
        const qsizetype hi = std::max(lo, endsAtOrBefore(location + removed));
        std::vector<qsizetype> fresh;
        const QString &s = string();
        const qsizetype n = s.size();
        // Ends e in [max(location, 1), location + inserted]: their terminators finish at e - 1.
        collectParagraphEnds(reinterpret_cast<const char16_t *>(s.constData()), n,
                             std::max<qsizetype>(location - 1, 0), std::min(location + inserted, n),
                             fresh);
        // The ends after the edit shift by delta. Rather than adding it to each of them, the shift
        // is kept pending for every end from m_shiftFrom on: typing at one place then costs
        // nothing per paragraph, and moving elsewhere settles only the ends in between.
        settleShiftAt(hi);
        if (lo != hi || !fresh.empty()) {
            m_ends.erase(m_ends.begin() + lo, m_ends.begin() + hi);
            m_ends.insert(m_ends.begin() + lo, fresh.begin(), fresh.end());
        }
        m_shiftFrom = lo + qsizetype(fresh.size());
        m_shift = m_shiftFrom == qsizetype(m_ends.size()) ? 0 : m_shift + delta;

        const qsizetype newCount = paragraphCount();
        edit.firstParagraph = oldCount == 0 ? 0 : firstOld;
        edit.oldParagraphCount = oldCount == 0 ? 0 : lastOld - firstOld + 1;
        if (newCount == 0) {
            edit.firstParagraph = 0;
            edit.newParagraphCount = 0;
        } else {
            const qsizetype lastNew = std::min(paragraphIndex(location + inserted), newCount - 1);
            edit.newParagraphCount = std::max<qsizetype>(lastNew - edit.firstParagraph + 1, 0);
            // Paragraph counts must agree outside the touched region.
            const qsizetype tailOld = oldCount - edit.firstParagraph - edit.oldParagraphCount;
            edit.newParagraphCount = newCount - edit.firstParagraph - tailOld;
        }
    }

    for (const auto &m : textLayoutManagers())
        m->processEdit(edit);
    didProcessEdit(edit);
    Q_EMIT textEdited(edit);
}

void TextContentStorage::didProcessEdit(const TextEdit &) {}

} // namespace textkit
