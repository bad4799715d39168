#pragma once

#include "asyncbuttons/TaskProgress.h"

#include <QStringList>

#include <optional>

// A progress that records the hooks the button calls, and whose started() and ended() finish
// when the test says so (or at once, by default).
class RecordingProgress final : public asyncbuttons::TaskProgress
{
public:
    std::optional<double> fractionCompleted() const override { return std::nullopt; }
    void reset() override { calls << QStringLiteral("reset"); }
    platform::Task<void> started() override
    {
        calls << QStringLiteral("started");
        if (!holdStarted)
            return nothing();
        startedSource = platform::TaskSource<void>();
        return startedSource->task();
    }
    platform::Task<void> ended() override
    {
        calls << QStringLiteral("ended");
        if (!holdEnded)
            return nothing();
        endedSource = platform::TaskSource<void>();
        return endedSource->task();
    }

    QStringList calls;
    bool holdStarted = false;
    bool holdEnded = false;
    std::optional<platform::TaskSource<void>> startedSource;
    std::optional<platform::TaskSource<void>> endedSource;
};

// An action whose runs the test finishes by hand.
struct ManualAction
{
    int runs = 0;
    std::optional<platform::TaskSource<void>> current;

    asyncbuttons::AsyncButtonCore::Action action()
    {
        return [this](asyncbuttons::TaskProgress &) {
            ++runs;
            current = platform::TaskSource<void>();
            return current->task();
        };
    }
};
