// The product's addresses: web pages, support mail and the update server, and
// the key that signs updates.
// Shipped defaults, each replaceable by a key of the [Product] section of the
// optional file "Product.ini" in the program folder (read by the one reader
// the converter, Upgrade and Uninstall share). No update key is shipped: a
// release sets it in Product.ini.
#pragma once

#include <QString>

namespace app {

// The program's version, as the About dialog, the update check and
// "veltrano --version" show it.
QString ProgramVersion();

struct ProductInfo {
    QString homePage;     // key HomePage
    QString productPage;  // key ProductPage
    QString supportEmail; // key SupportEmail
    QString updateHost;   // key UpdateHost
    QString updateKey;    // key UpdateKey: the update publisher's Ed25519 public key, base64; empty by default
};

// The shipped values.
ProductInfo defaultProductInfo();

// The values for a program folder; the file is read on every call, like Setup.ini.
ProductInfo productInfo(const QString &programDir);

// The values for the running program's folder.
ProductInfo productInfo();

} // namespace app
