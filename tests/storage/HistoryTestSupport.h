#pragma once

#include "storage/history/HistoryRecords.h"
#include "tests/support/HistoryAccountKey.h"

#include <QByteArray>
#include <QString>

// States as a server entry would hold them after a reply, for feeding the recorder.
ServerState replyState(ServerStatus status, quint64 diskUsed = 0, qint64 latencyMs = 12,
                       const QString &reason = {});

// Quotas the replies of replyState report.
inline constexpr quint64 DiskTotal = 50ull << 30;
inline constexpr quint64 MemoryTotal = 2ull << 30;
inline constexpr quint64 BandwidthTotal = 1ull << 40;

// The panel address and API key of the server the tests call web1.
inline const QByteArray WebAddress = "https://panel.example.net/";
inline const QByteArray WebKey = "web1-key";

// The whole content of a file; empty when it cannot be read.
QByteArray fileBytes(const QString &path);
