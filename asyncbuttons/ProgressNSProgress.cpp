/*
 * Counts units of work from any thread and mirrors the resulting fraction to a GUI-side bridge. A
 * setter on Progress stores its count and signals what changed, on the calling thread.
 * NSProgressBridge answers a signal by queuing a read to its own thread, where read() takes the
 * current state and emits changed() if the fraction differs. The bridge shares ownership of the
 * progress it follows, while queued reads hold it weakly.
 */
#include "asyncbuttons/Progress.h"

#include <algorithm>

namespace asyncbuttons {

Progress::Progress(qint64 totalUnitCount, QObject *parent)
    : QObject(parent), m_total(totalUnitCount)
{
}

bool Progress::isIndeterminate() const
{
    const qint64 total = m_total.load();
    const qint64 completed = m_completed.load();
    return total < 0 || completed < 0 || (total == 0 && completed == 0);
}

double Progress::fractionCompleted() const
{
    const qint64 total = m_total.load();
    const qint64 completed = m_completed.load();
    // A total of 0 is caught here before the division, so 5 of 0 units gives 0 although it does
    // not count as indeterminate.
    if (total <= 0 || completed < 0)
        return 0.0;
    return std::clamp(double(completed) / double(total), 0.0, 1.0);
}

void Progress::setTotalUnitCount(qint64 count)
{
    const bool wasIndeterminate = isIndeterminate();
    const double oldFraction = fractionCompleted();
    m_total.store(count);
    announce(wasIndeterminate, oldFraction);
}

void Progress::setCompletedUnitCount(qint64 count)
{
    const bool wasIndeterminate = isIndeterminate();
    const double oldFraction = fractionCompleted();
    m_completed.store(count);
    announce(wasIndeterminate, oldFraction);
}

void Progress::announce(bool wasIndeterminate, double oldFraction)
{
    // The two signals are independent: setting the total from -1 to 10 with nothing completed
    // leaves the fraction at 0, so only indeterminateChanged fires.
    if (fractionCompleted() != oldFraction)
        Q_EMIT fractionCompletedChanged();
    if (isIndeterminate() != wasIndeterminate)
        Q_EMIT indeterminateChanged();
}

void NSProgressBridge::setNsProgress(std::shared_ptr<Progress> progress)
{
    m_nsProgress = std::move(progress);
    observe();
}

void NSProgressBridge::reset()
{
    // Unfollow first: a read still queued then finds its progress no longer followed and cannot
    // bring the fraction back.
    setNsProgress(nullptr);
    if (m_fractionCompleted) {
        m_fractionCompleted.reset();
        Q_EMIT changed();
    }
}

void NSProgressBridge::observe()
{
    for (const auto &connection : std::as_const(m_observations))
        disconnect(connection);
    m_observations.clear();
    if (!m_nsProgress)
        return;
    const std::weak_ptr<Progress> weak = m_nsProgress;
    // Queued to this bridge: the reading happens on the GUI thread, and never once the bridge is
    // gone.
    auto schedule = [this, weak] {
        QMetaObject::invokeMethod(
            this, [this, weak] { read(weak); }, Qt::QueuedConnection);
    };
    m_observations.append(connect(m_nsProgress.get(), &Progress::fractionCompletedChanged, this,
                                  schedule, Qt::DirectConnection));
    m_observations.append(connect(m_nsProgress.get(), &Progress::indeterminateChanged, this,
                                  schedule, Qt::DirectConnection));
    // The initial reading, as for a change.
    schedule();
}

void NSProgressBridge::read(const std::weak_ptr<Progress> &progress)
{
    const std::shared_ptr<Progress> object = progress.lock();
    // A reading scheduled for a progress no longer followed is stale.
    if (!object || object != m_nsProgress)
        return;
    const std::optional<double> fraction =
        object->isIndeterminate() ? std::nullopt : std::optional(object->fractionCompleted());
    // Several queued reads may see the same latest value; only the first of them emits.
    if (fraction == m_fractionCompleted)
        return;
    m_fractionCompleted = fraction;
    Q_EMIT changed();
}

} // namespace asyncbuttons
