// Preloaded into a writer of the preferences store that a test wants stopped at the worst moment:
// after its last check that it still holds the lock, right before it renames its temporary file
// over the store's file. It stops itself (SIGSTOP) once, at the first such rename.
#include <dlfcn.h>
#include <signal.h>
#include <string.h>

extern "C" int rename(const char *from, const char *to)
{
    using Rename = int (*)(const char *, const char *);
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    static bool stopped = false;
    if (!stopped && strstr(from, ".new-") != nullptr) {
        stopped = true;
        raise(SIGSTOP);
    }
    return real(from, to);
}
