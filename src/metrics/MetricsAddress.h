#pragma once

#include <QByteArray>
#include <QString>

// Where the metrics page is served, from "ADDRESS:PORT": an IPv4 address, or an IPv6 address
// in brackets ("[::1]:9787"). Host names are not taken: which address a name stands for can
// change, and what may listen without a token depends on it.
struct MetricsAddress {
    QByteArray address;  // without brackets
    quint16 port = 0;
    bool isLoopback = false;

    // The address, or the reason it is not one in *error.
    static bool parse(const QString &text, MetricsAddress *result, QString *error);
};

// Where the page is served unless the user says otherwise: this machine alone.
inline constexpr char DefaultMetricsAddress[] = "127.0.0.1:9787";
