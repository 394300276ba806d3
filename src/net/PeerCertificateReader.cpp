/*
 * Takes the TLS session out of a curl handle and copies the peer certificate's names, dates and
 * key hash into Qt values that outlast the connection. readPeerCertificate checks the session,
 * gets the shared function table from openSsl and passes it to one helper per kind of value. A
 * helper that fails returns an empty value; of these, only an empty key hash empties the whole
 * result.
 */
#include "net/PeerCertificateReader.h"

#include <QCryptographicHash>
#include <dlfcn.h>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#ifndef QUELVO_LIBSSL_FILE
#error "QUELVO_LIBSSL_FILE must name the libssl that libcurl uses"
#endif

namespace {

// A peer's names are shown in a box and a tooltip; a longer one is cut.
constexpr int LongestName = 1000;

// The few OpenSSL functions used, found in the libssl that libcurl loaded (and, through its
// dependencies, libcrypto). The program links neither.
struct OpenSslFunctions {
    // decltype takes the signatures from the OpenSSL headers without needing the functions at link
    // time.
    decltype(&SSL_get1_peer_certificate) getPeerCertificate = nullptr;
    decltype(&X509_free) freeCertificate = nullptr;
    decltype(&X509_get0_notBefore) notBefore = nullptr;
    decltype(&X509_get0_notAfter) notAfter = nullptr;
    decltype(&X509_get_subject_name) subjectName = nullptr;
    decltype(&X509_get_issuer_name) issuerName = nullptr;
    decltype(&X509_get_X509_PUBKEY) publicKey = nullptr;
    decltype(&i2d_X509_PUBKEY) encodePublicKey = nullptr;
    decltype(&ASN1_TIME_to_tm) timeToTm = nullptr;
    decltype(&X509_NAME_print_ex) printName = nullptr;
    decltype(&BIO_new) newBio = nullptr;
    decltype(&BIO_s_mem) memoryBio = nullptr;
    decltype(&BIO_ctrl) bioControl = nullptr;
    decltype(&BIO_free) freeBio = nullptr;

    bool complete() const
    {
        return getPeerCertificate && freeCertificate && notBefore && notAfter && subjectName
               && issuerName && publicKey && encodePublicKey && timeToTm && printName && newBio
               && memoryBio && bioControl && freeBio;
    }
};

// The field gives the type to cast to, so the name must be that same function's: the compiler
// cannot check it. A name not found leaves null, which complete() catches.
template <typename Function>
void find(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
}

// The lookup runs once per process, and threads arriving meanwhile wait for it. Its result stands:
// after a failed first lookup every later call returns null too.
const OpenSslFunctions *openSsl()
{
    static OpenSslFunctions functions;
    static bool found = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOLOAD: only the copy already in the process, the one libcurl talks to.
        void *library = dlopen(QUELVO_LIBSSL_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!library)
            return;
        find(library, functions.getPeerCertificate, "SSL_get1_peer_certificate");
        find(library, functions.freeCertificate, "X509_free");
        find(library, functions.notBefore, "X509_get0_notBefore");
        find(library, functions.notAfter, "X509_get0_notAfter");
        find(library, functions.subjectName, "X509_get_subject_name");
        find(library, functions.issuerName, "X509_get_issuer_name");
        find(library, functions.publicKey, "X509_get_X509_PUBKEY");
        find(library, functions.encodePublicKey, "i2d_X509_PUBKEY");
        find(library, functions.timeToTm, "ASN1_TIME_to_tm");
        find(library, functions.printName, "X509_NAME_print_ex");
        find(library, functions.newBio, "BIO_new");
        find(library, functions.memoryBio, "BIO_s_mem");
        find(library, functions.bioControl, "BIO_ctrl");
        find(library, functions.freeBio, "BIO_free");
        // The handle stays open with the functions: libcurl holds the library in any case.
        found = functions.complete();
    });
    return found ? &functions : nullptr;
}

QDateTime utcTime(const OpenSslFunctions &ssl, const ASN1_TIME *time)
{
    tm parts{};
    // ASN1_TIME_to_tm takes a null time to mean now, so null is turned away before it could pass
    // for a certificate's date.
    if (!time || ssl.timeToTm(time, &parts) != 1)
        return {};
    // tm counts years from 1900 and months from 0: 125 and 0 become 2025 and 1, January.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString nameText(const OpenSslFunctions &ssl, const X509_NAME *name)
{
    BIO *bio = ssl.newBio(ssl.memoryBio());
    if (!bio)
        return {};
    // RFC 2253 with control characters escaped, but UTF-8 kept as it is rather than as \XX.
    const unsigned long flags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
    QString text;
    if (ssl.printName(bio, name, 0, flags) >= 0) {
        char *data = nullptr;
        // Yields a pointer into the BIO's own memory, so the text is copied, by its length, before
        // freeBio.
        const long length = ssl.bioControl(bio, BIO_CTRL_INFO, 0, &data);
        if (data && length > 0)
            text = QString::fromUtf8(data, qsizetype(length));
    }
    ssl.freeBio(bio);
    if (text.size() > LongestName)
        text = text.left(LongestName) + QStringLiteral("...");
    return text;
}

QByteArray publicKeyHash(const OpenSslFunctions &ssl, X509 *certificate)
{
    X509_PUBKEY *key = ssl.publicKey(certificate);
    // With no buffer the call only tells the length, which sizes der for the second call.
    const int length = key ? ssl.encodePublicKey(key, nullptr) : -1;
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    // The encoder moves this pointer past the bytes it wrote, so it gets a separate one.
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (ssl.encodePublicKey(key, &out) != length)
        return {};
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

}  // namespace

std::optional<PeerCertificate> readPeerCertificate(CURL *easy)
{
    curl_tlssessioninfo *session = nullptr;
    // The backend is checked before the cast below: internals is an SSL pointer only with OpenSSL.
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session
        || session->backend != CURLSSLBACKEND_OPENSSL || !session->internals)
        return std::nullopt;
    const OpenSslFunctions *ssl = openSsl();
    if (!ssl)
        return std::nullopt;
    // This reference is ours until freeCertificate. The names, dates and key are borrowed from it,
    // so they are copied into facts first, and a return in between would leak it.
    X509 *certificate = ssl->getPeerCertificate(static_cast<SSL *>(session->internals));
    if (!certificate)
        return std::nullopt;
    PeerCertificate facts;
    facts.subject = nameText(*ssl, ssl->subjectName(certificate));
    facts.issuer = nameText(*ssl, ssl->issuerName(certificate));
    facts.notBefore = utcTime(*ssl, ssl->notBefore(certificate));
    facts.notAfter = utcTime(*ssl, ssl->notAfter(certificate));
    facts.spkiSha256 = publicKeyHash(*ssl, certificate);
    facts.seenAt = QDateTime::currentDateTimeUtc();
    ssl->freeCertificate(certificate);
    if (facts.isNull())
        return std::nullopt;
    return facts;
}
