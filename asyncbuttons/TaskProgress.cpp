/*
 * Provides progress sources for a button's run: one counted in units, one estimated from an
 * expected duration. EstimatedProgress starts a chain of step() calls in started(), sleeping
 * between steps through its Sleeper and raising the fraction by equal parts up to stop(). ended()
 * cancels that chain through m_task and sets the fraction to 1. The chain adds to the current
 * fraction, so reset() has to come before a further run.
 */
#include "asyncbuttons/TaskProgress.h"

#include "platform/foundation/Sleep.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace asyncbuttons {

using platform::CancellationToken;
using platform::Task;
using platform::TaskSource;

namespace {

// A sleep of `duration` that also ends, as cancelled, when `token` is cancelled.
Task<void> sleepUnlessCancelled(std::chrono::nanoseconds duration, const CancellationToken &token)
{
    // A token cancelled beforehand needs no timer: the cancelled result is returned at once.
    if (token.isCancellationRequested())
        return Task<void>::fromResult(platform::Error::cancelled());
    // Rounded to whole milliseconds, so 0.4 ms becomes 0 and 0.6 ms becomes 1 ms.
    const Task<void> sleep =
        platform::sleepFor(std::chrono::round<std::chrono::milliseconds>(duration));
    auto registration = std::make_shared<platform::CancellationRegistration>(
        token.onCancel([sleep] { sleep.cancel(); }));
    // The finish callback does nothing itself; it holds the registration so that cancelling still
    // reaches the sleep after this function returns.
    sleep.onFinishedInline([registration] {});
    return sleep;
}

} // namespace

Task<void> TaskProgress::nothing()
{
    return Task<void>::fromResult(platform::Result<void>());
}

Task<void> TaskProgress::started()
{
    return nothing();
}

Task<void> TaskProgress::ended()
{
    return nothing();
}

DiscreteProgress::DiscreteProgress(qint64 totalUnitCount, QObject *parent)
    : TaskProgress(parent), m_totalUnitCount(totalUnitCount)
{
}

void DiscreteProgress::setCompletedUnitCount(qint64 count)
{
    if (count == m_completedUnitCount)
        return;
    m_completedUnitCount = count;
    Q_EMIT changed();
}

std::optional<double> DiscreteProgress::fractionCompleted() const
{
    if (m_totalUnitCount <= 0)
        return std::nullopt;
    const double fraction = double(m_completedUnitCount) / double(m_totalUnitCount);
    return std::clamp(fraction, 0.0, 1.0);
}

Task<void> NanosecondsSleeper::sleep(double fraction, const CancellationToken &token) const
{
    const double nanoseconds = fraction * double(m_duration);
    // 2^64: the first product that no longer fits the count.
    if (!std::isfinite(nanoseconds) || nanoseconds <= -1.0 ||
        nanoseconds >= 18446744073709551616.0) {
        return Task<void>::fromResult(platform::Error(
            QStringLiteral("AsyncButtons.Sleeper"), 1,
            QStringLiteral("The sleep of %1 of %2 ns is not a count of nanoseconds.")
                .arg(fraction)
                .arg(m_duration)));
    }
    // Products between -1 and 0 passed the check and become 0 here; larger ones lose their
    // fractional part.
    const auto count = std::uint64_t(std::max(nanoseconds, 0.0));
    // Longer than any timer can wait is as good as forever; keep it within the signed range.
    const auto capped =
        std::min<std::uint64_t>(count, std::uint64_t(std::chrono::nanoseconds::max().count()));
    return sleepUnlessCancelled(std::chrono::nanoseconds(std::int64_t(capped)), token);
}

Task<void> DurationSleeper::sleep(double fraction, const CancellationToken &token) const
{
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double, std::nano>(double(m_duration.count()) * fraction));
    // The time spent computing the deadline is taken off, and a negative fraction gives zero
    // rather than a negative sleep.
    const auto remaining = std::max(deadline - std::chrono::steady_clock::now(),
                                    std::chrono::steady_clock::duration::zero());
    return sleepUnlessCancelled(std::chrono::duration_cast<std::chrono::nanoseconds>(remaining),
                                token);
}

EstimatedProgress::EstimatedProgress(std::unique_ptr<Sleeper> sleeper, QObject *parent)
    : TaskProgress(parent), m_sleeper(std::move(sleeper))
{
}

EstimatedProgress::EstimatedProgress(std::uint64_t nanoseconds, QObject *parent)
    : EstimatedProgress(std::make_unique<NanosecondsSleeper>(nanoseconds), parent)
{
}

EstimatedProgress::EstimatedProgress(std::chrono::nanoseconds duration, QObject *parent)
    : EstimatedProgress(std::make_unique<DurationSleeper>(duration), parent)
{
}

std::unique_ptr<EstimatedProgress> EstimatedProgress::fromNanoseconds(qint64 nanoseconds)
{
    // Checked before the cast, which would turn -1 into 2^64 - 1.
    if (nanoseconds < 0)
        throw std::invalid_argument("an estimated duration cannot be negative");
    return std::make_unique<EstimatedProgress>(std::uint64_t(nanoseconds));
}

void EstimatedProgress::setFraction(double fraction)
{
    if (fraction == m_fractionCompleted)
        return;
    m_fractionCompleted = fraction;
    Q_EMIT changed();
}

void EstimatedProgress::reset()
{
    setFraction(0.0);
}

Task<void> EstimatedProgress::started()
{
    TaskSource<void> source;
    // Kept so that ended() can cancel the chain. The task returned below is already finished, so a
    // caller that waits for it is not held up by the estimate.
    m_task = source.task();
    step(source, steps());
    return nothing();
}

void EstimatedProgress::step(TaskSource<void> source, int remaining)
{
    // A cancelled estimate stops where it is: ended() has set the final value already.
    if (source.isCancellationRequested()) {
        source.setCancelled();
        return;
    }
    if (remaining == 0) {
        source.setValue();
        return;
    }
    constexpr double increment = stop() / steps();
    // Each step waits for its own share of the estimate, so the whole climb takes about stop()
    // times the expected duration.
    m_sleeper->sleep(increment, source.token()).onFinished(this, [this, source, remaining] {
        // Cancelling may have come during the sleep. Without this second check, a late step would
        // add to the 1.0 set by ended().
        if (source.isCancellationRequested()) {
            source.setCancelled();
            return;
        }
        setFraction(m_fractionCompleted + increment);
        step(source, remaining - 1);
    });
}

Task<void> EstimatedProgress::ended()
{
    m_task.cancel();
    setFraction(1.0);
    // The lingering sleep cannot fail the run: its outcome is dropped.
    return platform::sleepFor(std::chrono::milliseconds(100)).then(this, [] {});
}

} // namespace asyncbuttons
