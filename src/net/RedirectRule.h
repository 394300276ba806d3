#pragma once

#include <QByteArray>

// What the client does with a redirect. The request carries the key and hash, so it may only
// follow a redirect that stays where the user pointed it: the same host and port, or the same
// host moving from http to https. Anything else would hand the key and hash to a server the
// user never named.
struct RedirectVerdict {
    enum class Kind {
        Follow,      // ask `target` the same way
        Unreadable,  // the new address cannot be read; `target` is the text as received
        NotHttp,     // the new address is neither http nor https
        Insecure,    // from https to plain http
        Elsewhere,   // another host, or another port without the move to https
    };

    Kind kind = Kind::Unreadable;
    // The absolute address the redirect leads to, exactly as it would be requested.
    QByteArray target;
    // Elsewhere: where the server moved to, as a base address. The part of the path the new
    // address shares with the one asked (its last segments, and an equal query) is left out,
    // so a panel that moved from http://a/api/client/command.php to
    // https://b/panel/api/client/command.php is said to have moved to https://b/panel/.
    QByteArray movedTo;
};

// Judges a redirect from the address just asked (`current`) to `location`, a relative or
// absolute address as the server gave it. Both are read with curl's own address parser, with
// the rules curl applies when it follows a redirect itself; what cannot be read is refused.
RedirectVerdict judgeRedirect(const QByteArray &current, const QByteArray &location);
