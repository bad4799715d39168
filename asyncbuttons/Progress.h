#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

#include "asyncbuttons/TaskProgress.h"

namespace asyncbuttons {

/**
 * A unit-counted progress that any thread may update, as work reports it.
 *
 * It is indeterminate while either count is negative or both are zero. Its change signals are
 * emitted on the thread that made the change.
 */
class Progress final : public QObject
{
    Q_OBJECT
public:
    explicit Progress(qint64 totalUnitCount = -1, QObject *parent = nullptr);

    qint64 totalUnitCount() const { return m_total.load(); }
    qint64 completedUnitCount() const { return m_completed.load(); }
    void setTotalUnitCount(qint64 count);
    void setCompletedUnitCount(qint64 count);

    bool isIndeterminate() const;
    /// completed / total, within 0 and 1; 0 while indeterminate.
    double fractionCompleted() const;

Q_SIGNALS:
    void fractionCompletedChanged();
    void indeterminateChanged();

private:
    void announce(bool wasIndeterminate, double oldFraction);

    std::atomic<qint64> m_total;
    std::atomic<qint64> m_completed{0};
};

/**
 * Shows a Progress that someone else drives. Each change of the observed progress is carried to
 * the GUI thread and read there: nothing while it is indeterminate, its fraction otherwise.
 */
class NSProgressBridge final : public TaskProgress
{
    Q_OBJECT
public:
    using TaskProgress::TaskProgress;

    std::optional<double> fractionCompleted() const override { return m_fractionCompleted; }
    /// Stops following any progress, then reports no fraction.
    void reset() override;

    std::shared_ptr<Progress> nsProgress() const { return m_nsProgress; }
    /// Follows `progress` (or nothing) from now on; the first reading is scheduled at once.
    void setNsProgress(std::shared_ptr<Progress> progress);

private:
    void observe();
    void read(const std::weak_ptr<Progress> &progress);

    std::optional<double> m_fractionCompleted;
    std::shared_ptr<Progress> m_nsProgress;
    QList<QMetaObject::Connection> m_observations;
};

} // namespace asyncbuttons
