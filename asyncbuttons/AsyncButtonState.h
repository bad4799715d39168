#pragma once

#include "platform/foundation/Task.h"

#include <optional>

namespace asyncbuttons {

/// The run state of an async button. A button is loading exactly while its state is started.
class AsyncButtonState
{
public:
    enum class Kind
    {
        Started,
        Idle,
        Ended
    };

    AsyncButtonState() = default;
    static AsyncButtonState started(platform::Task<void> task)
    {
        return AsyncButtonState(Kind::Started, std::move(task));
    }
    static AsyncButtonState idle() { return AsyncButtonState(); }
    static AsyncButtonState ended() { return AsyncButtonState(Kind::Ended, {}); }

    Kind kind() const { return m_kind; }
    bool isLoading() const { return m_kind == Kind::Started; }
    /// The running task's handle while started.
    std::optional<platform::Task<void>> task() const
    {
        return m_kind == Kind::Started ? std::optional(m_task) : std::nullopt;
    }

    /// Same case; two started states only when they carry the same task.
    friend bool operator==(const AsyncButtonState &a, const AsyncButtonState &b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::Started || a.m_task == b.m_task);
    }

private:
    AsyncButtonState(Kind kind, platform::Task<void> task) : m_kind(kind), m_task(std::move(task))
    {
    }

    Kind m_kind = Kind::Idle;
    platform::Task<void> m_task;
};

} // namespace asyncbuttons
