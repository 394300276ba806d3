// libcurl, loaded when the program first makes a request instead of when it starts. libcurl
// pulls in some twenty libraries (TLS, SSH, LDAP, Kerberos, IDN, ...); the dynamic linker
// loading and relocating them all was the largest part of the time before the main window
// appeared, and the window needs none of them to be drawn. Linked into the program ahead of
// libcurl, these functions take the calls the client makes, so libcurl itself drops out of
// the program's needed libraries. It is loaded from QUELVO_LIBCURL_FILE, the one the program
// was built against (see lazyload/LazyLibrary.h).

// The type-checking macros would rename the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "app/lazy/LazyCurl.h"
#include "app/lazy/LazyLibrary.h"

#include <cstdarg>

#ifndef QUELVO_LIBCURL_FILE
#error "QUELVO_LIBCURL_FILE must name the libcurl the program was built against"
#endif

namespace {

constinit LazyLibrary curl(QUELVO_LIBCURL_FILE, "network library", "libcurl4");

template <typename Function>
Function resolve(const char *name)
{
    return reinterpret_cast<Function>(curl.symbol(name));
}

// How a function pointer travels through "..."; libcurl reads it back as its own type.
using AnyFunction = void (*)();

}  // namespace

std::string loadCurlLibrary()
{
    if (curl.load())
        return {};
    return curl.problem("Without it no server can be asked, so the program ends now.");
}

QUELVO_FORWARD(curl, CURLcode, curl_global_init, (long flags), (flags))
QUELVO_FORWARD(curl, char *, curl_version, (void), ())
QUELVO_FORWARD(curl, curl_version_info_data *, curl_version_info, (CURLversion stamp), (stamp))
QUELVO_FORWARD(curl, void, curl_free, (void *p), (p))
QUELVO_FORWARD(curl, curl_slist *, curl_slist_append, (curl_slist * list, const char *text),
               (list, text))
QUELVO_FORWARD(curl, void, curl_slist_free_all, (curl_slist * list), (list))

QUELVO_FORWARD(curl, CURL *, curl_easy_init, (void), ())
QUELVO_FORWARD(curl, void, curl_easy_cleanup, (CURL * handle), (handle))
QUELVO_FORWARD(curl, void, curl_easy_reset, (CURL * handle), (handle))
QUELVO_FORWARD(curl, CURL *, curl_easy_duphandle, (CURL * handle), (handle))
QUELVO_FORWARD(curl, CURLcode, curl_easy_perform, (CURL * handle), (handle))
QUELVO_FORWARD(curl, CURLcode, curl_easy_pause, (CURL * handle, int bitmask), (handle, bitmask))
QUELVO_FORWARD(curl, const char *, curl_easy_strerror, (CURLcode code), (code))

QUELVO_FORWARD(curl, CURLM *, curl_multi_init, (void), ())
QUELVO_FORWARD(curl, CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
QUELVO_FORWARD(curl, CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL *handle),
               (multi, handle))
QUELVO_FORWARD(curl, CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL *handle),
               (multi, handle))
QUELVO_FORWARD(curl, CURLMsg *, curl_multi_info_read, (CURLM * multi, int *left), (multi, left))
QUELVO_FORWARD(curl, CURLMcode, curl_multi_socket_action,
               (CURLM * multi, curl_socket_t socket, int events, int *running),
               (multi, socket, events, running))
QUELVO_FORWARD(curl, CURLMcode, curl_multi_assign,
               (CURLM * multi, curl_socket_t socket, void *data), (multi, socket, data))
QUELVO_FORWARD(curl, CURLMcode, curl_multi_perform, (CURLM * multi, int *running), (multi, running))
QUELVO_FORWARD(curl, CURLMcode, curl_multi_timeout, (CURLM * multi, long *milliseconds),
               (multi, milliseconds))
QUELVO_FORWARD(curl, CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi))
QUELVO_FORWARD(curl, const char *, curl_multi_strerror, (CURLMcode code), (code))

QUELVO_FORWARD(curl, CURLSH *, curl_share_init, (void), ())
QUELVO_FORWARD(curl, CURLSHcode, curl_share_cleanup, (CURLSH * share), (share))
QUELVO_FORWARD(curl, const char *, curl_share_strerror, (CURLSHcode code), (code))

QUELVO_FORWARD(curl, CURLU *, curl_url, (void), ())
QUELVO_FORWARD(curl, void, curl_url_cleanup, (CURLU * url), (url))
QUELVO_FORWARD(curl, CURLU *, curl_url_dup, (CURLU * url), (url))
QUELVO_FORWARD(curl, CURLUcode, curl_url_get,
               (CURLU * url, CURLUPart part, char **text, unsigned int flags),
               (url, part, text, flags))
QUELVO_FORWARD(curl, CURLUcode, curl_url_set,
               (CURLU * url, CURLUPart part, const char *text, unsigned int flags),
               (url, part, text, flags))

// A library that was never loaded has nothing to clean up; loading it only for that would
// cost the time that loading it late saves.
extern "C" void curl_global_cleanup(void)
{
    if (!curl.isLoaded())
        return;
    static const auto real = resolve<decltype(&curl_global_cleanup)>("curl_global_cleanup");
    real();
}

// The options of the easy and the multi handle carry the type of their value in their number.
namespace {

template <typename Handle, typename Option, typename Result>
Result forwardOption(Result (*real)(Handle *, Option, ...), Handle *handle, Option option,
                     va_list values)
{
    const long kind = long(option);
    if (kind < CURLOPTTYPE_OBJECTPOINT)
        return real(handle, option, va_arg(values, long));
    if (kind < CURLOPTTYPE_FUNCTIONPOINT)
        return real(handle, option, va_arg(values, void *));
    if (kind < CURLOPTTYPE_OFF_T)
        return real(handle, option, va_arg(values, AnyFunction));
    if (kind < CURLOPTTYPE_BLOB)
        return real(handle, option, va_arg(values, curl_off_t));
    return real(handle, option, va_arg(values, void *));
}

}  // namespace

// These take the exact declarations of curl's header, whose last named parameter is an enum;
// clang warns that va_start after such a parameter is undefined. The enum is passed as an int
// on every ABI curl supports, and curl's own definitions read their arguments the same way.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...)
{
    static const auto real = resolve<CURLcode (*)(CURL *, CURLoption, ...)>("curl_easy_setopt");
    va_list values;
    va_start(values, option);
    const CURLcode result = forwardOption(real, handle, option, values);
    va_end(values);
    return result;
}

extern "C" CURLMcode curl_multi_setopt(CURLM *multi, CURLMoption option, ...)
{
    static const auto real = resolve<CURLMcode (*)(CURLM *, CURLMoption, ...)>("curl_multi_setopt");
    va_list values;
    va_start(values, option);
    const CURLMcode result = forwardOption(real, multi, option, values);
    va_end(values);
    return result;
}

// Every piece of information is written through one pointer.
extern "C" CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...)
{
    static const auto real = resolve<CURLcode (*)(CURL *, CURLINFO, ...)>("curl_easy_getinfo");
    va_list values;
    va_start(values, info);
    void *target = va_arg(values, void *);
    va_end(values);
    return real(handle, info, target);
}

// The share options are numbered one by one, each with its own type.
extern "C" CURLSHcode curl_share_setopt(CURLSH *share, CURLSHoption option, ...)
{
    static const auto real =
        resolve<CURLSHcode (*)(CURLSH *, CURLSHoption, ...)>("curl_share_setopt");
    va_list values;
    va_start(values, option);
    CURLSHcode result;
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
        result = real(share, option, va_arg(values, int));
        break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
        result = real(share, option, va_arg(values, AnyFunction));
        break;
    default:
        result = real(share, option, va_arg(values, void *));
        break;
    }
    va_end(values);
    return result;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
