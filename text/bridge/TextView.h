#pragma once

#include "text/bridge/TextViewEnvironment.h"

#include "platform/foundation/Publisher.h"
#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"
#include "platform/ui/Binding.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace editor {
class EdPlugin;
class EdTextView;
} // namespace editor

namespace bridge {

class TextCoordinator;

/// The display options of `TextView`, a set of bits (`TextView::Options`).
struct TextViewOptions
{
    qint64 rawValue = 0;

    /// Lines wrap at the width of the editor's visible area (less the line-number gutter).
    static const TextViewOptions wrapLines;
    /// The line or lines holding the caret are highlighted.
    static const TextViewOptions highlightSelectedLine;
    /// The line-number gutter is shown.
    static const TextViewOptions showLineNumbers;

    constexpr bool contains(TextViewOptions other) const noexcept
    {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr TextViewOptions operator|(TextViewOptions other) const noexcept
    {
        return {rawValue | other.rawValue};
    }
    constexpr TextViewOptions operator&(TextViewOptions other) const noexcept
    {
        return {rawValue & other.rawValue};
    }
    constexpr TextViewOptions operator~() const noexcept { return {~rawValue}; }
    constexpr TextViewOptions &operator|=(TextViewOptions other) noexcept
    {
        rawValue |= other.rawValue;
        return *this;
    }
    constexpr bool operator==(const TextViewOptions &) const noexcept = default;
};

inline constexpr TextViewOptions TextViewOptions::wrapLines{1};
inline constexpr TextViewOptions TextViewOptions::highlightSelectedLine{2};
inline constexpr TextViewOptions TextViewOptions::showLineNumbers{4};

/**
 * The code editor (`editor::EdTextView`) as a view whose text and selection are bindings.
 *
 * - The editor shows the bound text. A change of the binding from outside replaces the editor's
 *   whole text at the next update; a change the editor wrote back itself is never pushed back.
 * - What the user does in the editor reaches the bindings on the next turn of the event loop,
 *   after the editor has finished its own change: the text as an attributed string, the selection
 *   as a range in UTF-16 code units.
 * - An absent selection leaves the editor's selection to the editor; a present one that differs
 *   from the editor's moves it.
 * - The font and the line spacing come from the environment (`FontEnvironmentKey`, set with
 *   `font()`, and `LineSpacingEnvironmentKey`); the editor is editable and selectable exactly
 *   while this widget is enabled.
 * - The options and plugins are applied once, when the editor is made; of the options only
 *   `wrapLines` follows later changes (`setOptions()`).
 *
 * Updates are coalesced: every change of an input (a binding, the environment, the enabled state,
 * the palette, the options) asks for one update on the next turn of the event loop;
 * `updateIfNeeded()` runs a pending one at once. All of it belongs to the GUI thread.
 */
class TextView : public QWidget, public TextViewModifier
{
    Q_OBJECT

public:
    /// Display options, a set of bits.
    using Options = TextViewOptions;

    using TextBinding = platform::ui::Binding<textkit::AttributedString>;
    using SelectionBinding = platform::ui::Binding<std::optional<textkit::CharRange>>;
    using Plugins = std::vector<std::shared_ptr<editor::EdPlugin>>;

    /// Makes the editor inside this widget and brings it up to date with the inputs at once.
    /// Null plugins are skipped.
    TextView(TextBinding text, SelectionBinding selection, Options options = {},
             Plugins plugins = {}, QWidget *parent = nullptr);
    ~TextView() override;

    QWidget *modifierWidget() override { return this; }
    // font() reads the widget's own font; font(const QFont &) wraps the view in a font modifier.
    using QWidget::font;
    using TextViewModifier::font;

    /// The hosted editor; it is also its own scroll view. Owned by this widget.
    editor::EdTextView *editorView() const { return m_editor; }

    Options options() const { return m_options; }
    /// Takes new options; only the wrapping follows them, at the next update.
    void setOptions(Options options);

    /// Asks for an update on the next turn of the event loop. Inputs that report their changes
    /// ask by themselves; a binding that reports nothing needs this after a change.
    void setNeedsUpdate();
    /// Runs a pending update now.
    void updateIfNeeded();

protected:
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void runUpdate();

    TextBinding m_text;
    SelectionBinding m_selection;
    Options m_options;
    editor::EdTextView *m_editor = nullptr;
    std::unique_ptr<TextCoordinator> m_coordinator;
    std::vector<platform::Subscription> m_subscriptions;
    QMetaObject::Connection m_environmentConnection;
    bool m_updatePending = false;
};

} // namespace bridge
