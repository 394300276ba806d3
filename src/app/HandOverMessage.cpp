/*
 * Encodes and decodes the short message a second copy sends to the running one. read() can be
 * called again with all the bytes so far as more arrive: it answers Incomplete until the message
 * is whole, and Invalid as soon as it cannot become a good one.
 */
#include "app/HandOverMessage.h"

#include "gui/windows/WindowActivation.h"

#include <QtEndian>

#include <algorithm>

namespace {

HandOverMessage result(HandOverMessage::State state, quint32 token = 0,
                       const QByteArray &activationToken = {})
{
    HandOverMessage message;
    message.state = state;
    message.token = token;
    message.activationToken = activationToken;
    return message;
}

}  // namespace

HandOverMessage HandOverMessage::read(const char *data, qsizetype size, bool ended)
{
    using enum State;
    // Too short to say: more may come, unless the other end is done.
    const State tooShort = ended ? Invalid : Incomplete;
    if (size < TokenSize)
        return result(tooShort);
    const quint32 token = qFromBigEndian<quint32>(data);
    // A plain message is exactly four bytes and complete without waiting for the other end to
    // close; a fifth byte makes it Invalid.
    if (token != InstanceTokenWithActivation)
        return result(size == TokenSize ? Complete : Invalid, token);

    if (size < TokenSize + LengthSize)
        return result(tooShort);
    const int length = qFromBigEndian<quint16>(data + TokenSize);
    if (length == 0 || length > MaxActivationTokenSize)
        return result(Invalid);
    // For a token of 20 characters this is 4 + 2 + 20 = 26: with 25 bytes more is awaited, unless
    // the sender is done, and 27 are refused.
    const qsizetype whole = TokenSize + LengthSize + length;
    if (size < whole)
        return result(tooShort);
    if (size > whole)
        return result(Invalid);
    const QByteArray activationToken(data + TokenSize + LengthSize, length);
    if (!isUsableActivationToken(activationToken))
        return result(Invalid);
    return result(Complete, token, activationToken);
}

// The caller passes InstanceToken even when there is an activation token; the kind that announces
// one is put in its place here. Other tokens go out as four bytes, and an activation token given
// with them is dropped.
QByteArray HandOverMessage::write(quint32 token, const QByteArray &activationToken)
{
    // Only the request to show the window carries a token; an unusable one is left out
    // rather than costing the request itself.
    const bool withActivation = token == InstanceToken && isUsableActivationToken(activationToken);
    QByteArray message(TokenSize, '\0');
    qToBigEndian(withActivation ? InstanceTokenWithActivation : token, message.data());
    if (!withActivation)
        return message;
    message.resize(TokenSize + LengthSize);
    qToBigEndian(quint16(activationToken.size()), message.data() + TokenSize);
    return message + activationToken;
}

bool HandOverMessage::isUsableActivationToken(const QByteArray &activationToken)
{
    return WindowActivation::isUsableToken(activationToken);
}
