#pragma once

// The inputs of one update of `TextView`, and the steps that make and update the editor from
// them. Private to the bridge.

#include "text/bridge/TextView.h"

#include "platform/textkit/AttributedString.h"

#include <QFont>

class QWidget;

namespace editor {
class EdTextView;
}

namespace bridge {

class TextCoordinator;

/// What `TextView` hands to the editor at one update: its bindings and options, and what it read
/// from the environment and its own state at that moment.
struct TextViewRepresentable
{
    bool isEnabled = true;
    QFont font;
    qreal lineSpacing = 0.0;
    TextView::TextBinding text;
    TextView::SelectionBinding selection;
    TextView::Options options;
};

/// Makes the editor (a child of `parent`) with the coordinator as its delegate, applies the
/// options, the initial selection, the text and the plugins.
editor::EdTextView *makeView(const TextViewRepresentable &representable,
                             const TextView::Plugins &plugins, TextCoordinator &coordinator,
                             QWidget *parent);

/// Brings the editor up to date with the representable; writes only what differs.
void updateView(const TextViewRepresentable &representable, editor::EdTextView &view,
                TextCoordinator &coordinator);

/// The text the editor shows for the bound text: the bound text itself when the paragraph style
/// of the typing attributes already has the line spacing; otherwise the typing attributes, with
/// that line spacing, laid over the whole text (they replace the text's own values). The text's
/// characters are shared, not copied.
textkit::AttributedString displayText(const textkit::AttributedString &bound, qreal lineSpacing,
                                      const textkit::Attributes &typingAttributes);

/// Equality of two attributed strings that answers at once when they share their characters.
bool sameText(const textkit::AttributedString &a, const textkit::AttributedString &b);

} // namespace bridge
