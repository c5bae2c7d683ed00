#include "widgets/productinfo.h"

#include "common/productini.h"

#include <QCoreApplication>

namespace app {

QString ProgramVersion()
{
    return QStringLiteral("2.0");
}

ProductInfo defaultProductInfo()
{
    ProductInfo info;
    info.homePage = QStringLiteral("https://www.veltrano.example.com/");
    info.productPage = QStringLiteral("https://www.veltrano.example.com/video-converter/");
    info.supportEmail = QStringLiteral("support@veltrano.example.com");
    info.updateHost = QStringLiteral("www.veltrano.example.com");
    // No key is shipped: without the publisher's key from Product.ini, updates
    // are not configured and nothing is ever fetched.
    info.updateKey = QString();
    return info;
}

ProductInfo productInfo(const QString &programDir)
{
    const ProductInfo defaults = defaultProductInfo();
    // A key written empty keeps the shipped value: an address is never blank.
    const auto read = [&](const QString &key, const QString &fallback) {
        const QString value = common::ProductValue(programDir, key);
        return value.isEmpty() ? fallback : value;
    };
    ProductInfo info;
    info.homePage = read(QStringLiteral("HomePage"), defaults.homePage);
    info.productPage = read(QStringLiteral("ProductPage"), defaults.productPage);
    info.supportEmail = read(QStringLiteral("SupportEmail"), defaults.supportEmail);
    info.updateHost = read(QStringLiteral("UpdateHost"), defaults.updateHost);
    info.updateKey = read(QStringLiteral("UpdateKey"), defaults.updateKey);
    return info;
}

ProductInfo productInfo()
{
    return productInfo(QCoreApplication::applicationDirPath());
}

} // namespace app
