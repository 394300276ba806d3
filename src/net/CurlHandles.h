/*
 * Gives each libcurl type the one function that releases it, as a deleter for std::unique_ptr,
 * which skips the call when the pointer is null.
 */
#pragma once

#include <curl/curl.h>
#include <memory>

// Owning wrappers for the raw curl handles, so every handle is released on every path.
struct CurlEasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
struct CurlShareDeleter {
    void operator()(CURLSH *handle) const { curl_share_cleanup(handle); }
};
// Frees the whole chain, so the pointer must own the head of the list.
struct CurlSlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
// For strings that libcurl allocated, which must go back through curl_free rather than delete.
struct CurlStringDeleter {
    void operator()(char *text) const { curl_free(text); }
};

using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMultiHandle = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlShareHandle = std::unique_ptr<CURLSH, CurlShareDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;
