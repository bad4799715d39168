/*
 * Routes window, document, settings and link requests to whichever action handler is installed at
 * the moment of the call. Requests that return no future just forward, or warn and return when
 * there is no handler. The others give the caller a future and the handler a completion, tied
 * together by one shared Resumption, so the future finishes once whether the completion is called,
 * called twice or dropped. With no handler they return a future that has already finished with a
 * failure.
 */
#include "umbrisk/AppActions.h"

#include "umbrisk/Handlers.h"
#include "umbrisk/Settings_p.h"
#include "umbrisk/UmbriskLogging_p.h"

#include <QPromise>

#include <atomic>
#include <memory>

namespace umbrisk {

namespace {

ActionHandler *handlerFor(const char *action)
{
    ActionHandler *handler = actionHandler();
    if (!handler)
        qCWarning(lcUmbrisk, "%s: no action handler is installed; nothing happens", action);
    return handler;
}

// Finishes a promise exactly once, like a checked continuation: a second result is misuse and
// is dropped; a completion dropped without a result finishes with `fallback`.
template<class T> class Resumption
{
public:
    // Keeps the `function` pointer without copying the text, so the text must outlive this object;
    // the callers here pass string literals.
    Resumption(const char *function, T fallback)
        : m_function(function), m_fallback(std::move(fallback))
    {
        m_promise.start();
    }
    ~Resumption()
    {
        // Runs when the last shared reference goes. Without a result here, QPromise would cancel
        // the future on destruction and a waiting caller would have no value to read.
        if (!m_resumed.exchange(true)) {
            qCWarning(lcUmbrisk, "%s: the completion was dropped without being called", m_function);
            m_promise.addResult(m_fallback);
            m_promise.finish();
        }
    }
    Resumption(const Resumption &) = delete;
    Resumption &operator=(const Resumption &) = delete;

    QFuture<T> future() { return m_promise.future(); }

    void resume(const T &value)
    {
        // The atomic exchange lets exactly one of several racing calls see false, even when they
        // come from different threads.
        if (m_resumed.exchange(true)) {
            qCWarning(lcUmbrisk, "%s: the completion was called more than once", m_function);
            return;
        }
        m_promise.addResult(value);
        m_promise.finish();
    }

private:
    const char *m_function;
    T m_fallback;
    QPromise<T> m_promise;
    std::atomic<bool> m_resumed{false};
};

template<class T> QFuture<T> finished(const T &value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

} // namespace

void AppActions::openSettings()
{
    if (ActionHandler *handler = handlerFor("openSettings()"))
        openSettingsBy(*handler);
}

void AppActions::openWindow(const QString &id)
{
    if (ActionHandler *handler = handlerFor("openWindow(id:)"))
        handler->openWindow(id);
}

void AppActions::openWindow(const QString &id, const QVariant &value)
{
    if (ActionHandler *handler = handlerFor("openWindow(id:value:)"))
        handler->openWindow(id, value);
}

void AppActions::openWindow(const QVariant &value)
{
    if (ActionHandler *handler = handlerFor("openWindow(value:)"))
        handler->openWindow(value);
}

QFuture<DocumentOpenResult> AppActions::openDocument(const QUrl &url)
{
    ActionHandler *handler = handlerFor("openDocument(at:)");
    // The message makes `error` a valid QVariant, so `succeeded()` gives false.
    if (!handler)
        return finished(DocumentOpenResult{QStringLiteral("No action handler is installed")});
    auto resumption = std::make_shared<Resumption<DocumentOpenResult>>(
        "openDocument(at:)",
        DocumentOpenResult{QStringLiteral("The document was not opened: no answer came")});
    QFuture<DocumentOpenResult> future = resumption->future();
    // If the handler drops the completion before it returns, the local `resumption` is the last
    // owner: the fallback is set as this function exits, and the caller gets a finished future.
    handler->openDocument(url, [resumption](const QVariant &error) {
        resumption->resume(DocumentOpenResult{error});
    });
    return future;
}

void AppActions::openURL(const QUrl &url)
{
    // A lambda that does nothing, not an empty std::function, which would throw
    // std::bad_function_call if the handler called it.
    if (ActionHandler *handler = handlerFor("openURL(_:)"))
        handler->openURL(url, [](bool) {});
}

QFuture<bool> AppActions::openURLAsync(const QUrl &url)
{
    ActionHandler *handler = handlerFor("openURL(_:)");
    if (!handler)
        return finished(false);
    auto resumption = std::make_shared<Resumption<bool>>("openURL(_:)", false);
    QFuture<bool> future = resumption->future();
    handler->openURL(url, [resumption](bool accepted) { resumption->resume(accepted); });
    return future;
}

} // namespace umbrisk
