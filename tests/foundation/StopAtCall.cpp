// Preloaded into a program that a test wants stopped at a chosen moment (a writer of the
// preferences store, the optimizer):
// the process stops itself (SIGSTOP) once, right before the chosen system call on a chosen path
// (or right after it returned), and goes on when it is continued. A process forked from it stops
// on its own, as the calls it makes come.
//
//   QUORVANE_STOP_CALL  the call: open, rename, unlink, link, mkdir, fsync or opendir, each also in
//                       its "at" form (openat, renameat...), or "create": an open that may create
//                       the path (O_CREAT), or a link or a rename to it (default: rename)
//   QUORVANE_STOP_PATH  a text the path must hold, or end with when it ends with '$' (for rename
//                       and link: either path; for a call that names the path from a folder's
//                       descriptor: the name as given; for fsync and fdopendir: the path of the
//                       descriptor) (default: ".new-", the temporary file)
//   QUORVANE_STOP_WHEN  "before" the call (default), or "after" it returned, and succeeded
//   QUORVANE_STOP_SKIP  how many matching calls go by before the one that stops (default: 0)
//   QUORVANE_STOP_THEN_CALL, QUORVANE_STOP_THEN_PATH, QUORVANE_STOP_THEN_WHEN
//                       a second stop, at the first such call after the first stop (none when
//                       unset)
//
// By default, then, it stops after the writer's last check that it still holds the lock, right
// before it renames its temporary file over the store's file. With "after", a test can stop a
// process between two of its calls: after it made its lock and before it does anything else.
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

bool stopsAfter()
{
    const char *when = stage.load() == 0 ? setting("QUORVANE_STOP_WHEN", "before")
                                         : setting("QUORVANE_STOP_THEN_WHEN", "before");
    return strcmp(when, "after") == 0;
}

/// True when `call` is the one to stop at: by its name, its "at" form's or, for "create", by
/// what it does.
bool isStopCall(const char *call, bool creates)
{
    const char *wanted = stopCall();
    if (strcmp(wanted, "create") == 0)
        return creates;
    const size_t length = strlen(wanted);
    // "open" stands for "openat" as well, "rename" for "renameat" and "renameat2"...
    return strcmp(call, wanted) == 0 ||
           (strncmp(call, wanted, length) == 0 && strcmp(call + length, "at") == 0);
}

bool pathMatches(const char *path)
{
    const char *part = stage.load() == 0 ? setting("QUORVANE_STOP_PATH", ".new-")
                                         : setting("QUORVANE_STOP_THEN_PATH", "");
    if (path == nullptr)
        return false;
    const size_t length = strlen(part);
    if (length > 0 && part[length - 1] == '$') {
        const size_t pathLength = strlen(path);
        return pathLength >= length - 1 &&
               strncmp(path + pathLength - (length - 1), part, length - 1) == 0;
    }
    return strstr(path, part) != nullptr;
}

/// True when this call, on `path` (and `other`), is the one to stop at, now (`after` the call or
/// before it). Counts the calls to skip.
bool isTheStop(const char *call, bool creates, bool after, const char *path,
               const char *other = nullptr)
{
    const int now = stage.load();
    if (now >= 2 || stopsAfter() != after || !isStopCall(call, creates) ||
        !(pathMatches(path) || pathMatches(other)))
        return false;
    if (now == 0 && seen.fetch_add(1) < atoi(setting("QUORVANE_STOP_SKIP", "0")))
        return false;
    return true;
}

void stop()
{
    int now = stage.load();
    if (now < 2 && stage.compare_exchange_strong(now, now + 1))
        raise(SIGSTOP);
}

/// Stops before or after `call` as asked; `run` makes the call and gives its result, which is
/// a success when `succeeded` says so.
template<typename Run, typename Succeeded>
auto around(const char *call, bool creates, const char *path, const char *other, Run run,
            Succeeded succeeded)
{
    if (isTheStop(call, creates, false, path, other))
        stop();
    const auto result = run();
    const int code = errno;
    if (succeeded(result) && isTheStop(call, creates, true, path, other))
        stop();
    errno = code;
    return result;
}

bool isZero(int result)
{
    return result == 0;
}

bool isDescriptor(int result)
{
    return result >= 0;
}

template<typename F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Looked up as the library is loaded: a process forked from a threaded one (the optimizer's
// removal of leftovers) may not look a symbol up. A call made before that, while the libraries
// loaded before this one start, looks its function up itself (`resolved`).
template<typename F> F resolved(F &slot, const char *name)
{
    if (!slot)
        slot = real<F>(name);
    return slot;
}

auto real_readlink = real<ssize_t (*)(const char *, char *, size_t)>("readlink");
auto real_open = real<int (*)(const char *, int, ...)>("open");
auto real_open64 = real<int (*)(const char *, int, ...)>("open64");
auto real_openat = real<int (*)(int, const char *, int, ...)>("openat");
auto real_openat64 = real<int (*)(int, const char *, int, ...)>("openat64");
auto real_rename = real<int (*)(const char *, const char *)>("rename");
auto real_renameat = real<int (*)(int, const char *, int, const char *)>("renameat");
auto real_renameat2 =
    real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
auto real_unlink = real<int (*)(const char *)>("unlink");
auto real_unlinkat = real<int (*)(int, const char *, int)>("unlinkat");
auto real_link = real<int (*)(const char *, const char *)>("link");
auto real_linkat = real<int (*)(int, const char *, int, const char *, int)>("linkat");
auto real_opendir = real<DIR *(*)(const char *)>("opendir");
auto real_fdopendir = real<DIR *(*)(int)>("fdopendir");
auto real_fsync = real<int (*)(int)>("fsync");
auto real_mkdir = real<int (*)(const char *, mode_t)>("mkdir");
auto real_mkdirat = real<int (*)(int, const char *, mode_t)>("mkdirat");

/// The path that descriptor `fd` stands for, in `buffer`; empty when it cannot be told.
const char *pathOf(int fd, char *buffer, size_t size)
{
    char fdPath[64];
    snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", fd);
    const auto readTarget = resolved(real_readlink, "readlink");
    const ssize_t n = readTarget(fdPath, buffer, size - 1);
    buffer[n > 0 ? n : 0] = '\0';
    return buffer;
}

bool hasMode(int flags)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    const auto next = resolved(real_open, "open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = hasMode(flags) ? mode_t(va_arg(args, int)) : 0;
    va_end(args);
    return around(
        "open", flags & O_CREAT, path, nullptr, [&] { return next(path, flags, mode); },
        isDescriptor);
}

int open64(const char *path, int flags, ...)
{
    const auto next = resolved(real_open64, "open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = hasMode(flags) ? mode_t(va_arg(args, int)) : 0;
    va_end(args);
    return around(
        "open", flags & O_CREAT, path, nullptr, [&] { return next(path, flags, mode); },
        isDescriptor);
}

int openat(int dir, const char *path, int flags, ...)
{
    const auto next = resolved(real_openat, "openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = hasMode(flags) ? mode_t(va_arg(args, int)) : 0;
    va_end(args);
    return around(
        "openat", flags & O_CREAT, path, nullptr, [&] { return next(dir, path, flags, mode); },
        isDescriptor);
}

int openat64(int dir, const char *path, int flags, ...)
{
    const auto next = resolved(real_openat64, "openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = hasMode(flags) ? mode_t(va_arg(args, int)) : 0;
    va_end(args);
    return around(
        "openat", flags & O_CREAT, path, nullptr, [&] { return next(dir, path, flags, mode); },
        isDescriptor);
}

int rename(const char *from, const char *to)
{
    const auto next = resolved(real_rename, "rename");
    // A rename creates its second path only: "create" matches that one.
    if (strcmp(stopCall(), "create") == 0)
        return around(
            "rename", true, to, nullptr, [&] { return next(from, to); }, isZero);
    return around(
        "rename", false, from, to, [&] { return next(from, to); }, isZero);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    const auto next = resolved(real_renameat, "renameat");
    if (strcmp(stopCall(), "create") == 0)
        return around(
            "renameat", true, to, nullptr, [&] { return next(fromDir, from, toDir, to); }, isZero);
    return around(
        "renameat", false, from, to, [&] { return next(fromDir, from, toDir, to); }, isZero);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    const auto next = resolved(real_renameat2, "renameat2");
    if (strcmp(stopCall(), "create") == 0)
        return around(
            "renameat", true, to, nullptr, [&] { return next(fromDir, from, toDir, to, flags); },
            isZero);
    return around(
        "renameat", false, from, to, [&] { return next(fromDir, from, toDir, to, flags); }, isZero);
}

int unlink(const char *path)
{
    const auto next = resolved(real_unlink, "unlink");
    return around(
        "unlink", false, path, nullptr, [&] { return next(path); }, isZero);
}

int unlinkat(int dir, const char *path, int flags)
{
    const auto next = resolved(real_unlinkat, "unlinkat");
    return around(
        "unlinkat", false, path, nullptr, [&] { return next(dir, path, flags); }, isZero);
}

int link(const char *from, const char *to)
{
    const auto next = resolved(real_link, "link");
    // A link creates its second path only: "create" matches that one.
    if (strcmp(stopCall(), "create") == 0)
        return around(
            "link", true, to, nullptr, [&] { return next(from, to); }, isZero);
    return around(
        "link", false, from, to, [&] { return next(from, to); }, isZero);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    const auto next = resolved(real_linkat, "linkat");
    if (strcmp(stopCall(), "create") == 0)
        return around(
            "linkat", true, to, nullptr, [&] { return next(fromDir, from, toDir, to, flags); },
            isZero);
    return around(
        "linkat", false, from, to, [&] { return next(fromDir, from, toDir, to, flags); }, isZero);
}

DIR *opendir(const char *path)
{
    const auto next = resolved(real_opendir, "opendir");
    return around(
        "opendir", false, path, nullptr, [&] { return next(path); },
        [](DIR *dir) { return dir != nullptr; });
}

DIR *fdopendir(int fd)
{
    const auto next = resolved(real_fdopendir, "fdopendir");
    char path[4096] = "";
    if (stage.load() < 2 && strcmp(stopCall(), "opendir") == 0)
        pathOf(fd, path, sizeof path);
    return around(
        "opendir", false, path, nullptr, [&] { return next(fd); },
        [](DIR *dir) { return dir != nullptr; });
}

int mkdir(const char *path, mode_t mode)
{
    const auto next = resolved(real_mkdir, "mkdir");
    return around(
        "mkdir", false, path, nullptr, [&] { return next(path, mode); }, isZero);
}

int mkdirat(int dir, const char *path, mode_t mode)
{
    const auto next = resolved(real_mkdirat, "mkdirat");
    return around(
        "mkdirat", false, path, nullptr, [&] { return next(dir, path, mode); }, isZero);
}

int fsync(int fd)
{
    const auto next = resolved(real_fsync, "fsync");
    char path[4096] = "";
    if (stage.load() < 2 && strcmp(stopCall(), "fsync") == 0)
        pathOf(fd, path, sizeof path);
    return around(
        "fsync", false, path, nullptr, [&] { return next(fd); }, isZero);
}
}
