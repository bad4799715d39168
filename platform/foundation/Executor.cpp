#include "platform/foundation/Executor.h"

#include <QCoreApplication>
#include <QThread>

#include <new>
#include <stdexcept>

namespace platform {

namespace {

thread_local bool t_onSharedExecutor = false;

} // namespace

QThreadPool *sharedExecutor()
{
    // Function-local static: destroyed at exit after waiting for its work, like Qt's own pool.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(QThread::idealThreadCount());
        pool.setObjectName(QStringLiteral("platform.sharedExecutor"));
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool isSharedExecutorThread()
{
    return t_onSharedExecutor;
}

namespace detail {

void startOnSharedExecutor(std::function<void()> job)
{
    sharedExecutor()->start([job = std::move(job)]() mutable {
        t_onSharedExecutor = true;
        job();
        // Destroy the captures while the thread still counts as ours.
        job = nullptr;
        t_onSharedExecutor = false;
    });
}

BlockingScope::BlockingScope()
{
    if (t_onSharedExecutor) {
        sharedExecutor()->releaseThread();
        m_released = true;
    }
}

BlockingScope::~BlockingScope()
{
    if (m_released)
        sharedExecutor()->reserveThread();
}

QObject *applicationContext()
{
    return QCoreApplication::instance();
}

ContextRef makeContextRef(QObject *context)
{
    QObject *app = QCoreApplication::instance();
    if (context == nullptr)
        context = app;
    ContextRef ref;
    ref.object = context;
    ref.onGuiThread = context != nullptr && app != nullptr && context->thread() == app->thread();
    return ref;
}

void postToContext(const ContextRef &context, std::function<void()> fn)
{
    QObject *app = QCoreApplication::instance();
    if (context.onGuiThread) {
        // The context may be deleted on the GUI thread at any moment; the application object lives
        // on, so post there and check the context on the GUI thread itself.
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard = context.object, fn = std::move(fn)] {
                if (guard)
                    fn();
            },
            Qt::QueuedConnection);
        return;
    }
    if (QObject *target = context.object.data())
        QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

Error errorFromException(std::exception_ptr exception)
{
    QString what = QStringLiteral("unknown exception");
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return Error(Error::taskDomain(), Error::UncaughtException,
                 QStringLiteral("The operation failed unexpectedly: %1").arg(what));
}

} // namespace detail

} // namespace platform
