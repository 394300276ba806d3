/*
 * Opens the library at most once and finds its functions by name. A call reaches symbol(), which
 * loads on demand and ends the process when loading or lookup fails; a load() tried beforehand
 * leaves its reason in m_reason for problem() to word.
 */
#include "app/lazy/LazyLibrary.h"

#include "ProgramName.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

bool LazyLibrary::load()
{
    // A failed try uses up the flag too: later calls skip this block, return false and find the
    // first reason still in m_reason.
    std::call_once(m_loading, [this] {
        void *loaded = dlopen(m_file, RTLD_NOW | RTLD_LOCAL);
        if (!loaded) {
            const char *reason = dlerror();
            std::snprintf(m_reason, sizeof m_reason, "%s", reason ? reason : "unknown reason");
            return;
        }
        m_handle = loaded;
    });
    return isLoaded();
}

void *LazyLibrary::symbol(const char *name)
{
    if (!load())
        cannotLoad("the library");
    void *found = dlsym(m_handle.load(), name);
    if (!found)
        cannotLoad(name);
    return found;
}

std::string LazyLibrary::problem(const char *consequence) const
{
    return std::string(QUELVO_PROGRAM_NAME_TEXT " cannot load its ") + m_what + " " + m_file + ": "
           + m_reason + ". " + consequence + " Reinstall the program's package, or the " + m_package
           + " package, to repair it.";
}

void LazyLibrary::cannotLoad(const char *which) const
{
    // Once the library is loaded the failure is dlsym's, so its words are still waiting in
    // dlerror(); load() has already fetched its own.
    const char *reason = isLoaded() ? dlerror() : m_reason;
    std::fprintf(stderr,
                 QUELVO_PROGRAM_NAME_TEXT
                 " cannot load its %s %s (%s): %s\n"
                 "Reinstall the program's package, or the %s package, to repair it.\n",
                 m_what, m_file, which, reason ? reason : "unknown reason", m_package);
    std::fflush(stderr);
    std::_Exit(127);
}
