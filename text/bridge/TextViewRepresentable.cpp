#include "text/bridge/TextViewRepresentable_p.h"

#include "text/bridge/TextCoordinator_p.h"

#include "text/editor/EdTextView.h"

#include <QScopeGuard>

namespace bridge {

using textkit::AttributedString;
using textkit::CharRange;
using Options = TextView::Options;

namespace {

/// Sets the editor's whole text to the bound one, as the bridge's own change.
void pushText(const TextViewRepresentable &representable, const AttributedString &bound,
              editor::EdTextView &view, TextCoordinator &coordinator)
{
    coordinator.isUpdating = true;
    view.setAttributedText(displayText(bound, representable.lineSpacing, view.typingAttributes()));
    coordinator.isUpdating = false;
    coordinator.didPushText(bound, representable.lineSpacing);
}

} // namespace

bool sameText(const AttributedString &a, const AttributedString &b)
{
    if (a.length() != b.length())
        return false;
    // Values handed through a binding share their characters: comparing them is then free.
    if (a.string().constData() != b.string().constData() && a.string() != b.string())
        return false;
    return a.runs() == b.runs();
}

AttributedString displayText(const AttributedString &bound, qreal lineSpacing,
                             const textkit::Attributes &typingAttributes)
{
    const QVariant styleValue = typingAttributes.value(textkit::Attr::ParagraphStyle);
    textkit::ParagraphStyle style = styleValue.userType() == qMetaTypeId<textkit::ParagraphStyle>()
                                        ? styleValue.value<textkit::ParagraphStyle>()
                                        : textkit::ParagraphStyle();
    if (style.lineSpacing == lineSpacing)
        return bound;
    style.lineSpacing = lineSpacing;
    textkit::Attributes attributes = typingAttributes;
    attributes.insert(textkit::Attr::ParagraphStyle, QVariant::fromValue(style));
    AttributedString result = bound;
    result.addAttributes(result.range(), attributes);
    return result;
}

editor::EdTextView *makeView(const TextViewRepresentable &representable,
                             const TextView::Plugins &plugins, TextCoordinator &coordinator,
                             QWidget *parent)
{
    auto *view = editor::EdTextView::scrollableTextView(QRect(), parent);
    coordinator.setEditor(view);
    coordinator.parent = representable;
    coordinator.inUpdate = true;
    const auto endUpdate = qScopeGuard([&coordinator] { coordinator.inUpdate = false; });

    view->setDelegate(&coordinator);
    view->setHighlightSelectedLine(representable.options.contains(Options::highlightSelectedLine));
    view->setIsHorizontallyResizable(!representable.options.contains(Options::wrapLines));
    // The line-number gutter, at the editor's left.
    view->setShowsLineNumbers(representable.options.contains(Options::showLineNumbers));
    view->setSelectedRange(CharRange{0, 0});
    pushText(representable, representable.text.get(), *view, coordinator);
    for (const std::shared_ptr<editor::EdPlugin> &plugin : plugins) {
        if (plugin)
            view->addPlugin(plugin);
    }
    return view;
}

void updateView(const TextViewRepresentable &representable, editor::EdTextView &view,
                TextCoordinator &coordinator)
{
    coordinator.parent = representable;
    coordinator.inUpdate = true;
    const auto endUpdate = qScopeGuard([&coordinator] { coordinator.inUpdate = false; });

    // The whole text is replaced only for a change from outside; after typing, the binding holds
    // what the editor wrote back, and comparing the two is free (they share their characters).
    const AttributedString bound = representable.text.get();
    const bool pushed = !coordinator.editorReflects(bound, representable.lineSpacing);
    if (pushed)
        pushText(representable, bound, view, coordinator);

    // A bound range that no longer fits a text just replaced described the old text: the editor
    // keeps the selection it gave the new text, and writes it back. One that does not fit an
    // unchanged text is the caller's error, which the editor reports.
    const std::optional<CharRange> selection = representable.selection.get();
    const bool stale = pushed && selection && selection->end() > view.documentRange().length();
    if (coordinator.shouldApplySelection(selection) && !stale && *selection != view.selectedRange())
        view.setSelectedRange(*selection);
    coordinator.didSeeSelection(selection);

    if (view.isEditable() != representable.isEnabled)
        view.setIsEditable(representable.isEnabled);
    if (view.isSelectable() != representable.isEnabled)
        view.setIsSelectable(representable.isEnabled);

    if (view.font() != representable.font)
        view.setFont(representable.font);

    const bool resizable = !representable.options.contains(Options::wrapLines);
    if (view.isHorizontallyResizable() != resizable)
        view.setIsHorizontallyResizable(resizable);

    view.setNeedsLayout();
    view.viewport()->update();
}

} // namespace bridge
