/*
 * Answers lookups under ".invalid" inside the process and hands all other names to the next
 * getaddrinfo in the library search order. Waiting lookups and release() share a generation number
 * under a mutex, while the lookup count is atomic so that it can be read without that lock.
 */
#include "tests/robustness/FakeResolver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <string_view>

namespace {

std::atomic<int> s_lookups{0};
std::mutex s_mutex;
std::condition_variable s_released;
unsigned s_generation = 0;

bool endsWith(std::string_view text, std::string_view tail)
{
    // Keeps the unsigned subtraction below from wrapping when the name is shorter than the tail.
    if (text.size() < tail.size())
        return false;
    // Only the text is folded to lower case, so the tail must be given in lower case.
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return true;
}

int waitForSilentServer()
{
    std::unique_lock lock(s_mutex);
    // A release ends only waits already begun: one that noted 3 wakes at 4, while a later one
    // notes 4 and waits on.
    const unsigned generation = s_generation;
    s_released.wait_for(lock, std::chrono::milliseconds(FakeResolver::SilentServerMs),
                        [generation] { return s_generation != generation; });
    return EAI_AGAIN;
}

}  // namespace

namespace FakeResolver {

int lookups()
{
    return s_lookups;
}

void release()
{
    {
        std::lock_guard lock(s_mutex);
        ++s_generation;
    }
    s_released.notify_all();
}

}  // namespace FakeResolver

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints,
                           addrinfo **result)
{
    using Lookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    std::string_view name = node ? std::string_view(node) : std::string_view();
    // A fully qualified "x.invalid." has to match as well.
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    if (endsWith(name, ".invalid")) {
        ++s_lookups;
        if (endsWith(name, ".no-dns-answer.invalid"))
            return waitForSilentServer();
        return EAI_NONAME;
    }
    return real ? real(node, service, hints, result) : EAI_SYSTEM;
}
