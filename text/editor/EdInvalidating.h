#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace editor {

/// The kinds of invalidation a display-affecting property of the editor can ask for.
enum class EdInvalidation
{
    Display,        ///< repaint
    Layout,         ///< a posted layout request
    InsertionPoint, ///< rebuild the caret views
    CursorRects,    ///< refresh the mouse cursor shapes
    LayoutViewport, ///< lay out the viewport again at once
};

/// Receives the invalidations that an `EdInvalidating` value asks for.
class EdInvalidationTarget
{
public:
    virtual void invalidate(EdInvalidation kind) = 0;

protected:
    ~EdInvalidationTarget() = default;
};

/// A stored value that runs a fixed list of invalidations, in order, whenever an assignment
/// actually changes it. Assigning the value already held runs nothing.
template<typename T> class EdInvalidating
{
public:
    EdInvalidating(T initial, std::initializer_list<EdInvalidation> kinds)
        : m_value(std::move(initial))
    {
        for (EdInvalidation kind : kinds) {
            if (m_count < m_kinds.size())
                m_kinds[m_count++] = kind;
        }
    }

    const T &get() const { return m_value; }
    operator const T &() const { return m_value; }

    /// Stores @p value and, when it differs from the held one, invalidates @p target with every
    /// kind in declaration order. Returns whether the value changed.
    bool set(EdInvalidationTarget &target, T value)
    {
        if (m_value == value)
            return false;
        m_value = std::move(value);
        for (std::size_t i = 0; i < m_count; ++i)
            target.invalidate(m_kinds[i]);
        return true;
    }

    /// Stores without running any invalidation (construction-time defaults).
    void setSilently(T value) { m_value = std::move(value); }

private:
    T m_value;
    std::array<EdInvalidation, 5> m_kinds{};
    std::size_t m_count = 0;
};

} // namespace editor
