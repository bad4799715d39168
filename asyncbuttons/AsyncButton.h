#pragma once

#include "asyncbuttons/AsyncButtonCore.h"
#include "asyncbuttons/AsyncButtonLabel.h"
#include "asyncbuttons/AsyncButtonStyle.h"
#include "asyncbuttons/ThrowableButtonStyle.h"
#include "asyncbuttons/TriggerButton.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace asyncbuttons {

/// What the platform button does with a role.
enum class ButtonRole
{
    Destructive,
    Cancel
};

/// An action the application offers to the system: performing it may take time and may fail.
/// The value it gives is for callers that want it; a button drops it.
class AppIntent
{
public:
    virtual ~AppIntent() = default;
    virtual platform::Task<QVariant> perform() = 0;
};

/// One of the ways an async button's work is given: an action with a progress of the caller's,
/// an action alone (with an IndeterminateProgress), or an intent to perform.
class AsyncButtonWork
{
public:
    template<class Model>
    requires std::is_base_of_v<TaskProgress, Model>
    static AsyncButtonWork withProgress(std::shared_ptr<Model> progress,
                                        std::function<platform::Task<void>(Model &)> action)
    {
        return AsyncButtonWork(progress, [action = std::move(action)](TaskProgress &p) {
            return action(static_cast<Model &>(p));
        });
    }
    static AsyncButtonWork action(std::function<platform::Task<void>()> action);
    static AsyncButtonWork intent(std::shared_ptr<AppIntent> intent);

    std::shared_ptr<TaskProgress> progress() const { return m_progress; }
    AsyncButtonCore::Action coreAction() const { return m_action; }

private:
    AsyncButtonWork(std::shared_ptr<TaskProgress> progress, AsyncButtonCore::Action action)
        : m_progress(std::move(progress)), m_action(std::move(action))
    {
    }
    std::shared_ptr<TaskProgress> m_progress;
    AsyncButtonCore::Action m_action;
};

/// The clickable part of an async button: a push button whose content is any widget.
class AsyncButtonControl final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AsyncButtonControl(QWidget *parent = nullptr);
    /// Puts `content` in the button (owned by it); the previous content is handed back, unowned.
    QWidget *setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    std::optional<ButtonRole> role() const { return m_role; }
    void setRole(std::optional<ButtonRole> role) { m_role = role; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content = nullptr;
    std::optional<ButtonRole> m_role;
};

/**
 * A button whose action is an asynchronous task that may fail.
 *
 * A press starts one run (further presses are ignored while it lasts); while it runs the button
 * is loading and shows it through the loading style found in the environment; each failure is
 * counted and shown through the failure style. The run state and failures are reported upward
 * (see LoadingBehaviour.h). With an identifier, the button can be pressed through the trigger
 * registry while it is shown.
 *
 * The wrapping order: label, failure style's label, loading style's label, platform button,
 * failure style's button, loading style's button.
 *
 * Every way of giving the label combines with every way of giving the work, for example:
 *
 *     new AsyncButton(AsyncButtonLabel::titleKey("Check"), AsyncButtonWork::action(check));
 *     new AsyncButton(AsyncButtonLabel::builder(makeLabel), AsyncButtonWork::action(optimize));
 *     new AsyncButton(AsyncButtonLabel::title(name, LabelImage::systemSymbol("edit-delete")),
 *                     AsyncButtonWork::intent(intent), ButtonRole::Destructive,
 * QStringLiteral("delete"));
 */
class AsyncButton final : public QWidget
{
    Q_OBJECT
public:
    AsyncButton(const AsyncButtonLabel &label, const AsyncButtonWork &work,
                std::optional<ButtonRole> role = std::nullopt, QVariant id = QVariant(),
                QWidget *parent = nullptr);
    ~AsyncButton() override;

    /// The state machine, which outlives this widget while a run goes on.
    std::shared_ptr<AsyncButtonCore> core() const { return m_core; }
    const AsyncButtonState &state() const { return m_core->state(); }
    bool isLoading() const { return m_core->isLoading(); }
    qint64 errorCount() const { return m_core->errorCount(); }
    std::optional<platform::Error> lastError() const { return m_core->lastError(); }
    TaskProgress &progress() const { return m_core->progress(); }
    std::optional<ButtonRole> role() const { return m_control->role(); }
    QVariant id() const { return m_id; }

    /// As a click: starts a run unless one runs or the button is disabled.
    void press() { m_core->press(); }
    void cancel() { m_core->cancel(); }

    /// The caller's label and the platform button.
    QWidget *label() const { return m_label; }
    AsyncButtonControl *control() const { return m_control; }
    /// What the styles made of them (the given widget where a style left it unchanged).
    QWidget *styledLabel() const { return m_loadingLabel; }
    QWidget *styledButton() const { return m_loadingButton; }
    QWidget *errorStyledButton() const { return m_errorButton; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void build();
    void tearDown();
    void rebuildIfStylesChanged();
    void refresh();
    void appear();
    void disappear();
    std::function<void()> cancelAction() const;

    std::shared_ptr<AsyncButtonCore> m_core;
    QVariant m_id;
    QWidget *m_label;
    AsyncButtonControl *m_control;

    std::optional<AnyThrowableButtonStyle> m_throwableStyle;
    std::optional<AnyAsyncButtonStyle> m_asyncStyle;
    QPointer<QWidget> m_errorLabel;
    QPointer<QWidget> m_loadingLabel;
    QPointer<QWidget> m_errorButton;
    QPointer<QWidget> m_loadingButton;

    bool m_appeared = false;
    std::shared_ptr<TriggerButton> m_registry;
    TriggerButton::Registration m_registration = 0;
};

} // namespace asyncbuttons
