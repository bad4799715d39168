/*
 * Stores text together with attributes that apply to stretches of it. `AttributeRuns` keeps a
 * sorted list of runs that record only their start; a run ends where the next one starts, or at
 * the total length. Changes cut runs at the borders of the range, alter or exchange what lies
 * between, and merge neighbours that have become equal. `AttributedString` pairs such a list with
 * a `QString` and applies each text edit to both, so that their lengths stay equal. Its edits by
 * range first test the range with `fits` and return false without changing anything if it fails.
 */
#include "platform/textkit/AttributedString.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace textkit {

qreal ParagraphStyle::effectiveLineHeightMultiple() const noexcept
{
    // A multiple of 0, or one within rounding error of it, counts as not set and gives 1.0; 1.5
    // stays 1.5.
    return std::abs(lineHeightMultiple) < 1.4901161193847656e-8 ? 1.0 : lineHeightMultiple;
}

// ---- AttributeRuns ---------------------------------------------------------------------------

AttributeRuns::AttributeRuns(qsizetype length, const Attributes &attributes) : m_length(length)
{
    // An empty list has no run at all, because each run covers at least one character.
    if (length > 0)
        m_runs.push_back({0, attributes});
}

// Finds the first run that starts after `index` and steps back one. With runs starting at 0, 3 and
// 7, index 5 finds the third run and returns 1; index 3 also returns 1, as a run includes its
// start. The index must lie inside the text, so callers deal with empty lists and the end position
// themselves.
qsizetype AttributeRuns::runIndexAt(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_length);
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), index,
                               [](qsizetype i, const Run &r) { return i < r.start; });
    return qsizetype(it - m_runs.begin()) - 1;
}

CharRange AttributeRuns::runRange(qsizetype runIndex) const
{
    const qsizetype start = m_runs[size_t(runIndex)].start;
    const qsizetype end =
        runIndex + 1 < qsizetype(m_runs.size()) ? m_runs[size_t(runIndex + 1)].start : m_length;
    return {start, end - start};
}

const Attributes &AttributeRuns::attributesAt(qsizetype index, CharRange *effectiveRange) const
{
    // The method returns a reference, so the empty result has to outlive the call. A reference to
    // a run's attributes holds only until the runs are next changed.
    static const Attributes empty;
    if (index < 0 || index >= m_length) {
        if (effectiveRange)
            *effectiveRange = {CharRange::NotFound, 0};
        return empty;
    }
    const qsizetype r = runIndexAt(index);
    if (effectiveRange)
        *effectiveRange = runRange(r);
    return m_runs[size_t(r)].attributes;
}

// Makes a run start at `at` without changing the attributes of any character: the new run copies
// those of the run it is cut from. The start and end of the text are borders already. Two equal
// neighbours may result, so callers finish with `coalesce`.
void AttributeRuns::split(qsizetype at)
{
    if (at <= 0 || at >= m_length)
        return;
    const qsizetype r = runIndexAt(at);
    if (m_runs[size_t(r)].start == at)
        return;
    m_runs.insert(m_runs.begin() + r + 1, Run{at, m_runs[size_t(r)].attributes});
}

void AttributeRuns::coalesce(qsizetype firstRun, qsizetype lastRun)
{
    // Run 0 has no predecessor to compare with, and callers may pass an index one past the last
    // run, so both bounds are cut to what exists.
    firstRun = std::max<qsizetype>(firstRun, 1);
    lastRun = std::min<qsizetype>(lastRun, qsizetype(m_runs.size()) - 1);
    // Goes backwards because erasing a run moves those after it down; the indices still to be
    // visited stay valid.
    for (qsizetype i = lastRun; i >= firstRun; --i) {
        if (m_runs[size_t(i)].attributes == m_runs[size_t(i - 1)].attributes)
            m_runs.erase(m_runs.begin() + i);
    }
}

// Applies `fn` to exactly the runs inside the range. On a single run of length 10, the range {3,
// 4} cuts at 3 and 7, giving starts 0, 3 and 7, and `fn` sees only the middle one. If it changes
// nothing, merging restores the single run.
template<typename Fn> void AttributeRuns::modify(CharRange range, Fn &&fn)
{
    if (range.length <= 0)
        return;
    split(range.location);
    split(range.end());
    const qsizetype first = runIndexAt(range.location);
    qsizetype last = first;
    while (last + 1 < qsizetype(m_runs.size()) && m_runs[size_t(last + 1)].start < range.end())
        ++last;
    for (qsizetype i = first; i <= last; ++i)
        fn(m_runs[size_t(i)].attributes);
    // One run beyond the last is included, because the border at the end of the range may have
    // become needless as well as the one at its start.
    coalesce(first, last + 1);
}

void AttributeRuns::setAttributes(CharRange range, const Attributes &attributes)
{
    modify(range, [&](Attributes &a) { a = attributes; });
}

void AttributeRuns::addAttributes(CharRange range, const Attributes &attributes)
{
    // Keys already present get the new value; other keys of the run stay, unlike in
    // `setAttributes`.
    modify(range, [&](Attributes &a) {
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            a.insert(it.key(), it.value());
    });
}

void AttributeRuns::removeAttribute(CharRange range, const QString &key)
{
    modify(range, [&](Attributes &a) { a.remove(key); });
}

void AttributeRuns::replace(CharRange range, qsizetype insertedLength, const Attributes &attributes)
{
    replace(range, AttributeRuns(insertedLength, attributes));
}

// Exchanges the runs of a range for those of `inserted` and moves everything behind it. With
// starts 0, 3, 7 and length 10, replacing {3, 4} by two characters drops the run at 3, moves the
// one at 7 to 5, puts the new run at 3 and leaves length 8.
void AttributeRuns::replace(CharRange range, const AttributeRuns &inserted)
{
    Q_ASSERT(range.location >= 0 && range.end() <= m_length);
    // Cut the removed part out.
    split(range.location);
    split(range.end());
    qsizetype firstRemoved = qsizetype(m_runs.size());
    qsizetype endRemoved = qsizetype(m_runs.size());
    if (range.length > 0) {
        firstRemoved = runIndexAt(range.location);
        endRemoved = firstRemoved;
        while (endRemoved < qsizetype(m_runs.size()) &&
               m_runs[size_t(endRemoved)].start < range.end())
            ++endRemoved;
    } else {
        // A pure insertion removes no run. After the split, the first run starting at or after the
        // location is the insertion point; at the end of the text there is none, and the new runs
        // go last.
        auto it = std::lower_bound(m_runs.begin(), m_runs.end(), range.location,
                                   [](const Run &r, qsizetype i) { return r.start < i; });
        firstRemoved = endRemoved = qsizetype(it - m_runs.begin());
    }
    m_runs.erase(m_runs.begin() + firstRemoved, m_runs.begin() + endRemoved);
    const qsizetype delta = inserted.m_length - range.length;
    // Runs behind the cut move before the new ones are inserted, so the shift does not touch the
    // inserted starts.
    for (size_t i = size_t(firstRemoved); i < m_runs.size(); ++i)
        m_runs[i].start += delta;
    std::vector<Run> add;
    add.reserve(inserted.m_runs.size());
    for (const Run &r : inserted.m_runs)
        add.push_back({r.start + range.location, r.attributes});
    m_runs.insert(m_runs.begin() + firstRemoved, add.begin(), add.end());
    m_length += delta;
    // Covers the borders before, between and after the inserted runs. With nothing inserted it
    // still compares the two sides of the cut, which may now be equal.
    coalesce(firstRemoved, firstRemoved + qsizetype(add.size()));
}

AttributeRuns AttributeRuns::sub(CharRange range) const
{
    AttributeRuns out;
    out.m_length = range.length;
    if (range.length <= 0)
        return out;
    for (qsizetype r = runIndexAt(range.location); r < qsizetype(m_runs.size()); ++r) {
        const Run &run = m_runs[size_t(r)];
        if (run.start >= range.end())
            break;
        // The first run may begin before the range, so its start is raised to 0: with starts 0, 3
        // and 7, the range {5, 4} gives runs at 0 and 2.
        out.m_runs.push_back({std::max<qsizetype>(run.start - range.location, 0), run.attributes});
    }
    return out;
}

void AttributeRuns::append(const AttributeRuns &other)
{
    replace({m_length, 0}, other);
}

void AttributeRuns::enumerate(CharRange range, bool reverse,
                              const std::function<bool(const Attributes &, CharRange)> &fn) const
{
    range.location = std::clamp<qsizetype>(range.location, 0, m_length);
    range.length = std::clamp<qsizetype>(range.length, 0, m_length - range.location);
    if (range.length == 0)
        return;
    const qsizetype first = runIndexAt(range.location);
    // `end()` is exclusive, so the last character is one before it; the check for an empty range
    // above keeps this index valid.
    const qsizetype last = runIndexAt(range.end() - 1);
    auto visit = [&](qsizetype r) {
        const CharRange rr = runRange(r);
        // The outer runs are clipped to the range, so `fn` is not handed characters outside it. In
        // reverse only the order of the runs changes, and returning false ends the walk in either
        // direction.
        const qsizetype s = std::max(rr.location, range.location);
        const qsizetype e = std::min(rr.end(), range.end());
        return fn(m_runs[size_t(r)].attributes, {s, e - s});
    };
    if (!reverse) {
        for (qsizetype r = first; r <= last; ++r)
            if (!visit(r))
                return;
    } else {
        for (qsizetype r = last; r >= first; --r)
            if (!visit(r))
                return;
    }
}

// ---- AttributedString ------------------------------------------------------------------------

AttributedString::AttributedString(const QString &text, const Attributes &attributes)
    : m_text(text), m_runs(text.size(), attributes)
{
}

AttributedString::AttributedString(QString text, AttributeRuns runs)
    : m_text(std::move(text)), m_runs(std::move(runs))
{
    // The runs must describe exactly this text, since later edits use the same range for both.
    Q_ASSERT(m_runs.length() == m_text.size());
}

Attributes AttributedString::attributes(qsizetype index, CharRange *effectiveRange) const
{
    return m_runs.attributesAt(index, effectiveRange);
}

QVariant AttributedString::attribute(const QString &key, qsizetype index,
                                     CharRange *effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = {CharRange::NotFound, 0};
        return {};
    }
    // A missing key gives an invalid `QVariant`. It compares like any other value, so the
    // effective range can also be a stretch that lacks the key.
    const QVariant value = m_runs.attributesAt(index).value(key);
    if (effectiveRange) {
        // Widen over neighbouring runs with the same value.
        qsizetype r = m_runs.runIndexAt(index);
        // A run ends where any attribute changes, so the range for one key may span several runs.
        // If runs at 0 and 3 differ only in colour and the one at 7 has another font, asking for
        // the font at 4 gives {0, 7}.
        qsizetype first = r, last = r;
        const auto &runs = m_runs.runs();
        while (first > 0 && runs[size_t(first - 1)].attributes.value(key) == value)
            --first;
        while (last + 1 < qsizetype(runs.size()) &&
               runs[size_t(last + 1)].attributes.value(key) == value)
            ++last;
        const qsizetype s = m_runs.runRange(first).location;
        *effectiveRange = {s, m_runs.runRange(last).end() - s};
    }
    return value;
}

bool AttributedString::replace(CharRange range, const AttributedString &with)
{
    if (!fits(range))
        return false;
    if (range.location == 0 && range.length == length()) {
        // Replacing everything shares the new characters instead of copying them: for a text of
        // megabytes the copy is a fresh allocation, page faults and all, while the caller waits.
        m_text = with.m_text;
        m_runs = with.m_runs;
        return true;
    }
    m_text.replace(range.location, range.length, with.m_text);
    m_runs.replace(range, with.m_runs);
    return true;
}

// Plain text takes its attributes from its surroundings: from the first character it replaces,
// else from the character before the insertion point, else from the first character of the text.
// Inserting at 3, where a new run starts, therefore continues the run before it. In an empty text
// there is nothing to take over, and the new text has no attributes.
bool AttributedString::replace(CharRange range, const QString &with)
{
    if (!fits(range))
        return false;
    Attributes attrs;
    if (range.length > 0)
        attrs = m_runs.attributesAt(range.location);
    else if (range.location > 0)
        attrs = m_runs.attributesAt(range.location - 1);
    else if (length() > 0)
        attrs = m_runs.attributesAt(0);
    // The attributes were read above, before the edit, because the characters they come from may
    // be removed here.
    m_text.replace(range.location, range.length, with);
    m_runs.replace(range, with.size(), attrs);
    return true;
}

bool AttributedString::setAttributes(CharRange range, const Attributes &attributes)
{
    if (!fits(range))
        return false;
    m_runs.setAttributes(range, attributes);
    return true;
}

bool AttributedString::addAttributes(CharRange range, const Attributes &attributes)
{
    if (!fits(range))
        return false;
    m_runs.addAttributes(range, attributes);
    return true;
}

bool AttributedString::addAttribute(CharRange range, const QString &key, const QVariant &value)
{
    return addAttributes(range, Attributes{{key, value}});
}

bool AttributedString::removeAttribute(CharRange range, const QString &key)
{
    if (!fits(range))
        return false;
    m_runs.removeAttribute(range, key);
    return true;
}

void AttributedString::append(const AttributedString &other)
{
    // Text and runs grow by the same length, so no range test is needed.
    m_text.append(other.m_text);
    m_runs.append(other.m_runs);
}

void AttributedString::append(const QString &text, const Attributes &attributes)
{
    append(AttributedString(text, attributes));
}

AttributedString AttributedString::substring(CharRange range) const
{
    // A range that does not fit gives an empty string, which callers can't tell from the result
    // for an empty range.
    if (!fits(range))
        return {};
    return AttributedString(m_text.mid(range.location, range.length), m_runs.sub(range));
}

void AttributedString::enumerateAttributes(
    CharRange range, bool reverse,
    const std::function<bool(const Attributes &, CharRange)> &fn) const
{
    m_runs.enumerate(range, reverse, fn);
}

// Reports each stretch over which one key keeps its value, although runs also break where other
// keys change. A stretch is held back in `pending` until a different value shows that it is
// complete. Stretches without the key are reported too, with an invalid value.
void AttributedString::enumerateAttribute(
    const QString &key, CharRange range, bool reverse,
    const std::function<bool(const QVariant &, CharRange)> &fn) const
{
    // Merge neighbouring runs that agree on this key.
    std::optional<QVariant> current;
    CharRange pending;
    bool stopped = false;
    m_runs.enumerate(range, reverse, [&](const Attributes &a, CharRange r) {
        const QVariant v = a.value(key);
        // `current` is optional so that "nothing seen yet" differs from an invalid value, which
        // stands for a missing key.
        if (current && *current == v) {
            // Forward, the stretch grows at its end; in reverse, at its start: {7, 3} joined by
            // {3, 4} becomes {3, 7}.
            pending = reverse ? CharRange{r.location, pending.end() - r.location}
                              : CharRange{pending.location, r.end() - pending.location};
            return true;
        }
        if (current && !fn(*current, pending)) {
            stopped = true;
            return false;
        }
        current = v;
        pending = r;
        return true;
    });
    // The last stretch has no successor to trigger its report, so it is delivered here, unless
    // `fn` has already asked to stop.
    if (!stopped && current)
        fn(*current, pending);
}

bool AttributedString::containsAttachments() const
{
    for (const auto &run : m_runs.runs())
        if (run.attributes.contains(Attr::Attachment))
            return true;
    return false;
}

} // namespace textkit
