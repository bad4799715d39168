/*
 * Wraps a scene, held weakly, and sends each modifier through `forwardModifier` to the installed
 * handler. The result is the handler's own, the unchanged scene when no handler is installed, or
 * nullptr when the scene is gone.
 */
#include "umbrisk/HiddenSceneModifier.h"

#include "umbrisk/Forward_p.h"

#include <QObject>
#include <QPointer>

namespace umbrisk {

class HiddenSceneModifierPrivate
{
public:
    QPointer<QObject> content;
};

HiddenSceneModifier::HiddenSceneModifier(QObject *scene)
    : d_ptr(new HiddenSceneModifierPrivate{scene})
{
}

HiddenSceneModifier::HiddenSceneModifier(const HiddenSceneModifier &other)
    : d_ptr(new HiddenSceneModifierPrivate(*other.d_ptr))
{
}

HiddenSceneModifier &HiddenSceneModifier::operator=(const HiddenSceneModifier &other)
{
    *d_ptr = *other.d_ptr;
    return *this;
}

HiddenSceneModifier::~HiddenSceneModifier() = default;

QObject *HiddenSceneModifier::content() const
{
    Q_D(const HiddenSceneModifier);
    return d->content;
}

QObject *HiddenSceneModifier::windowBackground(const QBrush &style) const
{
    // `forwardModifier` has checked the first `content()` for null before it runs this closure,
    // which reads the pointer again.
    return forwardModifier("windowBackground", content(), [&](ModifierHandler &h) {
        return h.windowBackground(content(), style);
    });
}

QObject *HiddenSceneModifier::defaultVisibility(Visibility visibility) const
{
    return forwardModifier("defaultVisibility", content(), [&](ModifierHandler &h) {
        return h.defaultVisibility(content(), visibility);
    });
}

QObject *HiddenSceneModifier::windowShouldClose(std::function<bool()> shouldClose) const
{
    // Capturing by reference and moving from `shouldClose` both work because `forwardModifier`
    // runs the closure at most once, and before it returns.
    return forwardModifier("windowShouldClose", content(), [&](ModifierHandler &h) {
        return h.windowShouldClose(content(), std::move(shouldClose));
    });
}

HiddenSceneModifier hidden(QObject *scene)
{
    return HiddenSceneModifier(scene);
}

} // namespace umbrisk
