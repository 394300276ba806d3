/*
 * Builds the XML text by joining bytes, with CRLF line ends throughout. Values go in as given,
 * without escaping, so callers pass text that is already valid inside an element.
 */
#include "tests/support/ServersFileText.h"

QByteArray serverLines(const QByteArray &name, const QByteArray &host, const QByteArray &key,
                       const QByteArray &hash, bool monitored, int interval)
{
    return "    <ServerName>" + name + "</ServerName>\r\n    <Host>" + host + "</Host>\r\n    <Key>"
           + key + "</Key>\r\n    <Hash>" + hash + "</Hash>\r\n    <EnableMonitor>"
           + (monitored ? "1" : "0") + "</EnableMonitor>\r\n    <MonitorInterval>"
           + QByteArray::number(interval) + "</MonitorInterval>\r\n";
}

QByteArray serversFileText(const QList<QByteArray> &serverBlocks, const QByteArray &comment)
{
    // The last hex escape ends at the slash, which is no hex digit, so the mark stays three bytes
    // long.
    QByteArray text = "\xEF\xBB\xBF// " + comment + "\r\n<VMs>\r\n";
    for (const QByteArray &block : serverBlocks)
        text += "  <VM>\r\n" + block + "  </VM>\r\n";
    text += "</VMs>\r\n";
    return text;
}
