#pragma once

// Whether a program answers as svgo, and what happened when it did not. The setup sheet, the
// Advanced settings and the main window's start-up all ask the same question the same way, so
// they all say the same of one path.

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Task.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

/// How a program answered when it was run as svgo.
struct SvgoCheckOutcome
{
    enum class Kind
    {
        Works,         ///< it printed a version and gave back an SVG image
        NoPath,        ///< there was no path to run
        CouldNotStart, ///< it did not start; `detail` says why
        TimedOut,      ///< it ran past `timeout` and was stopped
        Crashed,       ///< a signal ended it; `signal` says which
        ExitStatus,    ///< it ended with `exitStatus`; `detail` holds what it wrote as an error
        NoVersion,     ///< it ended well but printed no version number for "--version"
        NoSvg,         ///< it printed a version but gave back no SVG image for one
        Cancelled,     ///< the check was stopped before it had an answer
        TooMuchOutput, ///< it printed more than `SvgoCheck::outputLimit` and was stopped
    };

    Kind kind = Kind::NoPath;
    /// The version it printed, once it printed one.
    QString version;
    int exitStatus = 0;
    int signal = 0;
    /// The launch error, or the program's own error text (trimmed, at most a few lines).
    QString detail;
    /// The bound it was held to.
    std::chrono::milliseconds timeout{0};

    bool works() const { return kind == Kind::Works; }
    /// What happened, in one or two sentences for the user, about "the program at this path".
    QString description() const;

    friend bool operator==(const SvgoCheckOutcome &, const SvgoCheckOutcome &) = default;
};

/**
 * Runs a program as svgo: first with "--version", which must end with status 0 and print a
 * version number, then on a tiny SVG image written for it, which must come back as an SVG image.
 * A program that merely exits 0 or prints a version for any arguments (node, a stub) is not svgo.
 * The path is run as it is, untrimmed, as the optimizer runs it; the whole check is held to
 * `Utilities::timeouts().check`, and each run to `outputLimit` bytes of each output: a program
 * that prints more is stopped. When a run ends, however it ended, every process it started in
 * its process group ends with it.
 *
 * Every answer is remembered with the identity of the file the path names (the link and the file
 * it leads to: device, inode, size, change and modification times); `remembered()` gives it back
 * while that identity stays, so a path is run once and again only when it, or its file, changes.
 * A check that timed out or was stopped is not remembered. Every check, and every login-shell
 * lookup, is stopped when the application quits, so that quitting never waits for one.
 */
class SvgoCheck final : public QObject
{
    Q_OBJECT
public:
    /// The most that is read of each output of a run: far more than a version number and a tiny
    /// image take.
    static constexpr qint64 outputLimit = 1024 * 1024;

    /// Checks `path` on the shared executor. Cancelling `cancellation` stops the program at once;
    /// the answer is then `Kind::Cancelled`.
    static platform::Task<SvgoCheckOutcome>
    check(const QString &path, const platform::CancellationToken &cancellation = {});
    /// The same on the calling thread; blocks until the answer.
    static SvgoCheckOutcome checkNow(const QString &path,
                                     const platform::CancellationToken &cancellation = {});

    /// The remembered answer for `path`, while the file it names is unchanged.
    static std::optional<SvgoCheckOutcome> remembered(const QString &path);
    /// Forgets every answer.
    static void forgetAll();

    /// Whether `output` is one well-formed XML document whose root element is "svg".
    static bool isSvgOutput(const QByteArray &output);

    /// Calls `work` on `context`'s thread once no optimization is under way: at once when none
    /// is, otherwise when the last one going on ends. Nothing happens when `context` goes first.
    static void whenNoRunIsUnderWay(QObject *context, std::function<void()> work);

    /// Tells, on the GUI thread, that `path` has a newly remembered answer. GUI thread only: it
    /// is made there, a child of the application; elsewhere it is null.
    static SvgoCheck *notifier();

Q_SIGNALS:
    void answered(const QString &path);

private:
    using QObject::QObject;
};
