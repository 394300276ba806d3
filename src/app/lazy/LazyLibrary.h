#pragma once

#include <atomic>
#include <mutex>
#include <string>

// A shared library the program loads when it first calls one of its functions, not when it
// starts: the window is drawn without it. The program defines the library's functions itself
// (QUELVO_FORWARD below) and links them ahead of the library, which so drops out of the
// libraries the dynamic linker loads at start.
//
// The library is loaded from the one file the program was built against (an absolute path),
// never from the working folder or a path taken from the environment, with every symbol bound
// at once. The program tries load() before its first call, so that a library that cannot be
// loaded is told to the user in a message box and the program goes on or ends in order. A call
// that comes without that (there is no way on without the function) ends the program with a
// message on stderr that says how to repair it.
class LazyLibrary {
public:
    // file: the absolute path; what: the library as the message names it ("network
    // library"); package: the Debian package that brings it back.
    constexpr LazyLibrary(const char *file, const char *what, const char *package)
        : m_file(file),
          m_what(what),
          m_package(package)
    {
    }
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // Loads the library unless that was done or tried already (thread-safe); false when it
    // cannot be loaded.
    bool load();
    // The function of that name; loads the library on the first call (thread-safe).
    void *symbol(const char *name);
    bool isLoaded() const { return m_handle.load() != nullptr; }

    // For the user, after load() failed: which library, why, what follows (`consequence`, a
    // sentence), and the package that brings the library back.
    std::string problem(const char *consequence) const;

private:
    [[noreturn]] void cannotLoad(const char *which) const;

    const char *m_file;
    const char *m_what;
    const char *m_package;
    std::once_flag m_loading;
    std::atomic<void *> m_handle{nullptr};
    char m_reason[512] = {};  // the system's words, when loading failed
};

// Defines one of the library's functions: it finds its counterpart on its first call and calls
// it from then on. The definition must match the library's own declaration, which the compiler
// checks.
#define QUELVO_FORWARD(library, Result, name, parameters, arguments)                               \
    extern "C" Result name parameters                                                              \
    {                                                                                              \
        static const auto real = reinterpret_cast<decltype(&name)>((library).symbol(#name));       \
        return real arguments;                                                                     \
    }
