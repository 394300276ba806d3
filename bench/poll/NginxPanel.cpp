/*
 * Runs a local nginx that answers the panel's command address with one canned info reply, and ends
 * it with the object. start() picks a free port, writes a configuration into the temporary folder,
 * launches the given program, which program() can find, and returns true once the port accepts a
 * connection. base() and port() mean something only after start() has chosen the port, and error()
 * tells why it returned false.
 */
#include "bench/poll/NginxPanel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the panel simulator answers an info request with for the load benchmarks' servers.
constexpr char InfoReply[] =
    "<status>success</status><statusmsg></statusmsg><vmstat>online</vmstat>"
    "<hostname>vm0.example.net</hostname><ipaddress>192.0.2.10</ipaddress>"
    "<ipaddr>192.0.2.10,192.0.2.11</ipaddr><hdd>53687091200,18253611008,35433480192,34</hdd>"
    "<mem>2147483648,1073741824,1073741824,50</mem>"
    "<bw>1099511627776,10995116277,1088516511499,1</bw>";

// A port nobody listens on right now; nginx binds it a moment later.
quint16 freePort()
{
    // Binding to port 0 makes the kernel choose a free port, which getsockname() reads back; the
    // socket is closed without listening. A failure gives 0, which start() takes as an error.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    quint16 port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

}  // namespace

NginxPanel::~NginxPanel()
{
    // Asks first and kills after 5 seconds; the second wait lets the killed process be gone before
    // the folder with its files is removed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString NginxPanel::program()
{
    // With directories given, Qt searches just these and not PATH, which for an ordinary user
    // often lacks the sbin directories.
    return QStandardPaths::findExecutable(
        QStringLiteral("nginx"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/local/sbin")});
}

QByteArray NginxPanel::base() const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port) + '/';
}

bool NginxPanel::start(const QString &program)
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    m_port = freePort();
    if (m_port == 0) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    const QString folder = m_folder.path();
    // With daemon and master_process off, nginx stays the one process that m_process started, so
    // ending that ends the server. The high keep-alive limits keep connections open between polls
    // that are less than 300 s apart.
    const QByteArray config = "daemon off;\nmaster_process off;\nworker_rlimit_nofile 65536;\n"
                              "pid "
                              + folder.toUtf8()
                              + "/nginx.pid;\n"
                                "error_log "
                              + folder.toUtf8()
                              + "/error.log warn;\n"
                                "events { worker_connections 16384; }\n"
                                "http {\n"
                                "  access_log off;\n"
                                "  client_body_temp_path "
                              + folder.toUtf8()
                              + "/body;\n"
                                "  keepalive_timeout 300s;\n"
                                "  keepalive_requests 100000000;\n"
                                "  server {\n"
                                "    listen 127.0.0.1:"
                              + QByteArray::number(m_port)
                              + ";\n"
                                "    location = /api/client/command.php {\n"
                                "      default_type \"text/html; charset=UTF-8\";\n"
                                "      return 200 '"
                              + QByteArray(InfoReply)
                              + "';\n"
                                "    }\n"
                                "  }\n"
                                "}\n";
    const QString configPath = m_folder.filePath(QStringLiteral("nginx.conf"));
    QFile file(configPath);
    // A short write counts as a failure as well.
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        m_error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    // Closing flushes the buffered text, so nginx reads a complete file.
    file.close();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, {QStringLiteral("-p"), folder, QStringLiteral("-c"), configPath});
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    // Ready once it accepts a connection.
    const QDeadlineTimer deadline(10000);
    // Each try uses a new socket. A refused connection returns at once, and the 20 ms wait at the
    // end spaces out the tries.
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (probe.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime()))))
            return true;
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("nginx ended at once (see %1/error.log)").arg(folder);
            return false;
        }
        m_process.waitForFinished(20);  // lets it bind meanwhile, and notices if it ends
    }
    m_error = QStringLiteral("nginx did not accept connections within 10 s");
    return false;
}
