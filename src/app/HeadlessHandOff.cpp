/*
 * Recognises arguments meant for the program without a window and replaces this process by it. The
 * folder of the running executable is read from /proc/self/exe, and the places to look are taken
 * relative to it.
 */
#include "app/HeadlessHandOff.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Where the headless program is, seen from the folder of this one: where it is installed,
// and in the build tree, where both are made in the same folder.
constexpr const char *Places[] = {QUELVO_HEADLESS_FROM_BINDIR, QUELVO_HEADLESS_NAME};

std::string ownFolder()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string self(path, size_t(length));
    const size_t slash = self.rfind('/');
    // The slash is kept, so a place can be appended directly: "/usr/bin/name" gives "/usr/bin/".
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace

// "servers" counts only as the first argument, while the headless option may stand anywhere before
// a bare "--".
bool asksForHeadless(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "servers") == 0)
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--headless") == 0 || std::strcmp(argv[i], "-headless") == 0)
            return true;
    }
    return false;
}

int runHeadless(char **argv)
{
    const std::string folder = ownFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "%s: cannot tell where this program is (/proc/self/exe): %s\n",
                     argv[0], std::strerror(errno));
        return 1;
    }
    std::string tried;
    for (const char *place : Places) {
        const std::string program = folder + place;
        if (::access(program.c_str(), X_OK) != 0)
            continue;
        ::execv(program.c_str(), argv);
        // Reached only when execv failed, as it does not return on success. The search ends here,
        // so the message names this program and gives the reason.
        tried = program;
        break;
    }
    if (tried.empty())
        tried = folder + Places[0];
    std::fprintf(stderr,
                 "%s: the program that runs without a window, %s, cannot be run (%s). "
                 "Reinstall the package.\n",
                 argv[0], tried.c_str(), std::strerror(errno));
    return 1;
}
