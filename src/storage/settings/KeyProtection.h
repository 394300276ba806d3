#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <stdexcept>

// Raised when this user's key file cannot be created or read for writing protected values;
// the message names the file.
class KeyFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Protects the API key and hash in the settings file for the current user: libsodium's
// secretbox with a random key kept in a file that only the user can read, outside the
// settings folder, so that a copy of "Servers.xml" alone gives nothing away.
//
// Protected text is "qvm1:" followed by the standard base64 of nonce and ciphertext; it holds
// no "<", ">" or line break. Text without the prefix is plain.
class KeyProtection {
public:
    static constexpr int KeySize = 32;

    // <generic data folder>/MyQuelvoVM/secret.key; empty when the system names no such folder.
    static QString keyFilePath();
    static bool isProtected(const QString &value);

    // This user's key, created on first use. Throws KeyFileError when it cannot be had.
    static KeyProtection forWriting();
    // This user's key when a usable one exists; nothing is created. Otherwise whyNot, when
    // given, receives the reason as a sentence for the user.
    static std::optional<KeyProtection> forReading(QString *whyNot = nullptr);

    KeyProtection(const KeyProtection &) = delete;
    KeyProtection &operator=(const KeyProtection &) = delete;
    KeyProtection(KeyProtection &&other) noexcept;
    KeyProtection &operator=(KeyProtection &&other) noexcept;
    ~KeyProtection();

    // What a key derived from this user's key is for. Each purpose gets a key of its own, and
    // none of them tells anything about this key or about the others.
    enum class Purpose : quint64 {
        HistoryIdentity = 1,    // keys the history's server identities
        PinnedKeyIdentity = 2,  // keys the servers' names in the trusted keys' file
        ServerThresholds = 3,   // keys the servers of the file of their own thresholds
    };
    static constexpr int DerivedKeySize = 32;
    // The key for one purpose, derived from this user's key; the caller wipes it after use.
    QByteArray derivedKey(Purpose purpose) const;

    // Empty text stays empty.
    QString protect(const QByteArray &plain) const;
    // The plain value of protected text; nothing when it was made with another key or is
    // damaged (or is not protected text at all).
    std::optional<QByteArray> unprotect(const QString &value) const;

private:
    KeyProtection() = default;
    std::array<unsigned char, KeySize> m_key{};
};
