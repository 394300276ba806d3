/*
 * Holds the thresholds of single servers in memory and in a text file, where each server stands
 * under a keyed digest. The constructor parses the file and makes a new salt when it got none;
 * from then on the salt stays the same. Lookups and changes turn a server into its digest, which
 * needs the account key, so accountKey must have returned a key before digestOf is called. Changes
 * stay in memory until save writes the whole file.
 */
#include "storage/settings/ServerThresholdsFile.h"

#include "storage/history/ServerIdentity.h"
#include "storage/settings/KeyProtection.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sodium.h>

const QString ServerThresholdsFile::FileName = QStringLiteral("ServerThresholds.txt");

namespace {

const QByteArray Header =
    "# My Quelvo VM: the usage thresholds of single servers. Each line after the salt: a\n"
    "# server's key, then disk, memory and bandwidth: a percentage (1 to 100), off, or - for\n"
    "# the preference.\n";

// Takes lowercase digits only, as toHex writes them. The exact length makes sure that fromHex
// gives a salt or digest of the full size.
bool isHex(const QByteArray &text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Turns one word of a line into a figure, or nothing when it is not one: "85" gives 85 percent and
// "007" gives 7, while "0", "101", "+5" and "1000" are refused. One refused word makes read() skip
// the whole line.
std::optional<ThresholdOverride::Item> itemOf(const QByteArray &word)
{
    using Mode = ThresholdOverride::Mode;
    if (word == "-")
        return ThresholdOverride::Item{Mode::Inherit, 0};
    if (word == "off")
        return ThresholdOverride::Item{Mode::Off, 0};
    // Digits only: toInt would also take a sign, blanks or "0x".
    if (word.isEmpty() || word.size() > 3)
        return std::nullopt;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // At most three digits get this far, so the number can't overflow.
    const int percent = word.toInt();
    if (percent < 1 || percent > 100)
        return std::nullopt;
    return ThresholdOverride::Item{Mode::Percent, percent};
}

// The reverse of itemOf. A percentage is written as it stands, so it must lie within 1 to 100, or
// the next read skips the line.
QByteArray wordOf(const ThresholdOverride::Item &item)
{
    switch (item.mode) {
    case ThresholdOverride::Mode::Off:
        return "off";
    case ThresholdOverride::Mode::Percent:
        return QByteArray::number(item.percent);
    case ThresholdOverride::Mode::Inherit:
        break;
    }
    return "-";
}

}  // namespace

ServerThresholdsFile::ServerThresholdsFile(const QString &folder, KeySource keySource)
    : m_path(QDir(folder).filePath(FileName)),
      m_keySource(std::move(keySource))
{
    read();
    if (m_salt.isEmpty()) {
        // A salt of its own file: the same server has another key here than in the history.
        m_salt = ServerIdentity::newSalt();
        // Digests made with another salt can never match a server again, so overrides read without
        // a usable salt are dropped here; the next save writes the file without them.
        m_overrides.clear();
    }
}

void ServerThresholdsFile::read()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    const QString shownPath = QDir::toNativeSeparators(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_readProblem = QStringLiteral("The server thresholds in \"%1\" could not be read (%2); "
                                       "the preferences' thresholds hold for every server.")
                            .arg(shownPath, file.errorString());
        return;
    }
    // Checked before readAll, so that a huge file is not loaded into memory first.
    if (file.size() > LargestFile) {
        m_readProblem = QStringLiteral("\"%1\" is too large to hold server thresholds; it is "
                                       "not read, and the preferences' thresholds hold.")
                            .arg(shownPath);
        return;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    QList<int> skipped;
    bool saltBroken = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also removes the "\r" left at the end of each line by an editor that writes
        // Windows line ends.
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 2 && words.at(0) == "salt") {
            // A second salt line counts as broken even when it is well formed, since nothing tells
            // which of the two the digests were made with.
            if (m_salt.isEmpty() && isHex(words.at(1), 2 * ServerIdentity::SaltBytes))
                m_salt = QByteArray::fromHex(words.at(1));
            else
                saltBroken = true;
            continue;
        }
        std::array<std::optional<ThresholdOverride::Item>, 3> items;
        // A server's line has exactly four words: the digest and three figures. The loop below
        // ends at the first bad figure, so the items are dereferenced further down only when all
        // three hold a value.
        bool good = words.size() == 4 && isHex(words.at(0), 2 * ServerIdentity::DigestBytes);
        for (size_t k = 0; good && k < items.size(); ++k) {
            items[k] = itemOf(words.at(qsizetype(k) + 1));
            good = items[k].has_value();
        }
        if (!good) {
            // The index starts at 0 and the user's line numbers at 1; blank lines and comments are
            // counted too, so the number matches what an editor shows.
            skipped << int(i) + 1;
            continue;
        }
        ThresholdOverride own;
        for (size_t k = 0; k < items.size(); ++k)
            own.items[k] = *items[k];
        // When a digest stands on two lines, the later one wins.
        m_overrides.insert(QByteArray::fromHex(words.at(0)), own);
    }
    if (m_salt.isEmpty() || saltBroken) {
        // Without its one salt no line can be matched to a server.
        m_salt.clear();
        m_readProblem = QStringLiteral("\"%1\" has no usable salt line, so its server "
                                       "thresholds cannot be matched to servers; the "
                                       "preferences' thresholds hold until they are set anew.")
                            .arg(shownPath);
        return;
    }
    if (!skipped.isEmpty()) {
        QStringList numbers;
        for (const int number : skipped)
            numbers << QString::number(number);
        const QString numbered = numbers.join(QStringLiteral(", "));
        m_readProblem = skipped.size() == 1
                            ? QStringLiteral("Line %1 of \"%2\" holds no server's thresholds "
                                             "and is skipped; it goes at the next save.")
                                  .arg(numbered, shownPath)
                            : QStringLiteral("Lines %1 of \"%2\" hold no server's thresholds "
                                             "and are skipped; they go at the next save.")
                                  .arg(numbered, shownPath);
    }
}

std::unique_ptr<ServerThresholdsFile> ServerThresholdsFile::forUser(const QString &folder)
{
    // The two ways to get the key fail differently: forWriting throws, while forReading returns
    // nothing and fills whyNot. Both leave here as an empty array with a reason, so accountKey has
    // one kind of failure to handle. whyNot must not be null.
    return std::make_unique<ServerThresholdsFile>(folder, [](bool create, QString *whyNot) {
        try {
            const std::optional<KeyProtection> key =
                create ? std::optional<KeyProtection>(KeyProtection::forWriting())
                       : KeyProtection::forReading(whyNot);
            return key ? key->derivedKey(KeyProtection::Purpose::ServerThresholds) : QByteArray();
        } catch (const KeyFileError &error) {
            *whyNot = QString::fromStdString(error.what());
            return QByteArray();
        }
    });
}

// Reading and creating are remembered apart, so a failed lookup does not stop a later change from
// making the key. For example, with no key file the first lookup asks with create false and gets
// nothing, and further lookups return at once; setOverride then asks once with create true, and if
// that works, m_unusable is cleared and lookups find the key too.
const QByteArray &ServerThresholdsFile::accountKey(bool create) const
{
    if (!m_accountKey.isEmpty())
        return m_accountKey;
    // Asked once to read and once to make it: a key that cannot be had is not asked for again
    // at every lookup.
    bool &asked = create ? m_askedToCreate : m_askedToRead;
    if (asked)
        return m_accountKey;
    asked = true;
    QString whyNot;
    m_accountKey = m_keySource ? m_keySource(create, &whyNot) : QByteArray();
    // A key of any other length is treated like no key at all, so digestOf never works with a
    // short one.
    if (m_accountKey.size() == ServerIdentity::AccountKeyBytes) {
        m_unusable.clear();
    } else {
        m_accountKey.clear();
        m_unusable =
            QStringLiteral("The thresholds of single servers cannot be used: %1")
                .arg(whyNot.isEmpty() ? QStringLiteral("the key file cannot be read.") : whyNot);
    }
    return m_accountKey;
}

// Asks with create false, so that looking for a problem never makes a key file. Without overrides
// the key is not asked for at all.
QString ServerThresholdsFile::keyProblem() const
{
    if (m_overrides.isEmpty())
        return {};
    accountKey(false);
    return m_unusable;
}

ServerThresholdsFile::~ServerThresholdsFile()
{
    // derivedKey leaves the wiping to its caller; the key is kept here for the object's whole
    // life, so this is the place to do it.
    if (!m_accountKey.isEmpty())
        sodium_memzero(m_accountKey.data(), size_t(m_accountKey.size()));
}

// Call only once m_accountKey is filled: a digest made with an empty key would stay in the cache
// for the rest of the run. The cache needs no clearing, since neither the salt nor a key once
// fetched changes.
QByteArray ServerThresholdsFile::digestOf(const ServerKey &server) const
{
    const QString text = server.text();
    const auto found = m_digests.constFind(text);
    if (found != m_digests.cend())
        return *found;
    const QByteArray digest =
        ServerIdentity::derive(m_accountKey, m_salt, server.address, server.keyMaterial).digest;
    m_digests.insert(text, digest);
    return digest;
}

ThresholdOverride ServerThresholdsFile::overrideOf(const ServerKey &server) const
{
    // The order matters: while there are no overrides, the key file is left alone. A server
    // without an override gets the same default value as one that can't be matched.
    if (m_overrides.isEmpty() || accountKey(false).isEmpty())
        return {};
    return m_overrides.value(digestOf(server));
}

void ServerThresholdsFile::setOverride(const ServerKey &server, const ThresholdOverride &own)
{
    if (accountKey(true).isEmpty())
        return;  // save() tells why nothing is kept
    if (own.isEmpty())
        m_overrides.remove(digestOf(server));
    else
        m_overrides.insert(digestOf(server), own);
}

bool ServerThresholdsFile::save(QString *error) const
{
    // Without overrides no key is needed, so taking out the last server can still be saved; the
    // file then holds the header and the salt.
    if (!m_overrides.isEmpty() && accountKey(true).isEmpty()) {
        *error = m_unusable;
        return false;
    }
    QByteArray text = Header;
    text += "salt " + m_salt.toHex() + '\n';
    QList<QByteArray> lines;
    for (auto it = m_overrides.cbegin(); it != m_overrides.cend(); ++it) {
        // Gives a line such as "<digest> 90 off -": disk at 90 percent, memory off, bandwidth by
        // the preference.
        QByteArray line = it.key().toHex();
        for (const ThresholdOverride::Item &item : it->items)
            line += ' ' + wordOf(item);
        lines << line;
    }
    // Sorted, so saving the same thresholds twice gives the same bytes.
    std::sort(lines.begin(), lines.end());
    for (const QByteArray &line : lines)
        text += line + '\n';

    QSaveFile file(m_path);
    // The steps stop at the first failure, and the old file is replaced only by commit(). The
    // permissions are narrowed before the text is written, so others can't read it in the
    // meantime.
    const bool written = file.open(QIODevice::WriteOnly)
                         && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                         && file.write(text) == text.size() && file.commit();
    if (written)
        return true;
    *error = QStringLiteral("The server thresholds could not be saved to \"%1\" (%2). Check "
                            "that the folder exists and that you may write to it.")
                 .arg(QDir::toNativeSeparators(m_path), file.errorString());
    return false;
}
