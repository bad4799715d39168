/*
 * Runs asynchronous work from a push button and shows its progress and errors through exchangeable
 * styles. A press goes from the platform control to AsyncButtonCore, whose state, error and
 * progress signals lead back to refresh(). build() wraps the label and then the control, with the
 * throwable style inside and the async style outside; tearDown() must free the label and control
 * before a new build(). refresh() passes current values to the wrappers and reports state and last
 * error upward. Showing and hiding the widget adds and removes the trigger for its id.
 */
#include "asyncbuttons/AsyncButton.h"

#include "asyncbuttons/LoadingBehaviour.h"

#include "platform/ui/Environment.h"
#include "platform/ui/UpwardReport.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionButton>

namespace asyncbuttons {

using platform::Result;
using platform::Task;
using platform::ui::Environment;
using platform::ui::UpwardReports;

// The action takes no TaskProgress, so it is given an indeterminate one and the argument is
// ignored.
AsyncButtonWork AsyncButtonWork::action(std::function<Task<void>()> action)
{
    return AsyncButtonWork(std::make_shared<IndeterminateProgress>(),
                           [action = std::move(action)](TaskProgress &) { return action(); });
}

AsyncButtonWork AsyncButtonWork::intent(std::shared_ptr<AppIntent> intent)
{
    return AsyncButtonWork(std::make_shared<IndeterminateProgress>(), [intent = std::move(intent)](
                                                                          TaskProgress &) {
        // Keeps only whether the intent failed: an error is passed on, a result value is dropped,
        // because the button's work yields Result<void>.
        return intent->perform().then(nullptr, [](const Result<QVariant> &outcome) -> Result<void> {
            if (outcome.hasError())
                return outcome.error();
            return {};
        });
    });
}

AsyncButtonControl::AsyncButtonControl(QWidget *parent) : QAbstractButton(parent)
{
    auto *layout = new QHBoxLayout(this);
    const int horizontal = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
    layout->setContentsMargins(horizontal, 4, horizontal, 4);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

// The previous content is returned without a parent, so the caller must delete it or give it a new
// one. Null content leaves the control empty.
QWidget *AsyncButtonControl::setContent(QWidget *content)
{
    QWidget *previous = m_content;
    if (previous) {
        layout()->removeWidget(previous);
        previous->setParent(nullptr);
    }
    m_content = content;
    if (content) {
        // Clicks anywhere on the content belong to the button.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(content);
    }
    updateGeometry();
    return previous;
}

QSize AsyncButtonControl::sizeHint() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    const QSize contents = layout()->sizeHint();
    // A style may answer with less than the layout needs; expandedTo() keeps the content from
    // being cut off.
    return style()
        ->sizeFromContents(QStyle::CT_PushButton, &option, contents, this)
        .expandedTo(contents);
}

QSize AsyncButtonControl::minimumSizeHint() const
{
    return sizeHint();
}

void AsyncButtonControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    if (isDown())
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    if (hasFocus())
        option.state |= QStyle::State_HasFocus;
    // Only the bevel is drawn here. The label is a child widget and paints itself on top.
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
}

AsyncButton::AsyncButton(const AsyncButtonLabel &label, const AsyncButtonWork &work,
                         std::optional<ButtonRole> role, QVariant id, QWidget *parent)
    : QWidget(parent), m_core(AsyncButtonCore::create(work.progress(), work.coreAction())),
      m_id(std::move(id)), m_label(label.build()), m_control(new AsyncButtonControl(this))
{
    m_label->setParent(this);
    m_control->setRole(role);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(m_control->sizePolicy());

    // Safe to capture the raw core: the connections go away with this widget, which holds it.
    connect(m_control, &QAbstractButton::clicked, m_core.get(),
            [core = m_core.get()] { core->press(); });
    connect(m_core.get(), &AsyncButtonCore::stateChanged, this, &AsyncButton::refresh);
    connect(m_core.get(), &AsyncButtonCore::errorChanged, this, &AsyncButton::refresh);
    connect(m_core.get(), &AsyncButtonCore::progressChanged, this, &AsyncButton::refresh);
    connect(Environment::notifier(), &platform::ui::EnvironmentNotifier::valueChanged, this,
            [this](QWidget *where, platform::ui::KeyId key) {
                // Changes that do not affect this widget are ignored. A change of style needs new
                // wrappers; for other keys it is enough that refresh() reads the values again.
                if (!platform::ui::EnvironmentNotifier::affects(where, this))
                    return;
                if (key == platform::ui::keyId<AsyncButtonStyleKey>() ||
                    key == platform::ui::keyId<ThrowableButtonStyleKey>())
                    rebuildIfStylesChanged();
                else
                    refresh();
            });

    build();
}

// The registration is ended here because a hide event sent from QWidget's destructor would no
// longer reach this class's hideEvent().
AsyncButton::~AsyncButton()
{
    m_core->releaseAction();
    disappear();
    UpwardReports::withdraw<AsyncButtonTaskPreferenceKey>(this);
    UpwardReports::withdraw<AsyncButtonErrorPreferenceKey>(this);
}

// A style may keep this function longer than the button lives. It holds the core weakly, so a late
// call does nothing.
std::function<void()> AsyncButton::cancelAction() const
{
    return [core = std::weak_ptr<AsyncButtonCore>(m_core)] {
        if (auto strong = core.lock())
            strong->cancel();
    };
}

void AsyncButton::build()
{
    m_throwableStyle = Environment::value<ThrowableButtonStyleKey>(this);
    m_asyncStyle = Environment::value<AsyncButtonStyleKey>(this);
    const bool loading = m_core->isLoading();
    const auto fraction = m_core->progress().fractionCompleted();
    const qint64 errors = m_core->errorCount();

    // The order matters, as each step wraps the result of an earlier one: label, error label,
    // loading label, then the control holding that, error button, loading button. A style may also
    // return the widget it was given.
    m_errorLabel = m_throwableStyle->makeLabel({m_label, errors});
    m_loadingLabel = m_asyncStyle->makeLabel({m_errorLabel, loading, fraction, cancelAction()});
    m_control->setContent(m_loadingLabel);
    m_errorButton = m_throwableStyle->makeButton({m_control, errors});
    m_loadingButton = m_asyncStyle->makeButton({m_errorButton, loading, fraction, cancelAction()});
    layout()->addWidget(m_loadingButton);
    // Shown now rather than on the layout's next turn, and again for the two parts taken out by
    // a teardown (a new parent hides a widget).
    for (QWidget *part :
         {m_label, m_errorLabel.data(), m_loadingLabel.data(), static_cast<QWidget *>(m_control),
          m_errorButton.data(), m_loadingButton.data()}) {
        if (part)
            part->show();
    }
    refresh();
}

void AsyncButton::tearDown()
{
    // Take the caller's label and the platform button out of the styles' wrappers, then drop those.
    m_control->setContent(nullptr);
    m_label->setParent(this);
    m_label->hide();
    m_control->setParent(this);
    // Deleting a wrapper deletes its children, which is why the label and control were moved out
    // first. The QPointer copies turn null when a widget goes with its parent or is listed twice.
    // If the async style returned the error button itself, the first pass deletes it and the
    // second skips it.
    for (QPointer<QWidget> made : {m_loadingButton, m_errorButton, m_loadingLabel, m_errorLabel}) {
        if (made && made != m_label && made != m_control)
            delete made.data();
    }
}

void AsyncButton::rebuildIfStylesChanged()
{
    // Compared with the styles the wrappers were built with, so that equal styles cost only a
    // refresh.
    if (Environment::value<ThrowableButtonStyleKey>(this) == *m_throwableStyle &&
        Environment::value<AsyncButtonStyleKey>(this) == *m_asyncStyle) {
        refresh();
        return;
    }
    tearDown();
    build();
}

void AsyncButton::refresh()
{
    // There is nothing to update while the outer button does not exist, as before the first
    // build() has made it.
    if (!m_loadingButton)
        return;
    const bool loading = m_core->isLoading();
    const auto fraction = m_core->progress().fractionCompleted();
    const qint64 errors = m_core->errorCount();

    m_throwableStyle->updateLabel(m_errorLabel, {m_label, errors});
    m_asyncStyle->updateLabel(m_loadingLabel, {m_errorLabel, loading, fraction, cancelAction()});
    m_throwableStyle->updateButton(m_errorButton, {m_control, errors});
    m_asyncStyle->updateButton(m_loadingButton, {m_errorButton, loading, fraction, cancelAction()});

    // Clicks are let through to what lies behind only while loading with the key off; when idle,
    // the button takes them whatever the key says.
    const bool hitTesting = Environment::value<AllowsHitTestingWhenLoadingKey>(this) || !loading;
    m_loadingButton->setAttribute(Qt::WA_TransparentForMouseEvents, !hitTesting);
    // Set on the outer button, not on this widget, so disabling it while loading does not come
    // back through changeEvent() and disable the core.
    m_loadingButton->setEnabled(!(Environment::value<DisabledWhenLoadingKey>(this) && loading));

    UpwardReports::report<AsyncButtonTaskPreferenceKey>(this, m_core->state());
    const auto &lastError = m_core->lastError();
    UpwardReports::report<AsyncButtonErrorPreferenceKey>(
        this, lastError ? std::optional(ErrorHolder{errors, *lastError}) : std::nullopt);
}

void AsyncButton::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    m_core->setDisabled(!isEnabled());
    // A button without an id cannot be triggered from outside, so it has no registry and
    // disappear() skips the removal.
    if (!m_id.isValid())
        return;
    // The registry is kept so that disappear() removes the entry from the same one, even if the
    // button has moved to another parent since.
    m_registry = triggerButton(this);
    m_registration =
        m_registry->triggerRegister(m_id, [core = std::weak_ptr<AsyncButtonCore>(m_core)] {
            if (auto strong = core.lock())
                strong->press();
        });
}

void AsyncButton::disappear()
{
    if (!m_appeared)
        return;
    m_appeared = false;
    // A run in progress goes on; only the registration ends, and only this button's own.
    if (m_registry)
        m_registry->remove(m_id, m_registration);
    m_registry.reset();
}

void AsyncButton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a window is minimized or
    // restored. They are left out, so the trigger stays registered then.
    if (!event->spontaneous())
        appear();
}

void AsyncButton::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        disappear();
}

void AsyncButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // This event also arrives when a parent widget is enabled or disabled, so the core follows the
    // effective state.
    if (event->type() == QEvent::EnabledChange)
        m_core->setDisabled(!isEnabled());
}

bool AsyncButton::event(QEvent *event)
{
    // The base class handles the event first. After a change of parent, even equal styles lead to
    // a refresh, which reads the other environment values again.
    const bool handled = QWidget::event(event);
    // A new parent may bring another environment.
    if (event->type() == QEvent::ParentChange)
        rebuildIfStylesChanged();
    return handled;
}

} // namespace asyncbuttons
