#pragma once

#include "umbrisk/UmbriskGlobal.h"

#include <QBrush>
#include <QImage>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace umbrisk {

class HiddenViewModifierPrivate;

/**
 * Holds a view and applies the kit's unpublished modifiers to it. Made by `hidden(view)`.
 *
 * Each forwarder applies the modifier of the same name, through the installed
 * `ModifierHandler`, to the held view with the caller's arguments in the caller's order, and
 * returns the result: the same view or the container that took its place. `hidden()` can be read
 * again on that result to apply a further modifier. The wrapper owns nothing.
 */
class UMBRISK_EXPORT HiddenViewModifier
{
public:
    explicit HiddenViewModifier(QWidget *content);
    HiddenViewModifier(const HiddenViewModifier &other);
    HiddenViewModifier &operator=(const HiddenViewModifier &other);
    ~HiddenViewModifier();

    /// The held view (nullptr once it was deleted).
    QWidget *content() const;

    QWidget *formInsets(Edges edges, qreal length) const;
    QWidget *formInsets(Edges edges, const EdgeInsets &insets) const;
    QWidget *formRowInsets(const std::optional<EdgeInsets> &insets) const;
    QWidget *formRowIndentationLevel(std::optional<int> level) const;
    QWidget *formBackground(const std::optional<QBrush> &style) const;
    QWidget *formRowBackground(const std::optional<QBrush> &style) const;
    QWidget *sectionBackground(Visibility visibility) const;
    QWidget *formInfoAction(std::function<void()> action) const;
    QWidget *formRowInfoVisibility(Visibility visibility) const;
    /// `accessories` is the view the caller built; it passes to the held view's form.
    QWidget *formAccessory(QWidget *accessories) const;
    QWidget *formAccessoryVisibility(Visibility visibility) const;
    QWidget *bottomBar(QWidget *content) const;
    QWidget *accessoryBar(QWidget *content) const;
    QWidget *variableBlur(qreal maxRadius, const QImage &mask, bool opaque) const;
    /// `enabled` is the kit's "is enabled" flag; no action reaches the kit as no action.
    QWidget *onReselect(bool enabled, std::function<void()> perform = {}) const;
    QWidget *fullScreenToolbarBehavior(FullScreenToolbarBehavior behavior) const;
    QWidget *listReorderControlVisibility(ListAccessoryVisibility visibility) const;

private:
    std::unique_ptr<HiddenViewModifierPrivate> d_ptr;
    Q_DECLARE_PRIVATE(HiddenViewModifier)
};

/// The gate on views: a wrapper holding `view`.
UMBRISK_EXPORT HiddenViewModifier hidden(QWidget *view);

/// A form whose content is `content` and whose footer is `footer`, built by the kit.
UMBRISK_EXPORT QWidget *formWithFooter(QWidget *content, QWidget *footer);

} // namespace umbrisk
