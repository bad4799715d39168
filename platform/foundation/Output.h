#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

/// Where every line that the system prints on standard output goes.
///
/// By default a line is written to stdout with a line feed and flushed at once. Tests replace the
/// sink with an `Output::Capture`. Safe to call from any thread; lines are never interleaved.
class Output
{
public:
    using Sink = std::function<void(const QString &line)>;

    /// Prints `line` as one line (a line feed is added).
    static void printLine(const QString &line);

    /// Installs `sink` and returns the one it replaces; an empty sink restores stdout.
    static Sink setSink(Sink sink);

    /// Collects printed lines while alive and restores the previous sink when destroyed. Captures
    /// nest; the innermost one receives the lines.
    class Capture
    {
    public:
        Capture();
        ~Capture();
        Capture(const Capture &) = delete;
        Capture &operator=(const Capture &) = delete;

        /// The lines printed so far, in order.
        QStringList lines() const;
        void clear();

    private:
        struct Lines;
        std::shared_ptr<Lines> m_lines;
        Sink m_previous;
    };
};

} // namespace platform
