#include "net/RedirectRule.h"

#include "net/CurlHandles.h"

#include <QList>
#include <optional>

namespace {

std::optional<QByteArray> part(CURLU *url, CURLUPart which, unsigned int flags = 0)
{
    char *text = nullptr;
    const CURLUcode result = curl_url_get(url, which, &text, flags);
    const CurlString owned(text);
    if (result != CURLUE_OK || !text)
        return std::nullopt;
    return QByteArray(text);
}

// A part that may be missing (no query, no zone id) reads as empty text.
QByteArray optionalPart(CURLU *url, CURLUPart which)
{
    return part(url, which).value_or(QByteArray());
}

bool isHttpScheme(const QByteArray &scheme)
{
    return scheme == "http" || scheme == "https";
}

struct Place {
    QByteArray scheme;
    QByteArray host;
    QByteArray zone;
    QByteArray port;
};

std::optional<Place> placeOf(CURLU *url)
{
    Place place;
    const auto scheme = part(url, CURLUPART_SCHEME);
    const auto host = part(url, CURLUPART_HOST);
    // Ports are compared as numbers, with the scheme's default filled in: "http://h:80/" and
    // "http://h/" are the same place.
    const auto port = part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->isEmpty() || !port)
        return std::nullopt;
    place.scheme = scheme->toLower();
    // curl has already put numeric addresses in their plain form ("127.1" is "127.0.0.1");
    // names differ in letter case only.
    place.host = host->toLower();
    place.zone = optionalPart(url, CURLUPART_ZONEID);
    place.port = *port;
    return place;
}

QByteArray movedBase(CURLU *from, CURLU *to, const QByteArray &target)
{
    const QByteArray fromPath = optionalPart(from, CURLUPART_PATH);
    const QByteArray toPath = optionalPart(to, CURLUPART_PATH);
    if (optionalPart(from, CURLUPART_QUERY) != optionalPart(to, CURLUPART_QUERY))
        return target;
    QList<QByteArray> fromSegments = fromPath.split('/');
    QList<QByteArray> toSegments = toPath.split('/');
    if (fromSegments.last().isEmpty() || fromSegments.last() != toSegments.last())
        return target;
    while (fromSegments.size() > 1 && toSegments.size() > 1
           && fromSegments.last() == toSegments.last()) {
        fromSegments.removeLast();
        toSegments.removeLast();
    }
    CurlUrl base(curl_url_dup(to));
    const QByteArray basePath = toSegments.join('/') + '/';
    if (!base || curl_url_set(base.get(), CURLUPART_PATH, basePath.constData(), 0) != CURLUE_OK
        || curl_url_set(base.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK)
        return target;
    return part(base.get(), CURLUPART_URL).value_or(target);
}

}  // namespace

RedirectVerdict judgeRedirect(const QByteArray &current, const QByteArray &location)
{
    RedirectVerdict verdict;
    verdict.target = location;

    CurlUrl from(curl_url());
    if (!from || current.isEmpty() || current.contains('\0')
        || curl_url_set(from.get(), CURLUPART_URL, current.constData(), 0) != CURLUE_OK)
        return verdict;
    const std::optional<Place> here = placeOf(from.get());
    if (!here)
        return verdict;

    // Resolved against the address just asked, with the flags curl uses when it follows a
    // redirect itself: a space or a byte above 127 in the path is percent-encoded, while a
    // control character or a broken host or port makes the whole address unreadable.
    CurlUrl to(curl_url_dup(from.get()));
    if (!to || location.isEmpty() || location.contains('\0')
        || curl_url_set(to.get(), CURLUPART_URL, location.constData(),
                        CURLU_URLENCODE | CURLU_ALLOW_SPACE)
               != CURLUE_OK)
        return verdict;
    // A fragment never goes on the wire.
    curl_url_set(to.get(), CURLUPART_FRAGMENT, nullptr, 0);
    const std::optional<QByteArray> target = part(to.get(), CURLUPART_URL);
    const std::optional<QByteArray> scheme = part(to.get(), CURLUPART_SCHEME);
    if (!target || !scheme)
        return verdict;
    verdict.target = *target;
    if (!isHttpScheme(scheme->toLower())) {
        verdict.kind = RedirectVerdict::Kind::NotHttp;
        return verdict;
    }
    const std::optional<Place> there = placeOf(to.get());
    if (!there) {
        verdict.target = location;
        return verdict;
    }
    if (here->scheme == "https" && there->scheme == "http") {
        verdict.kind = RedirectVerdict::Kind::Insecure;
        return verdict;
    }
    const bool sameHost = here->host == there->host && here->zone == there->zone;
    const bool samePort = here->port == there->port;
    const bool toHttps = here->scheme == "http" && there->scheme == "https";
    if (sameHost && (samePort || toHttps)) {
        verdict.kind = RedirectVerdict::Kind::Follow;
        return verdict;
    }
    verdict.kind = RedirectVerdict::Kind::Elsewhere;
    verdict.movedTo = movedBase(from.get(), to.get(), verdict.target);
    return verdict;
}
