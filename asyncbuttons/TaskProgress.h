#pragma once

#include "platform/foundation/Task.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace asyncbuttons {

/**
 * The progress of an async button's run. The button drives it in the order reset(), started(),
 * action, ended(), all on the GUI thread, and shows fractionCompleted() through its loading style.
 * changed() tells the button to show the progress again.
 */
class TaskProgress : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// The fraction done, between 0 and 1; nothing when the progress is indeterminate.
    virtual std::optional<double> fractionCompleted() const = 0;
    /// Called first when a press starts a run.
    virtual void reset() = 0;
    /// Awaited before the action runs.
    virtual platform::Task<void> started();
    /// Awaited after the action, whether it succeeded or failed.
    virtual platform::Task<void> ended();

Q_SIGNALS:
    void changed();

protected:
    /// The finished task of the hooks that do nothing.
    static platform::Task<void> nothing();
};

/// Counted progress: completedUnitCount of a fixed totalUnitCount.
class DiscreteProgress final : public TaskProgress
{
    Q_OBJECT
public:
    explicit DiscreteProgress(qint64 totalUnitCount, QObject *parent = nullptr);

    qint64 totalUnitCount() const { return m_totalUnitCount; }
    qint64 completedUnitCount() const { return m_completedUnitCount; }
    void setCompletedUnitCount(qint64 count);

    /// completed / total, kept within 0 and 1; nothing when the total is not positive, since no
    /// fraction of an empty whole means anything.
    std::optional<double> fractionCompleted() const override;
    void reset() override { setCompletedUnitCount(0); }

private:
    const qint64 m_totalUnitCount;
    qint64 m_completedUnitCount = 0;
};

/// No fraction, ever.
class IndeterminateProgress final : public TaskProgress
{
    Q_OBJECT
public:
    using TaskProgress::TaskProgress;
    std::optional<double> fractionCompleted() const override { return std::nullopt; }
    void reset() override {}
};

/// Times the steps of an estimated progress: sleep(f) waits for the fraction f of a duration.
class Sleeper
{
public:
    virtual ~Sleeper() = default;
    /// Fails at once when `token` is cancelled (or gets cancelled while waiting).
    virtual platform::Task<void> sleep(double fraction,
                                       const platform::CancellationToken &token) const = 0;
};

/// Sleeps for fractions of a count of nanoseconds.
class NanosecondsSleeper final : public Sleeper
{
public:
    explicit NanosecondsSleeper(std::uint64_t duration) : m_duration(duration) {}
    std::uint64_t duration() const { return m_duration; }
    /// A product that is not a representable count of nanoseconds fails with an error.
    platform::Task<void> sleep(double fraction,
                               const platform::CancellationToken &token) const override;

private:
    std::uint64_t m_duration;
};

/// Sleeps until a monotonic deadline: now plus a fraction of a duration.
class DurationSleeper final : public Sleeper
{
public:
    explicit DurationSleeper(std::chrono::nanoseconds duration) : m_duration(duration) {}
    std::chrono::nanoseconds duration() const { return m_duration; }
    platform::Task<void> sleep(double fraction,
                               const platform::CancellationToken &token) const override;

private:
    std::chrono::nanoseconds m_duration;
};

/**
 * Progress estimated from an expected duration: while the action runs the fraction climbs
 * linearly to stop() (0.85) over 0.85 of the duration, in 100 steps, and rests there; ended() sets
 * 1 and lingers 0.1 s so that the full bar is seen.
 */
class EstimatedProgress final : public TaskProgress
{
    Q_OBJECT
public:
    /// Uses a NanosecondsSleeper of `nanoseconds`.
    explicit EstimatedProgress(std::uint64_t nanoseconds, QObject *parent = nullptr);
    /// Throws std::invalid_argument for a negative count.
    static std::unique_ptr<EstimatedProgress> fromNanoseconds(qint64 nanoseconds);
    /// Uses a DurationSleeper of `duration`.
    explicit EstimatedProgress(std::chrono::nanoseconds duration, QObject *parent = nullptr);

    static constexpr double stop() { return 0.85; }
    static constexpr int steps() { return 100; }

    std::optional<double> fractionCompleted() const override { return m_fractionCompleted; }
    void reset() override;
    platform::Task<void> started() override;
    platform::Task<void> ended() override;

    const Sleeper &sleeper() const { return *m_sleeper; }
    /// The running (or last) estimate.
    platform::Task<void> estimateTask() const { return m_task; }

private:
    EstimatedProgress(std::unique_ptr<Sleeper> sleeper, QObject *parent);
    void setFraction(double fraction);
    void step(platform::TaskSource<void> source, int remaining);

    std::unique_ptr<Sleeper> m_sleeper;
    double m_fractionCompleted = 0.0;
    platform::Task<void> m_task;
};

} // namespace asyncbuttons
