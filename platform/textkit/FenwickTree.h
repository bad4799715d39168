#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace textkit::detail {

/// Prefix sums of doubles with point updates and search by prefix, all O(log n). Maps a y (or an
/// x) to the fragment or block that holds it.
class FenwickTree
{
public:
    FenwickTree() = default;
    explicit FenwickTree(const std::vector<double> &values) { assign(values); }

    qsizetype size() const noexcept { return qsizetype(m_values.size()); }

    /// Builds in O(n).
    void assign(const std::vector<double> &values)
    {
        m_values = values;
        rebuild();
    }

    /// Replaces the values [first, first + removed) with `inserted`, in O(n).
    void splice(qsizetype first, qsizetype removed, const std::vector<double> &inserted)
    {
        const auto at = m_values.begin() + first;
        const qsizetype count = qsizetype(inserted.size());
        if (removed > count)
            m_values.erase(at + count, at + removed);
        else if (count > removed)
            m_values.insert(at + removed, size_t(count - removed), 0.0);
        std::copy(inserted.begin(), inserted.end(), m_values.begin() + first);
        rebuild();
    }

    double value(qsizetype i) const { return m_values[size_t(i)]; }

    void set(qsizetype i, double v)
    {
        const double d = v - m_values[size_t(i)];
        if (d == 0.0)
            return;
        m_values[size_t(i)] = v;
        for (size_t k = size_t(i) + 1; k < m_tree.size(); k += k & (~k + 1))
            m_tree[k] += d;
    }

    /// Sum of values [0, i).
    double prefix(qsizetype i) const
    {
        double s = 0.0;
        for (size_t k = size_t(i); k > 0; k -= k & (~k + 1))
            s += m_tree[k];
        return s;
    }

    double total() const { return prefix(size()); }

    /// The index i with prefix(i) <= y < prefix(i + 1); 0 for y below 0 and size() - 1 past the
    /// end (-1 when empty).
    qsizetype find(double y) const
    {
        if (m_values.empty())
            return -1;
        size_t pos = 0;
        size_t step = 1;
        while (step * 2 < m_tree.size())
            step *= 2;
        double rest = y;
        for (; step > 0; step /= 2) {
            if (pos + step < m_tree.size() && m_tree[pos + step] <= rest) {
                pos += step;
                rest -= m_tree[pos];
            }
        }
        return std::min<qsizetype>(qsizetype(pos), size() - 1);
    }

private:
    void rebuild()
    {
        const size_t n = m_values.size();
        m_tree.assign(n + 1, 0.0);
        for (size_t i = 1; i <= n; ++i) {
            m_tree[i] += m_values[i - 1];
            const size_t parent = i + (i & (~i + 1));
            if (parent <= n)
                m_tree[parent] += m_tree[i];
        }
    }

    std::vector<double> m_values;
    std::vector<double> m_tree;
};

} // namespace textkit::detail
