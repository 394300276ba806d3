/*
 * Builds simulated servers with fixed figures in two variants, chosen by whether the caller passes
 * a hash.
 */
#include "tests/support/SimServers.h"

SimServer simServer(const QByteArray &key, const QByteArray &hash)
{
    SimServer server;
    server.key = key;
    server.hash = hash;
    server.hostname = "web-" + key;
    server.ipaddress = "192.0.2.10";
    server.ipaddr = {"192.0.2.10", "192.0.2.11"};
    // Each pair is the total, then the used part: 250 of 1000 is 25 %, 1000 of 2000 is 50 %, 30 of
    // 3000 is 1 %.
    server.hdd = {1000, 250};
    server.mem = {2000, 1000};
    server.bw = {3000, 30};
    return server;
}

SimServer simServer(const QByteArray &key)
{
    SimServer server;
    server.key = key;
    server.hash = key + "-hash";
    server.hostname = key + ".example";
    server.ipaddress = "192.0.2.1";
    server.ipaddr = {"192.0.2.1"};
    server.hdd = {1000, 250};
    server.mem = {1000, 500};
    server.bw = {1000, 900};
    return server;
}
