/*
 * Derives the history identity key from this user's key file, turning a KeyFileError into an empty
 * result.
 */
#include "storage/settings/HistoryAccountKey.h"

#include "storage/settings/KeyProtection.h"

QByteArray historyAccountKey(QString *whyNot)
{
    try {
        return KeyProtection::forWriting().derivedKey(KeyProtection::Purpose::HistoryIdentity);
    } catch (const KeyFileError &error) {
        if (whyNot)
            *whyNot = QString::fromStdString(error.what());
        return {};
    }
}
