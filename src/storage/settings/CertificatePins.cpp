/*
 * Holds the server keys trusted by hand, in memory and in a text file. Pins are filed under an
 * identity derived from the account key, the file's salt and the server's address and key
 * material, so a pin is found again only with the same account key and salt. The constructor reads
 * the file; pin() and unpin() change memory alone, and save() has to follow for a change to last.
 * Trouble while reading does not throw but is kept as text in m_readProblem.
 */
#include "storage/settings/CertificatePins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <unistd.h>

const QString CertificatePins::FileName = QStringLiteral("PinnedKeys.txt");

namespace {

// Far more than any number of servers needs; a larger file is not read.
constexpr qint64 LargestFile = 1024 * 1024;
// The length of a SHA-256 digest, 44 characters in base64.
constexpr int KeyHashBytes = 32;
const QByteArray PinPrefix = "sha256//";
const QByteArray Header = "# My Quelvo VM: public keys trusted by hand, one server a line. "
                          "Remove a line to stop trusting it.\n";

// Accepts just what toHex() writes. The check comes before fromHex(), which skips characters that
// are not hex digits instead of failing.
bool isLowerHex(const QByteArray &text, int bytes)
{
    if (text.size() != bytes * 2)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The 32 bytes of a key in curl's form, or nothing when the text is not exactly that.
std::optional<QByteArray> keyHashOf(const QByteArray &pin)
{
    if (!pin.startsWith(PinPrefix))
        return std::nullopt;
    const QByteArray encoded = pin.mid(PinPrefix.size());
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again has to give the same text, so each key has one accepted spelling;
    // one without its closing "=" is refused.
    if (!decoded || decoded.decoded.size() != KeyHashBytes || decoded.decoded.toBase64() != encoded)
        return std::nullopt;
    return decoded.decoded;
}

QString lineList(const QList<int> &lines)
{
    QStringList numbers;
    for (const int line : lines)
        numbers << QString::number(line);
    return numbers.join(QStringLiteral(", "));
}

}  // namespace

QByteArray CertificatePins::Pin::pinnedKeyOption() const
{
    return PinPrefix + spkiSha256.toBase64();
}

QString CertificatePins::Pin::fingerprintText() const
{
    // Pairs of digits with colons between, as in "0A:FF", 95 characters for 32 bytes.
    return QString::fromLatin1(spkiSha256.toHex(':').toUpper());
}

// An account key of the wrong size is kept as an empty one.
CertificatePins::CertificatePins(const QString &folder, const QByteArray &accountKey)
    : m_path(QDir(folder).filePath(FileName)),
      m_accountKey(accountKey.size() == ServerIdentity::AccountKeyBytes ? accountKey : QByteArray())
{
    if (canPin())
        read();
}

// The salt is part of the result, so callers make sure that there is one before they ask.
ServerIdentity CertificatePins::identityOf(const ServerKey &server) const
{
    return ServerIdentity::derive(m_accountKey, m_salt, server.address, server.keyMaterial);
}

void CertificatePins::read()
{
    QFile file(m_path);
    const QFileInfo info(m_path);
    // No file simply means no pins yet, which is not a problem to report.
    if (!info.exists())
        return;
    // Used before any line is parsed, so a refused file leaves both the salt and the pins empty.
    const auto unread = [this](const QString &why) {
        m_readProblem = QStringLiteral("The trusted keys in \"%1\" were not read: %2 Servers "
                                       "that were trusted by hand are checked as any other "
                                       "until you trust their certificates again.")
                            .arg(m_path, why);
    };
    // Whoever can write this file can make the program trust any key for a server.
    if (info.isSymLink() || !info.isFile()) {
        unread(QStringLiteral("it is not a plain file."));
        return;
    }
    // The file must belong to the user running the program and be writable by nobody else: mode
    // 0644 passes, 0664 does not.
    if (info.ownerId() != ::getuid()
        || (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
        unread(QStringLiteral("other accounts could have written it."));
        return;
    }
    // Tested before readAll(), which takes in the whole file at once.
    if (info.size() > LargestFile) {
        unread(QStringLiteral("it is far too large."));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        unread(file.errorString() + QLatin1Char('.'));
        return;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');

    QList<int> badLines;
    QSet<ServerIdentity> twice;
    for (int number = 1; number <= lines.size(); ++number) {
        QByteArray line = lines.at(number - 1);
        // Allows for an editor that saved the file with CRLF line ends.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> words = line.split(' ');
        // Only the first salt counts; a second one ends up among the bad lines, since the
        // identities read so far belong to the first.
        if (words.size() == 2 && words[0] == "salt" && m_salt.isEmpty()
            && isLowerHex(words[1], ServerIdentity::SaltBytes)) {
            m_salt = QByteArray::fromHex(words[1]);
            continue;
        }
        // A pin is accepted only below the salt line. Words are split at single spaces, so a
        // doubled space makes a fifth, empty word and the line is refused.
        if (words.size() == 4 && words[0] == "pin" && !m_salt.isEmpty()
            && isLowerHex(words[1], ServerIdentity::DigestBytes)) {
            const std::optional<QByteArray> key = keyHashOf(words[2]);
            const QDateTime when =
                QDateTime::fromString(QString::fromLatin1(words[3]), Qt::ISODate);
            // A time without a zone is read as local time and refused; save() writes UTC.
            if (key && when.isValid() && when.timeSpec() == Qt::UTC) {
                const ServerIdentity server{QByteArray::fromHex(words[1])};
                // A server pinned twice is not pinned: which key was meant cannot be told.
                if (m_pins.contains(server) || twice.contains(server)) {
                    // The second line takes out the pin of the first, and `twice` makes a third
                    // fail too instead of being taken as new. The first line's number is not
                    // reported.
                    m_pins.remove(server);
                    twice.insert(server);
                    badLines << number;
                } else {
                    m_pins.insert(server, Pin{*key, when});
                }
                continue;
            }
        }
        // Reached by whatever matched neither form, and by pin lines with a bad key or time.
        badLines << number;
    }
    if (m_salt.isEmpty() && !m_pins.isEmpty())
        m_pins.clear();
    // Bad lines do not undo the good ones: pins read from other lines stay in force.
    if (!badLines.isEmpty()) {
        m_readProblem = QStringLiteral("Some lines of \"%1\" are not trusted keys as the program "
                                       "writes them and were ignored (line %2). The servers "
                                       "they may have named are checked as any other.")
                            .arg(m_path, lineList(badLines));
    }
}

std::optional<CertificatePins::Pin> CertificatePins::pinOf(const ServerKey &server) const
{
    if (m_pins.isEmpty() || m_salt.isEmpty() || !canPin())
        return std::nullopt;
    const auto found = m_pins.constFind(identityOf(server));
    if (found == m_pins.cend())
        return std::nullopt;
    return *found;
}

// Replaces an earlier pin of the same server. The hash has to be 32 bytes long, or read() will
// refuse the line once it is saved.
void CertificatePins::pin(const ServerKey &server, const QByteArray &spkiSha256,
                          const QDateTime &trustedAt)
{
    if (!canPin())
        return;
    // Made once, with the first pin, and kept from then on: another salt would change each
    // identity and the stored pins would no longer be found.
    if (m_salt.isEmpty())
        m_salt = ServerIdentity::newSalt();
    // Kept to the second, as the file holds it.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(trustedAt.toSecsSinceEpoch(), Qt::UTC);
    m_pins.insert(identityOf(server), Pin{spkiSha256, when});
}

bool CertificatePins::unpin(const ServerKey &server)
{
    // False when the server had no pin.
    return canPin() && !m_salt.isEmpty() && m_pins.remove(identityOf(server)) > 0;
}

// The file is written anew from memory, so lines that read() ignored and comments added by hand do
// not survive.
bool CertificatePins::save(QString *error) const
{
    QByteArray text = Header;
    // The salt goes first because read() refuses pins above it.
    if (!m_salt.isEmpty())
        text += "salt " + m_salt.toHex() + '\n';
    // Sorted, so the same pins always give the same file.
    QList<ServerIdentity> servers = m_pins.keys();
    std::sort(servers.begin(), servers.end(),
              [](const ServerIdentity &a, const ServerIdentity &b) { return a.digest < b.digest; });
    for (const ServerIdentity &server : servers) {
        const Pin &pin = m_pins[server];
        text += "pin " + server.digest.toHex() + ' ' + pin.pinnedKeyOption() + ' '
                + pin.trustedAt.toString(Qt::ISODate).toLatin1() + '\n';
    }
    QSaveFile file(m_path);
    // Access is narrowed to the owner before any key is written, which also lets the file pass the
    // check in read(). The chain stops at the first failure, and without commit() the old file
    // remains.
    const bool written = file.open(QIODevice::WriteOnly)
                         && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                         && file.write(text) == text.size() && file.commit();
    if (!written && error) {
        *error = QStringLiteral("The trusted keys could not be saved to \"%1\": %2. Check that "
                                "the folder can be written.")
                     .arg(m_path, file.errorString());
    }
    return written;
}
