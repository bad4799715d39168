#include "umbrisk/HiddenSceneModifier.h"

#include "umbrisk/Handlers.h"
#include "umbrisk/UmbriskLogging_p.h"

#include <QObject>
#include <QPointer>

namespace umbrisk {

class HiddenSceneModifierPrivate
{
public:
    QPointer<QObject> content;
};

namespace {

template<class Call> QObject *forward(const char *modifier, QObject *scene, Call call)
{
    ModifierHandler *handler = modifierHandler();
    if (!handler) {
        qCWarning(lcUmbrisk, "%s: no modifier handler is installed; the scene stays as it is",
                  modifier);
        return scene;
    }
    if (!scene) {
        qCWarning(lcUmbrisk, "%s: the scene is gone", modifier);
        return nullptr;
    }
    return call(*handler);
}

} // namespace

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
    return forward("windowBackground", content(),
                   [&](ModifierHandler &h) { return h.windowBackground(content(), style); });
}

QObject *HiddenSceneModifier::defaultVisibility(Visibility visibility) const
{
    return forward("defaultVisibility", content(),
                   [&](ModifierHandler &h) { return h.defaultVisibility(content(), visibility); });
}

QObject *HiddenSceneModifier::windowShouldClose(std::function<bool()> shouldClose) const
{
    return forward("windowShouldClose", content(), [&](ModifierHandler &h) {
        return h.windowShouldClose(content(), std::move(shouldClose));
    });
}

HiddenSceneModifier hidden(QObject *scene)
{
    return HiddenSceneModifier(scene);
}

} // namespace umbrisk
