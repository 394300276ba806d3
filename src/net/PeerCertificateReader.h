#pragma once

#include "net/PeerCertificate.h"

#include <curl/curl.h>
#include <optional>

// Reads the certificate of the TLS peer on the connection a transfer is using right now:
// only while the transfer holds the connection (from a callback during the transfer), since
// curl gives the TLS session of a connection to the transfer that uses it.
//
// Empty for plain http, for a TLS library other than OpenSSL, and when OpenSSL is not loaded.
// OpenSSL is reached through the copy libcurl loaded, never linked into the program, so the
// program starts without it and loads nothing more for it.
std::optional<PeerCertificate> readPeerCertificate(CURL *easy);
