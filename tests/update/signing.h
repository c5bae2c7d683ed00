// A publisher key pair made by the test, and update descriptions signed with
// it in the layout the publisher's tool writes (common/releasemanifest.h).
#pragma once

#include "common/releasemanifest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <sodium.h>
#include <utility>

namespace testsign {

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
    QString publicText() const { return QString::fromLatin1(publicKey.toBase64()); }
};

inline KeyPair makeKeyPair()
{
    if (sodium_init() < 0) {
        return {};
    }
    KeyPair pair;
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

// The release block's entry for a file with these bytes.
inline common::release::TReleaseFile fileEntry(const QString &path, const QByteArray &bytes)
{
    return {path, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

// One update description; every part can be set wrong on purpose.
struct Description {
    QString version = QStringLiteral("2.1");
    QByteArray notes = "Veltrano 2.1\n";
    QByteArray link;                                      // the "<link>" address; none when empty
    QVector<std::pair<QByteArray, QByteArray>> downloads; // address, folder line
    QVector<common::release::TReleaseFile> files;         // the release block's files
    QString product = QStringLiteral("Veltrano");
    QString releaseVersion; // the block's version; empty: the same as the first line
    QDate released = QDate::currentDate().addDays(-1);
    QDateTime expires = QDateTime::currentDateTimeUtc().addDays(30);

    QByteArray text() const
    {
        QByteArray t = version.toUtf8() + '\n' + notes;
        if (!link.isEmpty()) {
            t += "<link>" + link + '\n';
        }
        t += "<download>\n";
        for (const auto &[address, folder] : downloads) {
            t += address + '\n' + folder + '\n';
        }
        t += "<end>\n";
        common::release::TRelease r;
        r.product = product;
        r.version = releaseVersion.isEmpty() ? version : releaseVersion;
        r.released = released;
        r.expires = expires;
        r.files = files;
        return t + common::release::ReleaseBlock(r);
    }
    QByteArray signedBy(const KeyPair &key) const { return common::release::SignDescription(text(), key.secretKey); }
};

} // namespace testsign
