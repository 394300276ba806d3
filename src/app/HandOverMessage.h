#pragma once

#include "ProgramInfo.h"
#include "gui/windows/WindowActivation.h"

#include <QByteArray>
#include <QtGlobal>

// The same request, carrying the activation token the desktop gave the second copy: on
// Wayland only a window that presents such a token may come to the front. After these four
// bytes come two bytes of length and the token's text.
constexpr quint32 InstanceTokenWithActivation = 0x51564D32u;

// What one connection to the running copy says: four bytes of token, most significant first,
// for the plain request; the activation kind adds the length and text of its token.
struct HandOverMessage {
    static constexpr int TokenSize = 4;
    static constexpr int LengthSize = 2;
    static constexpr int MaxActivationTokenSize = WindowActivation::MaxTokenSize;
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
    // See WindowActivation::isUsableToken.
    static bool isUsableActivationToken(const QByteArray &activationToken);
};
