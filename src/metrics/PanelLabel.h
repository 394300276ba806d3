#pragma once

#include <QByteArray>
#include <QString>

// The panel label of a server: its panel address as configured, in UTF-8, less any user name and
// password written into it ("https://user:secret@panel/"), which must not reach the page.
QByteArray panelLabel(const QByteArray &host);

// A text from the panel (host name, main address) as a label value: control characters made
// harmless and cut to a length no real host name or address needs, so a panel cannot fill the
// page or Prometheus's index with one reply.
QByteArray panelTextLabel(const QByteArray &text);
