/*
 * Gives tests two preset servers and form bodies that address the first one. Expected replies in
 * the tests repeat these figures, so a change here has to be made there too.
 */
#pragma once

#include "tools/panel-sim/SimServer.h"

#include <QByteArray>

// Two servers with round figures, so exact replies can be written out in tests.
inline SimServer alphaServer()
{
    SimServer server;
    server.key = "alphaKEY1";
    server.hash = "alphaHASH1";
    server.hostname = "alpha.example.net";
    server.ipaddress = "192.0.2.1";
    server.ipaddr = {"192.0.2.1", "192.0.2.2"};
    server.online = true;
    server.hdd = {1000, 250};
    server.mem = {3, 2};
    // More used than the total on purpose: the reply must show 0 free and 150 percent.
    server.bw = {100, 150};
    return server;
}

inline SimServer betaServer()
{
    SimServer server;
    server.key = "betaKEY2";
    server.hash = "betaHASH2";
    server.hostname = "beta.example.net";
    server.ipaddress = "198.51.100.9";
    server.ipaddr = {"198.51.100.9"};
    server.online = false;
    server.hdd = {2000, 0};
    server.mem = {0, 0};
    server.bw = {5000, 100};
    return server;
}

inline QByteArray alphaBody(const QByteArray &rest)
{
    // Appended as it stands, so rest must start with its own &.
    return "key=alphaKEY1&hash=alphaHASH1" + rest;
}

inline QByteArray alphaInfoBody()
{
    return alphaBody("&action=info&ipaddr=true&hdd=true&mem=true&bw=true&status=true");
}
