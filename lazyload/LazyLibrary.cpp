/*
 * Loads a shared library once, on the first symbol lookup, and ends the process if the library or
 * a name cannot be found, so symbol never returns null.
 */
#include "lazyload/LazyLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

void *LazyLibrary::symbol(const char *name)
{
    std::call_once(m_loading, [this] {
        void *loaded = dlopen(m_file, RTLD_NOW | RTLD_LOCAL);
        if (!loaded)
            cannotLoad("the library");
        m_handle = loaded;
    });
    void *found = dlsym(m_handle.load(), name);
    if (!found)
        cannotLoad(name);
    return found;
}

void LazyLibrary::cannotLoad(const char *which) const
{
    const char *reason = dlerror();
    std::fprintf(stderr,
                 "My Quelvo VM cannot load its %s %s (%s): %s\n"
                 "Reinstall the program's package, or the %s package, to repair it.\n",
                 m_what, m_file, which, reason ? reason : "unknown reason", m_package);
    std::fflush(stderr);
    // Leaves without running exit handlers or static destructors, which might call into the
    // library again.
    std::_Exit(127);
}
