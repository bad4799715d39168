#pragma once

// Environment keys through which the form modifiers (see HiddenModifiers.h) reach the form pages,
// sections and rows below the widget they were applied to.

#include "platform/ui/LayoutTypes.h"

#include <QBrush>

#include <functional>
#include <optional>

namespace platform::ui {

/// Insets of a form's content from the page's edges; an edge without a value keeps the style's.
struct FormInsets
{
    std::optional<qreal> top;
    std::optional<qreal> leading;
    std::optional<qreal> bottom;
    std::optional<qreal> trailing;

    friend bool operator==(const FormInsets &, const FormInsets &) = default;

    /// These insets with the edges in `edges` taken from `insets`.
    FormInsets with(Edges edges, const EdgeInsets &insets) const
    {
        FormInsets result = *this;
        if (edges & Edge::Top)
            result.top = insets.top;
        if (edges & Edge::Leading)
            result.leading = insets.leading;
        if (edges & Edge::Bottom)
            result.bottom = insets.bottom;
        if (edges & Edge::Trailing)
            result.trailing = insets.trailing;
        return result;
    }

    /// The insets, with `fallback` for each edge without a value.
    EdgeInsets resolved(const EdgeInsets &fallback) const
    {
        return {top.value_or(fallback.top), leading.value_or(fallback.leading),
                bottom.value_or(fallback.bottom), trailing.value_or(fallback.trailing)};
    }
};

struct FormInsetsKey
{
    using Value = FormInsets;
    static Value defaultValue() { return {}; }
};

/// Insets of each row's content inside the row; none keeps the style's.
struct FormRowInsetsKey
{
    using Value = std::optional<EdgeInsets>;
    static Value defaultValue() { return std::nullopt; }
};

/// How many steps a row's content is indented from the leading edge; none is no indentation.
struct FormRowIndentationLevelKey
{
    using Value = std::optional<int>;
    static Value defaultValue() { return std::nullopt; }
};

/// The fill behind a form page; none keeps the window's.
struct FormBackgroundKey
{
    using Value = std::optional<QBrush>;
    static Value defaultValue() { return std::nullopt; }
};

/// The fill of the grouped box behind rows; none keeps the style's.
struct FormRowBackgroundKey
{
    using Value = std::optional<QBrush>;
    static Value defaultValue() { return std::nullopt; }
};

/// Whether sections draw the box behind their rows (the grouped style does by default).
struct SectionBackgroundKey
{
    using Value = Visibility;
    static Value defaultValue() { return Visibility::Automatic; }
};

/// What the info button of a row does; no action shows no info button.
struct FormInfoActionKey
{
    using Value = std::function<void()>;
    static Value defaultValue() { return {}; }
};

/// Whether rows show their info button when they have an action.
struct FormRowInfoVisibilityKey
{
    using Value = Visibility;
    static Value defaultValue() { return Visibility::Automatic; }
};

/// Whether a form shows its accessories.
struct FormAccessoryVisibilityKey
{
    using Value = Visibility;
    static Value defaultValue() { return Visibility::Automatic; }
};

/// Whether the views below are in editing mode (lists show their reorder controls then).
struct EditModeKey
{
    using Value = bool;
    static Value defaultValue() { return false; }
};

} // namespace platform::ui
