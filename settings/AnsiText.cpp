/*
 * Converts text between QString and the system's 8-bit encoding, with a fresh converter for each
 * call.
 */
#include "AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

QString ansiToWide(const QByteArray &text)
{
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(text);
}

QByteArray wideToAnsi(const QString &text)
{
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}
