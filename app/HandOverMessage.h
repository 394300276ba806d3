#pragma once

#include <QByteArray>
#include <QtGlobal>

// The token a second copy hands to the running one; anything else that arrives is ignored.
constexpr quint32 InstanceToken = 0x51564D31u;
// The same request, carrying the activation token the desktop gave the second copy: on
// Wayland only a window that presents such a token may come to the front. After these four
// bytes come two bytes of length and the token's text.
constexpr quint32 InstanceTokenWithActivation = 0x51564D32u;

// What one connection to the running copy says: four bytes of token, most significant first,
// for the plain request; the activation kind adds the length and text of its token.
struct HandOverMessage {
    static constexpr int TokenSize = 4;
    static constexpr int LengthSize = 2;
    // Desktops make tokens of a few dozen characters; anything much longer is not one.
    static constexpr int MaxActivationTokenSize = 512;
    static constexpr int MaxSize = TokenSize + LengthSize + MaxActivationTokenSize;

    enum class State { Incomplete, Complete, Invalid };

    State state = State::Incomplete;
    quint32 token = 0;
    QByteArray activationToken;  // empty for the plain request

    // Reads what has arrived so far; `ended` says that nothing more will come.
    static HandOverMessage read(const char *data, qsizetype size, bool ended);
    // The bytes that carry `token`; InstanceToken goes with `activationToken` when that is
    // usable, and without it when not.
    static QByteArray write(quint32 token, const QByteArray &activationToken);
    // Printable characters without blanks, and not too many: the token goes into the
    // environment and to the compositor as it is, so nothing else is passed on.
    static bool isUsableActivationToken(const QByteArray &activationToken);
};
