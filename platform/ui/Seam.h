#pragma once

#include <atomic>
#include <utility>

namespace platform::ui {

/**
 * A place where the system meets the desktop and tests put a double instead.
 *
 * `Interface` derives from `Seam<Interface>` and gives `static Interface &system()`, the real
 * implementation. Code calls `Interface::current()`. A test installs its double with `install()`
 * or, better, with a `Scope` that restores the previous implementation when it ends.
 */
template<class Interface> class Seam
{
public:
    /// The installed implementation, or the system's one when none is installed.
    static Interface &current()
    {
        Interface *installed = s_installed.load(std::memory_order_acquire);
        return installed ? *installed : Interface::system();
    }

    /// Installs `replacement` (nullptr brings back the system's) and returns the one it replaces.
    static Interface *install(Interface *replacement)
    {
        return s_installed.exchange(replacement, std::memory_order_acq_rel);
    }

    /// Installs a replacement for as long as it lives.
    class Scope
    {
    public:
        explicit Scope(Interface *replacement) : m_previous(install(replacement)) {}
        ~Scope() { install(m_previous); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        Interface *m_previous;
    };

protected:
    Seam() = default;
    ~Seam() = default;

private:
    static inline std::atomic<Interface *> s_installed{nullptr};
};

} // namespace platform::ui
