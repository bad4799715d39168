#pragma once

#include "platform/ui/Environment.h"

#include <QFont>
#include <QVBoxLayout>
#include <QWidget>

namespace bridge {

/// The editor's font, set for a subtree of widgets. Its default is the platform's body font,
/// made once on first read and shared by every editor that has no font of its own.
struct FontEnvironmentKey
{
    using Value = QFont;
    static Value defaultValue();
};

/// The line spacing, in points, that the editor gives every line of its text. A value that is
/// not a finite number of zero or more counts as zero.
struct LineSpacingEnvironmentKey
{
    using Value = qreal;
    static Value defaultValue() { return 0.0; }
};

/// The editor font that `widget` reads: the nearest one set on it or an ancestor, else the
/// shared default.
QFont editorFont(const QWidget *widget);

/// The line spacing that `widget` reads, made safe: not finite or negative reads as zero.
qreal editorLineSpacing(const QWidget *widget);

template<typename Key> class TextViewEnvironmentModifier;

/**
 * A view that the editor's modifiers can follow: the editor itself (`TextView`) or a modifier
 * around it. `font()` wraps the view in a modifier and hands back the modifier, so modifiers
 * chain: `(new TextView(...))->font(a)->font(b)` gives the editor `a`, since the modifier nearest
 * to the editor wins.
 */
class TextViewModifier
{
public:
    virtual ~TextViewModifier() = default;

    /// The widget that this view is.
    virtual QWidget *modifierWidget() = 0;

    /// A new modifier that holds this view and gives it, and every widget below it, `font` as the
    /// editor font. The modifier takes this view's widget as its child; the caller places the
    /// modifier where the view would have gone.
    TextViewEnvironmentModifier<FontEnvironmentKey> *font(const QFont &font);
};

/**
 * Holds a view (its content) and sets one environment value, `Key`, for it and everything below
 * it. Widgets outside the modifier, its siblings among them, do not see the value.
 */
template<typename Key>
class TextViewEnvironmentModifier final : public QWidget, public TextViewModifier
{
public:
    using Value = typename Key::Value;

    TextViewEnvironmentModifier(TextViewModifier *content, Value value, QWidget *parent = nullptr)
        : QWidget(parent), m_content(content)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (QWidget *widget = content ? content->modifierWidget() : nullptr) {
            layout->addWidget(widget);
            setFocusProxy(widget);
        }
        setValue(std::move(value));
    }

    QWidget *modifierWidget() override { return this; }
    using QWidget::font;
    using TextViewModifier::font;
    /// The view this modifier holds.
    TextViewModifier *content() const { return m_content; }

    Value value() const { return platform::ui::Environment::value<Key>(this); }
    /// Sets the value again; the views below read it at their next update.
    void setValue(Value value) { platform::ui::Environment::set<Key>(this, std::move(value)); }

private:
    TextViewModifier *m_content = nullptr;
};

inline TextViewEnvironmentModifier<FontEnvironmentKey> *TextViewModifier::font(const QFont &font)
{
    return new TextViewEnvironmentModifier<FontEnvironmentKey>(this, font);
}

} // namespace bridge
