#pragma once

#include "introspection/MainThread.h"
#include "introspection/PlatformViewController.h"

#include <QList>
#include <QWidget>
#include <QWindow>

#include <concepts>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace introspection {

/// The dynamic property that marks the library's own objects; searches pass over them.
inline constexpr char introspectionMarkerProperty[] = "isIntrospectionPlatformEntity";

/// True when `object` carries the library's marker with the value true.
bool isIntrospectionPlatformEntity(const QObject *object);
void markAsIntrospectionPlatformEntity(QObject *object);

/**
 * The tree that a kind of platform object walks. Widgets walk the widget tree of one window,
 * controllers the controller tree, and windows stand alone.
 */
template<class Base> struct PlatformEntityTree;

template<> struct PlatformEntityTree<QWidget>
{
    /// The parent widget; a window has none, as the tree of one window ends at it.
    static QWidget *ancestor(const QWidget *widget)
    {
        return widget->isWindow() ? nullptr : widget->parentWidget();
    }
    /// The child widgets in stacking order, leaving out child windows.
    static QList<QWidget *> descendants(const QWidget *widget)
    {
        QList<QWidget *> widgets;
        for (QObject *child : widget->children()) {
            if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
                widgets.append(static_cast<QWidget *>(child));
        }
        return widgets;
    }
    /// Counts the widget itself, as a view counts itself among its own descendants.
    static bool isDescendant(const QWidget *widget, const QWidget *other)
    {
        return widget == other || other->isAncestorOf(widget);
    }
};

template<> struct PlatformEntityTree<PlatformViewController>
{
    static PlatformViewController *ancestor(const PlatformViewController *controller)
    {
        return controller->parentViewController();
    }
    static QList<PlatformViewController *> descendants(const PlatformViewController *controller)
    {
        return controller->childViewControllers();
    }
    /// A controller is not its own descendant.
    static bool isDescendant(const PlatformViewController *controller,
                             const PlatformViewController *other)
    {
        for (auto *up = controller->parentViewController(); up; up = up->parentViewController()) {
            if (up == other)
                return true;
        }
        return false;
    }
};

template<> struct PlatformEntityTree<QWindow>
{
    static QWindow *ancestor(const QWindow *) { return nullptr; }
    static QList<QWindow *> descendants(const QWindow *) { return {}; }
    static bool isDescendant(const QWindow *, const QWindow *) { return false; }
};

/// A class whose objects the library can find: a widget, a controller or a window class.
template<class E>
concept PlatformEntity = std::derived_from<E, QWidget> ||
    std::derived_from<E, PlatformViewController> || std::derived_from<E, QWindow>;

/// The class whose tree an entity walks.
template<PlatformEntity E>
using PlatformEntityBase =
    std::conditional_t<std::derived_from<E, QWidget>, QWidget,
                       std::conditional_t<std::derived_from<E, PlatformViewController>,
                                          PlatformViewController, QWindow>>;

/// `object` as a T, or null.
template<PlatformEntity T, class Base> T *entityCast(Base *object)
{
    if constexpr (std::is_same_v<T, Base>)
        return object;
    else
        return dynamic_cast<T *>(object);
}

/// The parent, grandparent and so on of an entity, nearest first, the entity itself excluded.
template<class Base> class Ancestors
{
public:
    explicit Ancestors(Base *entity) : m_entity(entity) {}

    class iterator
    {
    public:
        using value_type = Base *;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(Base *at) : m_at(at) {}
        Base *operator*() const { return m_at; }
        iterator &operator++()
        {
            m_at = PlatformEntityTree<Base>::ancestor(m_at);
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return m_at == nullptr; }

    private:
        Base *m_at = nullptr;
    };

    iterator begin() const
    {
        return iterator(m_entity ? PlatformEntityTree<Base>::ancestor(m_entity) : nullptr);
    }
    std::default_sentinel_t end() const { return {}; }

private:
    Base *m_entity;
};

/**
 * Every entity below `root` in depth-first pre-order (a node, then its first child's subtree,
 * then the next child's), `root` itself excluded. Made lazily, so a search that stops early
 * visits no more of the tree than it needs.
 */
template<class Base> class Descendants
{
public:
    explicit Descendants(Base *root) : m_root(root) {}

    class iterator
    {
    public:
        using value_type = Base *;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(Base *root)
        {
            if (root)
                push(root);
            advance();
        }
        Base *operator*() const { return m_at; }
        iterator &operator++()
        {
            push(m_at);
            advance();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return m_at == nullptr; }

    private:
        void push(Base *node)
        {
            m_pending.push_back({PlatformEntityTree<Base>::descendants(node), 0});
        }
        void advance()
        {
            m_at = nullptr;
            while (!m_pending.empty()) {
                auto &[children, next] = m_pending.back();
                if (next < children.size()) {
                    m_at = children.at(next++);
                    return;
                }
                m_pending.pop_back();
            }
        }

        std::vector<std::pair<QList<Base *>, qsizetype>> m_pending;
        Base *m_at = nullptr;
    };

    iterator begin() const { return iterator(m_root); }
    std::default_sentinel_t end() const { return {}; }

private:
    Base *m_root;
};

template<class Base> Ancestors<Base> ancestors(Base *entity)
{
    return Ancestors<Base>(entity);
}

template<class Base> Descendants<Base> allDescendants(Base *entity)
{
    return Descendants<Base>(entity);
}

/// The entity itself or its nearest ancestor below which `other` lies; null when none is.
template<class Base> Base *nearestCommonAncestor(Base *entity, Base *other)
{
    for (Base *candidate = entity; candidate;
         candidate = PlatformEntityTree<Base>::ancestor(candidate)) {
        if (PlatformEntityTree<Base>::isDescendant(other, candidate))
            return candidate;
    }
    return nullptr;
}

/**
 * Calls `visit` with each descendant of `common` from `bottom` (included) up to `top` (excluded),
 * in pre-order, until `visit` returns true. Returns whether it did.
 */
template<class Base, class Visit>
bool forEachDescendantBetween(Base *common, Base *bottom, Base *top, Visit &&visit)
{
    bool inside = false;
    for (Base *entity : allDescendants(common)) {
        if (!inside) {
            if (entity != bottom)
                continue;
            inside = true;
        }
        if (entity == top)
            return false;
        if (visit(entity))
            return true;
    }
    return false;
}

/// The anchor paired with a host: its controller for the host's controller, its view for the
/// host's view; null for anything else or when the anchor is gone.
PlatformViewController *introspectionAnchorEntity(PlatformViewController *entity);
QWidget *introspectionAnchorEntity(QWidget *entity);
inline QWindow *introspectionAnchorEntity(QWindow *)
{
    return nullptr;
}

/**
 * The first T that lies between `entry`'s anchor and `entry` itself, outermost first, passing over
 * the library's own objects: the object behind the view that the introspection was applied to.
 */
template<PlatformEntity T> T *receiver(PlatformEntityBase<T> *entry)
{
    using Base = PlatformEntityBase<T>;
    if (!entry || !detail::onMainThread())
        return nullptr;
    Base *anchor = introspectionAnchorEntity(entry);
    if (!anchor)
        return nullptr;
    Base *common = nearestCommonAncestor(anchor, entry);
    if (!common)
        return nullptr;
    T *found = nullptr;
    forEachDescendantBetween(common, anchor, entry, [&found](Base *entity) {
        if (isIntrospectionPlatformEntity(entity))
            return false;
        found = entityCast<T>(entity);
        return found != nullptr;
    });
    return found;
}

/// The nearest ancestor of `entry` that is a T, passing over the library's own objects.
template<PlatformEntity T> T *ancestor(PlatformEntityBase<T> *entry)
{
    if (!entry || !detail::onMainThread())
        return nullptr;
    for (auto *entity : ancestors(entry)) {
        if (isIntrospectionPlatformEntity(entity))
            continue;
        if (T *found = entityCast<T>(entity))
            return found;
    }
    return nullptr;
}

} // namespace introspection
