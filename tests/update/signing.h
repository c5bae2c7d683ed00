// A publisher key pair made by the test, and signatures made with it.
#pragma once

#include <QByteArray>
#include <QString>
#include <sodium.h>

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

inline QByteArray sign(const QByteArray &data, const KeyPair &pair)
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char *>(pair.secretKey.constData()));
    return signature;
}

} // namespace testsign
