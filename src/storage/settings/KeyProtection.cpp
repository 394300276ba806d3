/*
 * Keeps one random key per user in a file and uses it, through libsodium, to encrypt short values
 * into text and to derive further keys. forWriting() makes the key file when it is missing or
 * damaged, while forReading() only takes a key that is already there. Both go through
 * readKeyFile(), whose KeyFileState decides whether a new key may be made. protect() and
 * unprotect() are each other's inverse under the same key, so losing the key file means losing
 * every value protected with it. Copies of the key in these classes are wiped when their holder
 * goes away.
 */
#include "storage/settings/KeyProtection.h"

#include "util/OwnFolder.h"

#include "xml/SyncFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// One stored key serves both the encryption and the derivation, so its size has to suit both at
// compile time.
static_assert(KeyProtection::KeySize == crypto_secretbox_KEYBYTES);
static_assert(KeyProtection::KeySize == crypto_kdf_KEYBYTES);
static_assert(KeyProtection::DerivedKeySize >= crypto_kdf_BYTES_MIN
              && KeyProtection::DerivedKeySize <= crypto_kdf_BYTES_MAX);

namespace {

// Tells protected text from plain text. Values already stored carry it, so with another prefix
// they would no longer be recognised.
constexpr QLatin1StringView ProtectedPrefix("qvm1:");
// The key derivation's context: eight characters that no other use of the key shares.
constexpr char DerivationContext[crypto_kdf_CONTEXTBYTES + 1] = "MyQuelvo";
constexpr QFile::Permissions OwnerReadWrite = QFile::ReadOwner | QFile::WriteOwner;

// Encodes as UTF-8, which QString::fromStdString() reverses, so file names outside ASCII survive
// the trip through the exception.
std::string message(const QString &text)
{
    return text.toStdString();
}

void ensureSodium()
{
    // Runs once, even with several threads. sodium_init() gives 1 when the library was already
    // started, so only a negative result is a failure, and that failure is thrown again at every
    // later call.
    static const int result = sodium_init();
    if (result < 0)
        throw KeyFileError("The encryption library could not be started.");
}

// The states are kept apart because forWriting() acts on them differently: Missing and Damaged
// lead to a new key, Unreadable never does, since a good key may still be in the file.
enum class KeyFileState { Missing, Usable, Damaged, Unreadable };

// What reading the key file found. The key is wiped when this goes out of scope.
struct KeyFileContent {
    KeyFileState state = KeyFileState::Missing;
    std::array<unsigned char, KeyProtection::KeySize> key{};
    QString error;

    KeyFileContent() = default;
    // No copies, so there is a single place to wipe.
    KeyFileContent(const KeyFileContent &) = delete;
    KeyFileContent &operator=(const KeyFileContent &) = delete;
    ~KeyFileContent() { sodium_memzero(key.data(), key.size()); }
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads until size bytes are in or the file ends; the count read, or -1 (errno set).
ssize_t readFully(int fd, unsigned char *data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        // read() may deliver less than asked for, so the loop goes on behind the bytes it already
        // has.
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0) {
            // A signal interrupted the call before anything was read; that is no error of the
            // file.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

// The key goes from the file straight into content.key, through no buffer of the library's
// or ours that would leave a copy behind in memory.
void readKeyFile(const QString &path, KeyFileContent &content)
{
    // Not through a link (someone else's file could stand behind it), and without waiting
    // for a writer should a pipe stand in the file's place.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, because later calls may change errno.
        const int error = errno;
        if (error == ENOENT) {
            content.state = KeyFileState::Missing;
            return;
        }
        content.state = KeyFileState::Unreadable;
        content.error =
            error == ELOOP
                ? QStringLiteral("it is a symbolic link, which is not followed for safety")
                : systemError(error);
        return;
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answer holds for the very file that is
    // read below even if the name is given to another one meanwhile.
    if (::fstat(fd, &info) != 0) {
        content.state = KeyFileState::Unreadable;
        content.error = systemError(errno);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        content.state = KeyFileState::Unreadable;
        content.error = QStringLiteral("it is not a plain file");
        return;
    }
    const ssize_t got = readFully(fd, content.key.data(), content.key.size());
    unsigned char more = 0;
    // Tries for one byte past the key to notice a file that is too long. With 32 bytes in the
    // file, got is 32 and beyond is 0, which is usable; with 33, beyond is 1, and with 20, got is
    // 20, and both count as damaged.
    const ssize_t beyond = got == ssize_t(content.key.size()) ? readFully(fd, &more, 1) : 0;
    // Means something only if one of the two reads failed; it is taken before the wiping below can
    // change it.
    const int readError = errno;
    sodium_memzero(&more, sizeof more);
    if (got < 0 || beyond < 0) {
        sodium_memzero(content.key.data(), content.key.size());
        content.state = KeyFileState::Unreadable;
        content.error = systemError(readError);
        return;
    }
    if (got != ssize_t(content.key.size()) || beyond != 0) {
        sodium_memzero(content.key.data(), content.key.size());
        content.state = KeyFileState::Damaged;
        return;
    }
    content.state = KeyFileState::Usable;
    // A copy restored from a backup may have come back readable by others.
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
}

// Why no key could be had from the file, as a sentence for the user.
QString keyFileProblem(const QString &path, const KeyFileContent &content)
{
    switch (content.state) {
    case KeyFileState::Missing:
        return QStringLiteral("This user's key file \"%1\" is missing.").arg(path);
    case KeyFileState::Damaged:
        return QStringLiteral("This user's key file \"%1\" is damaged.").arg(path);
    case KeyFileState::Unreadable:
        return QStringLiteral("This user's key file \"%1\" could not be read: %2.")
            .arg(path, content.error);
    case KeyFileState::Usable:
        break;
    }
    return {};
}

// True only once the data has been flushed to the disk; on false, errno tells why. write() may
// take part of the data, so the pointer and the remaining size move on together.
bool writeAll(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return ::fsync(fd) == 0;
}

enum class CreateOutcome { Created, AlreadyThere };

// A key file that a power loss takes away again would leave every value protected with it
// locked for good.
void syncKeyFolder(const QString &path)
{
    // Flushing the file does not flush its name in the folder, so that is done separately. When
    // this throws, the key file stays in place and the next call finds and uses it.
    const QString problem = syncFolder(QFileInfo(path).absolutePath());
    if (!problem.isEmpty())
        throw KeyFileError(
            message(QStringLiteral("The key file \"%1\" was created, but its folder could not be "
                                   "flushed to disk: %2")
                        .arg(path, problem)));
}

// Puts the new key in place only if no key file exists, so that when two copies race the
// first key wins and nothing already protected with it becomes unreadable. The key is written
// in full to a private temporary file and then linked under its name in one step, so no one
// ever reads a half-written key.
CreateOutcome createKeyFile(const QString &path,
                            const std::array<unsigned char, KeyProtection::KeySize> &key)
{
    const QByteArray target = QFile::encodeName(path);
    // Made beside the target because a hard link cannot cross file systems. The temporary name is
    // removed when temp goes out of scope; the linked name keeps the content.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        throw KeyFileError(message(QStringLiteral("The key file \"%1\" could not be created: %2")
                                       .arg(path, temp.errorString())));
    temp.setPermissions(OwnerReadWrite);
    // Written through the descriptor, past QFile's buffer, and flushed before the file gets its
    // final name.
    if (!writeAll(temp.handle(), key.data(), key.size()))
        throw KeyFileError(message(QStringLiteral("The key file \"%1\" could not be written: %2")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)))));
    // link() fails with EEXIST if the name is taken, where rename() would silently replace the
    // other copy's key.
    if (::link(QFile::encodeName(temp.fileName()).constData(), target.constData()) == 0) {
        syncKeyFolder(path);
        return CreateOutcome::Created;
    }
    if (errno == EEXIST)
        return CreateOutcome::AlreadyThere;

    // File systems without hard links: create the file exclusively and write it in place.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return CreateOutcome::AlreadyThere;
        throw KeyFileError(message(QStringLiteral("The key file \"%1\" could not be created: %2")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)))));
    }
    const bool written = writeAll(fd, key.data(), key.size());
    // close() and unlink() may change errno before the message is made.
    const int writeError = errno;
    ::close(fd);
    // A partly written file must not stay under the key's name: the next start would take it for a
    // damaged key.
    if (!written) {
        ::unlink(target.constData());
        throw KeyFileError(
            message(QStringLiteral("The key file \"%1\" could not be written: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(writeError)))));
    }
    syncKeyFolder(path);
    return CreateOutcome::Created;
}

}  // namespace

// Only works out the path and creates nothing; empty when the platform names no data folder.
QString KeyProtection::keyFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/MyQuelvoVM/secret.key");
}

// Looks at the prefix alone. Whether the rest can be decoded and opened shows only in unprotect().
bool KeyProtection::isProtected(const QString &value)
{
    return value.startsWith(ProtectedPrefix);
}

KeyProtection KeyProtection::forWriting()
{
    // Must come before the random bytes and the encryption, which need the library started.
    ensureSodium();
    const QString path = keyFilePath();
    if (path.isEmpty())
        throw KeyFileError("No folder for this user's key file could be found, so the API key "
                           "and hash cannot be stored protected.");
    const QString folder = QFileInfo(path).absolutePath();
    if (!ensurePrivateFolder(folder))
        throw KeyFileError(message(
            QStringLiteral("The folder \"%1\" for the key file could not be created or made "
                           "private to this user.")
                .arg(folder)));

    KeyFileContent content;
    readKeyFile(path, content);
    // Stops here instead of making a new key, which would lock every value protected with the one
    // in the file.
    if (content.state == KeyFileState::Unreadable)
        throw KeyFileError(message(
            QStringLiteral("The key file \"%1\" could not be read: %2").arg(path, content.error)));
    if (content.state == KeyFileState::Damaged) {
        // A key of the wrong length unlocks nothing; keep it aside rather than destroy it.
        const QString aside = path + QStringLiteral(".damaged");
        // QFile::rename() does not overwrite, so a file set aside earlier has to go first; only
        // the latest damaged one is kept.
        QFile::remove(aside);
        if (!QFile::rename(path, aside))
            throw KeyFileError(message(
                QStringLiteral("The key file \"%1\" is damaged and could not be moved aside.")
                    .arg(path)));
        // From here on the damaged file is treated like an absent one, and a new key is made.
        content.state = KeyFileState::Missing;
    }

    KeyProtection protection;
    if (content.state == KeyFileState::Usable) {
        protection.m_key = content.key;
    } else {
        randombytes_buf(protection.m_key.data(), protection.m_key.size());
        // If another copy of the program created the file in the meantime, the key just generated
        // is dropped and the one on disk is used, so both copies protect with the same key.
        if (createKeyFile(path, protection.m_key) == CreateOutcome::AlreadyThere) {
            KeyFileContent winner;
            readKeyFile(path, winner);
            if (winner.state != KeyFileState::Usable)
                throw KeyFileError(
                    message(QStringLiteral("The key file \"%1\" could not be read.").arg(path)));
            protection.m_key = winner.key;
        }
    }
    return protection;
}

// Makes no key and moves no damaged file aside: a new key could not open anything already stored.
// Without a usable key it returns nothing, but it still throws if the library cannot be started.
std::optional<KeyProtection> KeyProtection::forReading(QString *whyNot)
{
    ensureSodium();
    const QString path = keyFilePath();
    if (path.isEmpty()) {
        if (whyNot)
            *whyNot = QStringLiteral("No folder for this user's key file could be found.");
        return std::nullopt;
    }
    KeyFileContent content;
    readKeyFile(path, content);
    if (content.state != KeyFileState::Usable) {
        if (whyNot)
            *whyNot = keyFileProblem(path, content);
        return std::nullopt;
    }
    KeyProtection protection;
    protection.m_key = content.key;
    return protection;
}

// The key lies inside the object, so moving it means copying it and then wiping the source. A
// moved-from object must not be used to protect or derive anything.
KeyProtection::KeyProtection(KeyProtection &&other) noexcept : m_key(other.m_key)
{
    sodium_memzero(other.m_key.data(), other.m_key.size());
}

KeyProtection &KeyProtection::operator=(KeyProtection &&other) noexcept
{
    // Without this test, assigning an object to itself would wipe its only key.
    if (this != &other) {
        m_key = other.m_key;
        sodium_memzero(other.m_key.data(), other.m_key.size());
    }
    return *this;
}

KeyProtection::~KeyProtection()
{
    sodium_memzero(m_key.data(), m_key.size());
}

QByteArray KeyProtection::derivedKey(Purpose purpose) const
{
    QByteArray key(DerivedKeySize, '\0');
    // The same key, purpose and context give the same result each time, so nothing derived needs
    // storing. The purpose's number goes into the derivation; renumbering the purposes would
    // change the derived keys.
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()),
                               quint64(purpose), DerivationContext, m_key.data());
    return key;
}

QString KeyProtection::protect(const QByteArray &plain) const
{
    // Empty stays empty, without a prefix, so isProtected() is false for it and unprotect()
    // refuses it.
    if (plain.isEmpty())
        return {};
    // The layout is nonce, authentication tag, encrypted text. A value of 24 bytes makes 24 + 16 +
    // 24 = 64 bytes, or 88 characters of base64, and 93 with the prefix.
    QByteArray box(
        qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A fresh nonce for each value: two values encrypted with the same key and nonce would give
    // away how they differ. It is no secret and is stored in front for unprotect().
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          size_t(plain.size()), nonce, m_key.data());
    return ProtectedPrefix + QString::fromLatin1(box.toBase64());
}

// Gives nothing when the prefix is missing, the base64 is faulty, the data is too short, or the
// key is another one or the data was changed. The caller cannot tell these cases apart.
std::optional<QByteArray> KeyProtection::unprotect(const QString &value) const
{
    if (!isProtected(value))
        return std::nullopt;
    const QString encoded = value.mid(ProtectedPrefix.size());
    // Tested before toLatin1(), which would replace characters it cannot carry.
    for (QChar c : encoded) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    // Strict decoding; the default would skip characters that are not base64 and carry on with the
    // rest.
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &box = *decoded;
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Nonce and tag take 40 bytes, so 39 are refused here. Without this test the sizes below would
    // fall under zero.
    if (box.size() < overhead)
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    QByteArray plain(box.size() - overhead, '\0');
    // Checks the tag before it decrypts, so wrong or altered data yields no partial text.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce, m_key.data())
        != 0)
        return std::nullopt;
    return plain;
}
