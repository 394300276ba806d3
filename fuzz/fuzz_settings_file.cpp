// A "Servers.xml" as anyone might have edited it: read it, and whatever was read must be
// saved and read back unchanged (or refused by the save as a value the file cannot hold).
#include "fuzz/FuzzSupport.h"
#include "storage/settings/KeyProtection.h"
#include "storage/settings/SettingsFile.h"
#include "xml/LibraryXML.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <cstddef>
#include <cstdint>

namespace {

QString inputPath;
QString copyPath;

bool writeBytes(const QString &path, const char *data, qsizetype size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data, size) == size;
}

// Names were read as text, which may hold lone UTF-16 halves that no file in UTF-8 can keep;
// the save writes a replacement character for them, which is as close as the file can get.
ServerConfig asUtf8CanHoldIt(ServerConfig server)
{
    server.name = QString::fromUtf8(server.name.toUtf8());
    return server;
}

bool sameServer(const ServerConfig &a, const ServerConfig &b)
{
    return a.name == b.name && a.host == b.host && a.key == b.key && a.hash == b.hash
           && a.monitored == b.monitored && a.interval == b.interval && a.lockedKey == b.lockedKey
           && a.lockedHash == b.lockedHash;
}

bool isListed(const QList<ServerConfig> &servers, const QString &name)
{
    return std::any_of(servers.cbegin(), servers.cend(),
                       [&](const ServerConfig &s) { return s.name == name; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString home = enterIsolatedHome();
    // A key file exists, so protected values in the input can be tried against it.
    (void)KeyProtection::forWriting();
    QDir(home).mkpath(QStringLiteral("files"));
    inputPath = home + QStringLiteral("/files/Servers.xml");
    copyPath = home + QStringLiteral("/files/Saved.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!writeBytes(inputPath, reinterpret_cast<const char *>(data), qsizetype(size)))
        fuzzFailure("cannot write the input file");
    SettingsReadResult read;
    try {
        read = ReadServersFile(inputPath);
    } catch (const XmlFileError &) {
        fuzzFailure("an existing, readable file raised a file error");
    }
    for (const ServerConfig &server : std::as_const(read.servers)) {
        fuzzRequire(!server.name.isEmpty(), "entries without a name are skipped");
        fuzzRequire(server.lockedKey.isEmpty() || server.key.isEmpty(), "a locked key is not used");
        fuzzRequire(server.lockedHash.isEmpty() || server.hash.isEmpty(),
                    "a locked hash is not used");
    }
    for (const QString &name : std::as_const(read.undecryptable))
        fuzzRequire(isListed(read.servers, name), "an undecryptable server is still in the list");
    for (const QString &name : std::as_const(read.damaged))
        fuzzRequire(isListed(read.servers, name), "a damaged server is still in the list");
    fuzzRequire(read.undecryptable.isEmpty() != !read.unlockProblem.isEmpty(),
                "locked values come with the reason");

    QList<ServerConfig> expected;
    for (const ServerConfig &server : std::as_const(read.servers))
        expected.append(asUtf8CanHoldIt(server));
    try {
        SaveServersFile(copyPath, expected);
    } catch (const SettingsValueError &) {
        return 0;
    }
    const SettingsReadResult again = ReadServersFile(copyPath);
    // Only the values kept locked stay locked, and they read back as the same text.
    QStringList stillLocked;
    for (const ServerConfig &server : std::as_const(expected)) {
        if (!server.lockedKey.isEmpty() || !server.lockedHash.isEmpty())
            stillLocked << server.name;
    }
    fuzzRequire(again.undecryptable == stillLocked, "what was just saved can be unlocked");
    fuzzRequire(again.damaged.isEmpty(), "what was just saved is not damaged");
    fuzzRequire(again.servers.size() == expected.size(), "every saved server is read back");
    for (qsizetype i = 0; i < expected.size(); ++i) {
        fuzzRequire(sameServer(again.servers.at(i), expected.at(i)),
                    "a saved server reads back unchanged");
    }
    return 0;
}
