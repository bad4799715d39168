/*
 * Turns calls on the modifier and action handler interfaces into lines of text in a `calls` list,
 * so a test can compare a whole sequence of calls with one string list. The describe overloads
 * render the arguments, and the widget modifiers pass their finished line to record(), which also
 * picks the return value. Callbacks are either kept for the test to run later or run before the
 * method returns. The other public fields hold the answers to give, so a test sets them before the
 * call that reads them.
 */
#pragma once

// Handlers that record what Umbrisk hands them, in a readable line per call.

#include "platform/foundation/PlatformTraits.h"
#include "umbrisk/Handlers.h"

#include <QStringList>
#include <QWidget>

namespace umbrisk::testing {

// Prints the object name, so a widget that was never named comes out as empty text. Tests that
// compare these lines name their widgets first.
inline QString describe(const QWidget *widget)
{
    return widget ? widget->objectName() : QStringLiteral("null");
}

// The order is top, leading, bottom, trailing, and whole numbers print without a decimal point: 16
// on all sides gives "{16,16,16,16}".
inline QString describe(const EdgeInsets &insets)
{
    return QStringLiteral("{%1,%2,%3,%4}")
        .arg(insets.top)
        .arg(insets.leading)
        .arg(insets.bottom)
        .arg(insets.trailing);
}

// Only the colour is printed, as #rrggbb. Brushes that differ just in alpha, pattern or texture
// give the same text.
inline QString describe(const std::optional<QBrush> &style)
{
    return style ? style->color().name() : QStringLiteral("none");
}

inline QString describe(Visibility visibility)
{
    // There is no default label, so a compiler that checks switches over enums can point here when
    // a visibility is added.
    switch (visibility) {
    case Visibility::Automatic:
        return QStringLiteral("automatic");
    case Visibility::Visible:
        return QStringLiteral("visible");
    case Visibility::Hidden:
        return QStringLiteral("hidden");
    }
    // Reached only by a value outside the three cases, and keeps the function from ending without
    // a result.
    return QStringLiteral("?");
}

/// Records each forwarded modifier and returns `result` (or the content when there is none).
class RecordingModifierHandler final : public ModifierHandler
{
public:
    // Grows in call order and is not cleared by the handler, so a test that reuses one handler
    // sees the earlier lines too.
    QStringList calls;
    // Set this to tell a caller that passes on the handler's return value from one that returns
    // its own content. It is not owned here, and the scene modifiers ignore it.
    QWidget *result = nullptr;
    // Shared by formInfoAction and onReselect, so the later call wins. An empty function is stored
    // as well, and calling that would throw.
    std::function<void()> lastAction;
    std::function<bool()> lastShouldClose;

    // Both formInsets overloads log the same name; the last argument tells them apart. A length of
    // 16 ends in "16)", uniform insets of 16 end in "{16,16,16,16})". The edges are logged as the
    // integer value of the flags.
    QWidget *formInsets(QWidget *content, Edges edges, qreal length) override
    {
        return record(content, QStringLiteral("formInsets(%1, %2, %3)")
                                   .arg(describe(content))
                                   .arg(edges.toInt())
                                   .arg(length));
    }
    QWidget *formInsets(QWidget *content, Edges edges, const EdgeInsets &insets) override
    {
        return record(content, QStringLiteral("formInsets(%1, %2, %3)")
                                   .arg(describe(content))
                                   .arg(edges.toInt())
                                   .arg(describe(insets)));
    }
    // Absent insets read "none", which keeps them apart from zero insets, "{0,0,0,0}".
    QWidget *formRowInsets(QWidget *content, const std::optional<EdgeInsets> &insets) override
    {
        return record(content, QStringLiteral("formRowInsets(%1, %2)")
                                   .arg(describe(content),
                                        insets ? describe(*insets) : QStringLiteral("none")));
    }
    // An absent level reads "none" while level 0 reads "0", so a test can see which of the two was
    // forwarded.
    QWidget *formRowIndentationLevel(QWidget *content, std::optional<int> level) override
    {
        return record(content, QStringLiteral("formRowIndentationLevel(%1, %2)")
                                   .arg(describe(content),
                                        level ? QString::number(*level) : QStringLiteral("none")));
    }
    QWidget *formBackground(QWidget *content, const std::optional<QBrush> &style) override
    {
        return record(
            content,
            QStringLiteral("formBackground(%1, %2)").arg(describe(content), describe(style)));
    }
    QWidget *formRowBackground(QWidget *content, const std::optional<QBrush> &style) override
    {
        return record(
            content,
            QStringLiteral("formRowBackground(%1, %2)").arg(describe(content), describe(style)));
    }
    QWidget *sectionBackground(QWidget *content, Visibility visibility) override
    {
        return record(content, QStringLiteral("sectionBackground(%1, %2)")
                                   .arg(describe(content), describe(visibility)));
    }
    // A function has no readable form, so the line says only whether one was given; the function
    // itself goes to lastAction for the test to run.
    QWidget *formInfoAction(QWidget *content, std::function<void()> action) override
    {
        lastAction = action;
        return record(content, QStringLiteral("formInfoAction(%1, %2)")
                                   .arg(describe(content), action ? QStringLiteral("action")
                                                                  : QStringLiteral("none")));
    }
    QWidget *formRowInfoVisibility(QWidget *content, Visibility visibility) override
    {
        return record(content, QStringLiteral("formRowInfoVisibility(%1, %2)")
                                   .arg(describe(content), describe(visibility)));
    }
    QWidget *formAccessory(QWidget *content, QWidget *accessories) override
    {
        return record(
            content,
            QStringLiteral("formAccessory(%1, %2)").arg(describe(content), describe(accessories)));
    }
    QWidget *formAccessoryVisibility(QWidget *content, Visibility visibility) override
    {
        return record(content, QStringLiteral("formAccessoryVisibility(%1, %2)")
                                   .arg(describe(content), describe(visibility)));
    }
    QWidget *bottomBar(QWidget *content, QWidget *bar) override
    {
        return record(content,
                      QStringLiteral("bottomBar(%1, %2)").arg(describe(content), describe(bar)));
    }
    QWidget *accessoryBar(QWidget *content, QWidget *bar) override
    {
        return record(content,
                      QStringLiteral("accessoryBar(%1, %2)").arg(describe(content), describe(bar)));
    }
    // The mask is logged by its size alone. Radius 20 with an 8 by 4 mask on a widget named "page"
    // gives "variableBlur(page, 20, 8x4, opaque)", and a null image shows as 0x0.
    QWidget *variableBlur(QWidget *content, qreal maxRadius, const QImage &mask,
                          bool opaque) override
    {
        return record(content,
                      QStringLiteral("variableBlur(%1, %2, %3x%4, %5)")
                          .arg(describe(content))
                          .arg(maxRadius)
                          .arg(mask.width())
                          .arg(mask.height())
                          .arg(opaque ? QStringLiteral("opaque") : QStringLiteral("clear")));
    }
    // The flag and the action are logged separately, so "enabled" together with "none" is a
    // possible line.
    QWidget *onReselect(QWidget *content, bool enabled, std::function<void()> perform) override
    {
        lastAction = perform;
        return record(content,
                      QStringLiteral("onReselect(%1, %2, %3)")
                          .arg(describe(content),
                               enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                               perform ? QStringLiteral("action") : QStringLiteral("none")));
    }
    QWidget *fullScreenToolbarBehavior(QWidget *content,
                                       FullScreenToolbarBehavior behavior) override
    {
        // Logged as the enumerator's number, because there is no describe overload for this type.
        // Expected strings therefore change if the enumerators are renumbered.
        return record(content, QStringLiteral("fullScreenToolbarBehavior(%1, %2)")
                                   .arg(describe(content))
                                   .arg(int(behavior)));
    }
    QWidget *listReorderControlVisibility(QWidget *content,
                                          ListAccessoryVisibility visibility) override
    {
        return record(content, QStringLiteral("listReorderControlVisibility(%1, %2)")
                                   .arg(describe(content))
                                   .arg(int(visibility)));
    }
    QWidget *formWithFooter(QWidget *content, QWidget *footer) override
    {
        return record(
            content,
            QStringLiteral("formWithFooter(%1, %2)").arg(describe(content), describe(footer)));
    }
    // Scene modifiers write to the list directly, since record() deals in widgets. They read the
    // object name with no null check, so the scene must exist, and they return that same scene.
    QObject *windowBackground(QObject *scene, const QBrush &style) override
    {
        calls << QStringLiteral("windowBackground(%1, %2)")
                     .arg(scene->objectName(), style.color().name());
        return scene;
    }
    QObject *defaultVisibility(QObject *scene, Visibility visibility) override
    {
        calls << QStringLiteral("defaultVisibility(%1, %2)")
                     .arg(scene->objectName(), describe(visibility));
        return scene;
    }
    QObject *windowShouldClose(QObject *scene, std::function<bool()> shouldClose) override
    {
        lastShouldClose = shouldClose;
        calls << QStringLiteral("windowShouldClose(%1)").arg(scene->objectName());
        return scene;
    }
    // The answer is a variant holding a plain string, enough to see that it is passed through.
    QVariant floatingWindowStyle() override
    {
        calls << QStringLiteral("floatingWindowStyle()");
        return QStringLiteral("floating");
    }

private:
    // The common end of the widget modifiers: the line is appended first, then `result` replaces
    // the content if it is set.
    QWidget *record(QWidget *content, const QString &call)
    {
        calls << call;
        return result ? result : content;
    }
};

/// Records each action; the system version follows the platform traits.
class RecordingActionHandler final : public ActionHandler
{
public:
    QStringList calls;
    /// What the next URL completion delivers; how often it is called (0 drops it).
    bool acceptsUrls = true;
    // With acceptsUrls true, a value of 2 delivers true and then false, so a caller that wrongly
    // keeps the later answer shows up.
    int urlCompletions = 1;
    /// The error a document open reports; invalid means success.
    QVariant documentError;
    // Handed to the body of withCurrentWindow as it is, null by default, whatever widget was asked
    // about.
    QWidget *currentWindow = nullptr;

    // Read from the traits on each call, so an override put in place after the handler was
    // installed still counts. The query is not logged, which keeps it out of the expected lists.
    QVersionNumber systemVersion() const override
    {
        const platform::SystemVersion version = platform::PlatformTraits::current().version();
        return QVersionNumber(version.major, version.minor);
    }
    void openWindow(const QString &id) override
    {
        calls << QStringLiteral("openWindow(%1)").arg(id);
    }
    void openWindow(const QString &id, const QVariant &value) override
    {
        calls << QStringLiteral("openWindow(%1, %2)").arg(id, value.toString());
    }
    // The "value:" prefix keeps this form apart from opening by id, even when both carry the same
    // text.
    void openWindow(const QVariant &value) override
    {
        calls << QStringLiteral("openWindow(value: %1)").arg(value.toString());
    }
    // The completion runs before this returns and must not be empty. Setting documentError
    // beforehand decides the outcome.
    void openDocument(const QUrl &url,
                      std::function<void(const QVariant &error)> completion) override
    {
        calls << QStringLiteral("openDocument(%1)").arg(url.toString());
        completion(documentError);
    }
    void openURL(const QUrl &url, std::function<void(bool accepted)> completion) override
    {
        calls << QStringLiteral("openURL(%1)").arg(url.toString());
        // The first round delivers acceptsUrls and later rounds its opposite. At 0 the loop body
        // never runs and the completion is destroyed unused.
        for (int i = 0; i < urlCompletions; ++i)
            completion(i == 0 ? acceptsUrls : !acceptsUrls);
    }
    void openSettings() override { calls << QStringLiteral("openSettings()"); }
    // Leaves one line when the action is asked for and another each time it is run, so tests can
    // tell reading from running.
    std::function<void()> settingsAction(QWidget *widget) override
    {
        calls << QStringLiteral("settingsAction(%1)").arg(describe(widget));
        // The returned function writes through this pointer, so it must not be run after the
        // handler is gone.
        QStringList *log = &calls;
        return [log] { *log << QStringLiteral("settings action"); };
    }
    // Reports success for any selector, so a caller never sees an action that nobody took.
    bool sendAction(const QByteArray &selector) override
    {
        calls << QStringLiteral("sendAction(%1)").arg(QString::fromLatin1(selector));
        return true;
    }
    // The body runs once, before this returns, and may receive null.
    void withCurrentWindow(QWidget *widget,
                           const std::function<void(QWidget *window)> &body) override
    {
        calls << QStringLiteral("withCurrentWindow(%1)").arg(describe(widget));
        body(currentWindow);
    }
};

} // namespace umbrisk::testing
