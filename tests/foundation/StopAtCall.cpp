// Preloaded into a program that a test wants stopped at a chosen moment (a writer of the
// preferences store, the optimizer): the process stops itself (SIGSTOP) once, right before the
// chosen system call on a chosen path, and goes on with that call when it is continued. A process
// forked from it stops on its own, as the calls it makes come.
//
//   QUORVANE_STOP_CALL  the call: open, rename, unlink, unlinkat, link, fsync or opendir
//                       (default: rename)
//   QUORVANE_STOP_PATH  a text the path must hold (for rename and link: either path; for unlinkat:
//                       the path as given, relative to its folder; for fsync: the path of the
//                       descriptor) (default: ".new-", the temporary file)
//   QUORVANE_STOP_SKIP  how many matching calls go by before the one that stops (default: 0)
//   QUORVANE_STOP_THEN_CALL, QUORVANE_STOP_THEN_PATH
//                       a second stop, at the first such call after the first stop (none when
//                       unset)
//
// By default, then, it stops after the writer's last check that it still holds the lock, right
// before it renames its temporary file over the store's file.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

const char *setting(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value && *value ? value : fallback;
}

std::atomic<int> seen{0};
/// 0 before the first stop, 1 before the second, 2 when done.
std::atomic<int> stage{0};

const char *stopCall()
{
    return stage.load() == 0 ? setting("QUORVANE_STOP_CALL", "rename")
                             : setting("QUORVANE_STOP_THEN_CALL", "");
}

bool matches(const char *call, const char *path)
{
    const char *part = stage.load() == 0 ? setting("QUORVANE_STOP_PATH", ".new-")
                                         : setting("QUORVANE_STOP_THEN_PATH", "");
    return path != nullptr && strcmp(call, stopCall()) == 0 && strstr(path, part) != nullptr;
}

/// Stops the process when this is the call to stop at.
void maybeStop(const char *call, const char *path, const char *other = nullptr)
{
    int now = stage.load();
    if (now >= 2 || !(matches(call, path) || matches(call, other)))
        return;
    if (now == 0 && seen.fetch_add(1) < atoi(setting("QUORVANE_STOP_SKIP", "0")))
        return;
    if (stage.compare_exchange_strong(now, now + 1))
        raise(SIGSTOP);
}

template<typename F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Looked up as the library is loaded: a process forked from a threaded one may not look it up.
using UnlinkAt = int (*)(int, const char *, int);
const UnlinkAt realUnlinkAt = real<UnlinkAt>("unlinkat");

using Open = int (*)(const char *, int, ...);

/// open() and open64(), whose mode is there only when the flags ask for one.
int openAfterStop(Open next, const char *path, int flags, va_list args)
{
    const bool hasMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = hasMode ? mode_t(va_arg(args, int)) : 0;
    maybeStop("open", path);
    return next(path, flags, mode);
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    static const Open next = real<Open>("open");
    va_list args;
    va_start(args, flags);
    const int fd = openAfterStop(next, path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char *path, int flags, ...)
{
    static const Open next = real<Open>("open64");
    va_list args;
    va_start(args, flags);
    const int fd = openAfterStop(next, path, flags, args);
    va_end(args);
    return fd;
}

int rename(const char *from, const char *to)
{
    maybeStop("rename", from, to);
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    return next(from, to);
}

int unlink(const char *path)
{
    maybeStop("unlink", path);
    static const auto next = real<int (*)(const char *)>("unlink");
    return next(path);
}

int unlinkat(int folder, const char *path, int flags)
{
    maybeStop("unlinkat", path);
    return realUnlinkAt(folder, path, flags);
}

int link(const char *from, const char *to)
{
    maybeStop("link", from, to);
    static const auto next = real<int (*)(const char *, const char *)>("link");
    return next(from, to);
}

DIR *opendir(const char *path)
{
    maybeStop("opendir", path);
    static const auto next = real<DIR *(*)(const char *)>("opendir");
    return next(path);
}

int fsync(int fd)
{
    if (stage.load() < 2 && strcmp(stopCall(), "fsync") == 0) {
        char fdPath[64];
        char path[4096];
        snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", fd);
        static const auto readTarget = real<ssize_t (*)(const char *, char *, size_t)>("readlink");
        const ssize_t n = readTarget(fdPath, path, sizeof path - 1);
        if (n > 0) {
            path[n] = '\0';
            maybeStop("fsync", path);
        }
    }
    static const auto next = real<int (*)(int)>("fsync");
    return next(fd);
}
}
