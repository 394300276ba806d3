#pragma once

#include <atomic>
#include <mutex>

// A shared library the program loads when it first calls one of its functions, not when it
// starts: the window is drawn without it. The program defines the library's functions itself
// (QUELVO_FORWARD below) and links them ahead of the library, which so drops out of the
// libraries the dynamic linker loads at start.
//
// The library is loaded from the one file the program was built against (an absolute path),
// never from the working folder or a path taken from the environment, with every symbol bound
// at once. A library that cannot be loaded ends the program with a message that says how to
// repair it: there is no way on without it.
class LazyLibrary {
public:
    // file: the absolute path; what: the library as the message names it ("network
    // library"); package: the Debian package that brings it back.
    constexpr LazyLibrary(const char *file, const char *what, const char *package)
        : m_file(file), m_what(what), m_package(package)
    {
    }
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // The function of that name; loads the library on the first call (thread-safe).
    void *symbol(const char *name);
    bool isLoaded() const { return m_handle.load() != nullptr; }

private:
    [[noreturn]] void cannotLoad(const char *which) const;

    const char *m_file;
    const char *m_what;
    const char *m_package;
    std::once_flag m_loading;
    std::atomic<void *> m_handle{nullptr};
};

// Defines one of the library's functions: it finds its counterpart on its first call and calls
// it from then on. The definition must match the library's own declaration, which the compiler
// checks.
#define QUELVO_FORWARD(library, Result, name, parameters, arguments)                            \
    extern "C" Result name parameters                                                           \
    {                                                                                           \
        static const auto real = reinterpret_cast<decltype(&name)>((library).symbol(#name));    \
        return real arguments;                                                                  \
    }
