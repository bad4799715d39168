/*
 * Hands each line to one process-wide sink, or to stdout while that sink is empty. The sink runs
 * with the non-recursive mutex held, so it must not call `printLine` or `setSink` itself.
 */
#include "platform/foundation/Output.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex &sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Output::Sink &currentSink()
{
    static Output::Sink sink;
    return sink;
}

void writeToStdout(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void Output::printLine(const QString &line)
{
    // The lock is held while writing so that lines from several threads never interleave.
    std::lock_guard guard(sinkMutex());
    if (const Sink &sink = currentSink())
        sink(line);
    else
        writeToStdout(line);
}

Output::Sink Output::setSink(Sink sink)
{
    std::lock_guard guard(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

struct Output::Capture::Lines
{
    mutable std::mutex mutex;
    QStringList lines;
};

Output::Capture::Capture() : m_lines(std::make_shared<Lines>())
{
    // The sink shares ownership of the list and never touches `this`, so it stays valid wherever
    // the function object ends up.
    m_previous = setSink([lines = m_lines](const QString &line) {
        std::lock_guard guard(lines->mutex);
        lines->lines << line;
    });
}

Output::Capture::~Capture()
{
    // Captures must end in reverse order of creation: if an outer one ended first, the inner one
    // would later reinstall the outer's sink.
    setSink(std::move(m_previous));
}

QStringList Output::Capture::lines() const
{
    std::lock_guard guard(m_lines->mutex);
    return m_lines->lines;
}

void Output::Capture::clear()
{
    std::lock_guard guard(m_lines->mutex);
    m_lines->lines.clear();
}

} // namespace platform
