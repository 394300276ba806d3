#pragma once

#include "core/PanelProtocol.h"

#include <QByteArrayView>

// The reply a panel normally sends, read where it lies in the body: a first line of printable
// ASCII made of items "<name>value</name>" one right after the other, each closed by its own
// name, no value holding '<' or "]]>", and no mention of the reader's own root element. For
// such a line the general reader (ReplyLines, then ParseReplyLines) gives exactly what is read
// here, without decoding the body into lines and items first.
//
// Returns false, leaving result untouched, when the first line is not of that plain form; the
// general reader must then be used. Fields the result already holds with the same text are
// kept as they are, so an unchanged reply allocates nothing.
bool readPlainReply(QByteArrayView body, ApiCallResult &result);
