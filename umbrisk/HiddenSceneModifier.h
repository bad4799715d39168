#pragma once

#include "umbrisk/UmbriskGlobal.h"

#include <QBrush>

#include <functional>
#include <memory>

class QObject;

namespace umbrisk {

class HiddenSceneModifierPrivate;

/**
 * Holds a scene (a declared kind of window of the kit's window registry) and applies the kit's
 * unpublished scene modifiers to it through the installed `ModifierHandler`. Made by
 * `hidden(scene)`; returns the scene it changed.
 */
class UMBRISK_EXPORT HiddenSceneModifier
{
public:
    explicit HiddenSceneModifier(QObject *scene);
    HiddenSceneModifier(const HiddenSceneModifier &other);
    HiddenSceneModifier &operator=(const HiddenSceneModifier &other);
    ~HiddenSceneModifier();

    QObject *content() const;

    QObject *windowBackground(const QBrush &style) const;
    QObject *defaultVisibility(Visibility visibility) const;
    QObject *windowShouldClose(std::function<bool()> shouldClose) const;

private:
    std::unique_ptr<HiddenSceneModifierPrivate> d_ptr;
    Q_DECLARE_PRIVATE(HiddenSceneModifier)
};

/// The gate on scenes: a wrapper holding `scene`.
UMBRISK_EXPORT HiddenSceneModifier hidden(QObject *scene);

} // namespace umbrisk
