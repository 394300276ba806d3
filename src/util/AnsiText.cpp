#include "util/AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

// Both conversions work on one whole value, never on a stream: a U+FEFF at the start of a
// value is a character the user typed, not a byte-order mark to drop, and nothing at the
// end may be held back waiting for more input that never comes.

QString ansiToWide(const QByteArray &text)
{
    QStringDecoder decoder(QStringConverter::System,
                           QStringConverter::Flag::Stateless
                               | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(text);
}

QByteArray wideToAnsi(const QString &text)
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}
