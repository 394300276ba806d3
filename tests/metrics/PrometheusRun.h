#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's Prometheus in a process of its own, with its own configuration and data folder, on a
// free loopback port, scraping its targets every second; asked through its HTTP API.
class PrometheusRun {
public:
    static constexpr int StartTimeoutMs = 30000;

    PrometheusRun();
    ~PrometheusRun();

    QString folder() const { return m_dir.path(); }
    // Starts it with these scrape jobs (YAML items of scrape_configs, indented by four spaces)
    // and waits until it answers; false with the reason in error().
    bool start(const QByteArray &scrapeJobs);
    QString error() const { return m_error; }

    // The "data" of the answer to an API call (e.g. "query?query=up"); empty when it failed.
    QJsonObject api(const QByteArray &pathAndQuery);
    // The result vector of an instant query.
    QJsonArray query(const QByteArray &promql);
    // The value of the one series of an instant query; NaN when there is not exactly one.
    double value(const QByteArray &promql);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_log;
    QNetworkAccessManager m_network;
};
