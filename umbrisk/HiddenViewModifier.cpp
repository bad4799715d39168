/*
 * Wraps a view, held weakly, and passes each modifier call to the installed modifier handler.
 * Every member modifier takes the same path: `forwardModifier` looks up the handler, checks that
 * the view still exists, then runs a closure that calls the handler's member of the same name.
 * Arguments are neither checked nor changed on the way. The caller must go on with the returned
 * widget, since the handler may put a container in the view's place, and this wrapper still holds
 * the original view.
 */
#include "umbrisk/HiddenViewModifier.h"

#include "umbrisk/Forward_p.h"
#include "umbrisk/UmbriskLogging_p.h"

#include <QPointer>
#include <QWidget>

namespace umbrisk {

class HiddenViewModifierPrivate
{
public:
    // Becomes null by itself when the view is destroyed, so a wrapper that outlives its view leads
    // to a warning and nullptr, not a dangling pointer.
    QPointer<QWidget> content;
};

HiddenViewModifier::HiddenViewModifier(QWidget *content)
    : d_ptr(new HiddenViewModifierPrivate{content})
{
}

// The copy gets its own private object but points to the same view; no widget is duplicated.
HiddenViewModifier::HiddenViewModifier(const HiddenViewModifier &other)
    : d_ptr(new HiddenViewModifierPrivate(*other.d_ptr))
{
}

HiddenViewModifier &HiddenViewModifier::operator=(const HiddenViewModifier &other)
{
    *d_ptr = *other.d_ptr;
    return *this;
}

// Must stay in this source file, where the private class is complete and unique_ptr can delete it.
// The view itself is not deleted.
HiddenViewModifier::~HiddenViewModifier() = default;

QWidget *HiddenViewModifier::content() const
{
    Q_D(const HiddenViewModifier);
    return d->content;
}

QWidget *HiddenViewModifier::formInsets(Edges edges, qreal length) const
{
    // Without a handler this gives back the held view. The handler is tested first, so with no
    // handler and a deleted view the result is nullptr but the warning names the missing handler.
    return forwardModifier("formInsets", content(), [&](ModifierHandler &h) {
        return h.formInsets(content(), edges, length);
    });
}

QWidget *HiddenViewModifier::formInsets(Edges edges, const EdgeInsets &insets) const
{
    return forwardModifier("formInsets", content(), [&](ModifierHandler &h) {
        return h.formInsets(content(), edges, insets);
    });
}

QWidget *HiddenViewModifier::formRowInsets(const std::optional<EdgeInsets> &insets) const
{
    // An empty optional is forwarded as it is, so its meaning is left to the handler; the same
    // holds for the level and the two backgrounds below.
    return forwardModifier("formRowInsets", content(),
                           [&](ModifierHandler &h) { return h.formRowInsets(content(), insets); });
}

QWidget *HiddenViewModifier::formRowIndentationLevel(std::optional<int> level) const
{
    return forwardModifier("formRowIndentationLevel", content(), [&](ModifierHandler &h) {
        return h.formRowIndentationLevel(content(), level);
    });
}

QWidget *HiddenViewModifier::formBackground(const std::optional<QBrush> &style) const
{
    return forwardModifier("formBackground", content(),
                           [&](ModifierHandler &h) { return h.formBackground(content(), style); });
}

QWidget *HiddenViewModifier::formRowBackground(const std::optional<QBrush> &style) const
{
    return forwardModifier("formRowBackground", content(), [&](ModifierHandler &h) {
        return h.formRowBackground(content(), style);
    });
}

QWidget *HiddenViewModifier::sectionBackground(Visibility visibility) const
{
    return forwardModifier("sectionBackground", content(), [&](ModifierHandler &h) {
        return h.sectionBackground(content(), visibility);
    });
}

QWidget *HiddenViewModifier::formInfoAction(std::function<void()> action) const
{
    // The closure runs at most once, during this call, so `action` can be captured by reference
    // and moved out.
    return forwardModifier("formInfoAction", content(), [&](ModifierHandler &h) {
        return h.formInfoAction(content(), std::move(action));
    });
}

QWidget *HiddenViewModifier::formRowInfoVisibility(Visibility visibility) const
{
    return forwardModifier("formRowInfoVisibility", content(), [&](ModifierHandler &h) {
        return h.formRowInfoVisibility(content(), visibility);
    });
}

QWidget *HiddenViewModifier::formAccessory(QWidget *accessories) const
{
    // `accessories` is not tested for null. If the call is not forwarded, because there is no
    // handler or the held view is gone, nothing takes the widget and it stays with the caller.
    return forwardModifier("formAccessory", content(), [&](ModifierHandler &h) {
        return h.formAccessory(content(), accessories);
    });
}

QWidget *HiddenViewModifier::formAccessoryVisibility(Visibility visibility) const
{
    return forwardModifier("formAccessoryVisibility", content(), [&](ModifierHandler &h) {
        return h.formAccessoryVisibility(content(), visibility);
    });
}

QWidget *HiddenViewModifier::bottomBar(QWidget *bar) const
{
    // As with `formAccessory`, `bar` is left untouched when nothing is forwarded, so the caller
    // still has to deal with it.
    return forwardModifier("bottomBar", content(),
                           [&](ModifierHandler &h) { return h.bottomBar(content(), bar); });
}

QWidget *HiddenViewModifier::accessoryBar(QWidget *bar) const
{
    return forwardModifier("accessoryBar", content(),
                           [&](ModifierHandler &h) { return h.accessoryBar(content(), bar); });
}

QWidget *HiddenViewModifier::variableBlur(qreal maxRadius, const QImage &mask, bool opaque) const
{
    return forwardModifier("variableBlur", content(), [&](ModifierHandler &h) {
        return h.variableBlur(content(), maxRadius, mask, opaque);
    });
}

QWidget *HiddenViewModifier::onReselect(bool enabled, std::function<void()> perform) const
{
    // The call is forwarded even when `enabled` is false. An omitted `perform` arrives as an empty
    // std::function, which the handler has to test before calling.
    return forwardModifier("onReselect", content(), [&](ModifierHandler &h) {
        return h.onReselect(content(), enabled, std::move(perform));
    });
}

QWidget *HiddenViewModifier::fullScreenToolbarBehavior(FullScreenToolbarBehavior behavior) const
{
    return forwardModifier("fullScreenToolbarBehavior", content(), [&](ModifierHandler &h) {
        return h.fullScreenToolbarBehavior(content(), behavior);
    });
}

QWidget *HiddenViewModifier::listReorderControlVisibility(ListAccessoryVisibility visibility) const
{
    return forwardModifier("listReorderControlVisibility", content(), [&](ModifierHandler &h) {
        return h.listReorderControlVisibility(content(), visibility);
    });
}

HiddenViewModifier hidden(QWidget *view)
{
    return HiddenViewModifier(view);
}

// Bypasses `forwardModifier` because it builds a new form and has no held view to fall back on:
// without a handler the result is nullptr, not `content`, and both widgets stay as they were.
// Neither argument is tested for null before it is passed on.
QWidget *formWithFooter(QWidget *content, QWidget *footer)
{
    ModifierHandler *handler = modifierHandler();
    if (!handler) {
        qCWarning(lcUmbrisk, "formWithFooter: no modifier handler is installed");
        return nullptr;
    }
    return handler->formWithFooter(content, footer);
}

} // namespace umbrisk
