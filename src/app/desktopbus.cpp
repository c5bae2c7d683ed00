/*
 * Reports a conversion run to the desktop over D-Bus: a notification when it ends and progress for
 * the icon while it lasts. Both go through connection(), which asks for the bus once and
 * subscribes to the notification service's signals. The id in the reply to Notify files the run's
 * output folder in m_folders; ActionInvoked looks the folder up there and opens it through the
 * platform shell, and NotificationClosed drops the entry. The progress methods share the last
 * percent and count, which suppress repeats and tell whether there is anything to clear.
 */
#include "app/desktopbus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace app {

DBusDesktop::DBusDesktop(std::function<QDBusConnection()> bus, QString desktopEntry, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_desktopEntry(std::move(desktopEntry))
{
}

std::optional<QDBusConnection> DBusDesktop::connection()
{
    if (!m_connected) {
        // Set before the attempt, so a failure is final: later calls skip this block and return
        // the empty m_connection without asking for the bus again.
        m_connected = true;
        if (m_bus) {
            m_connection = m_bus();
        }
        if (!m_connection || !m_connection->isConnected()) {
            m_connection.reset();
            return std::nullopt;
        }
        // Only what the notification service itself sends counts: the bus
        // delivers these from the service's owner and no one else.
        const QString service = QString::fromLatin1(NotificationsService);
        const QString path = QString::fromLatin1(NotificationsPath);
        m_connection->connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                              SLOT(onActionInvoked(uint, QString)));
        m_connection->connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                              SLOT(onNotificationClosed(uint, uint)));
    }
    return m_connection;
}

QString DBusDesktop::summaryText(int converted, int failed)
{
    // Only exactly 1 takes the singular: 1 and 0 give "1 file converted, 0 failed.", while 0 and 2
    // give "0 files converted, 2 failed."
    const QString done = converted == 1 ? QStringLiteral("1 file converted")
                                        : QStringLiteral("%1 files converted").arg(converted);
    return QStringLiteral("%1, %2 failed.").arg(done).arg(failed);
}

void DBusDesktop::runEnded(int converted, int failed, const QString &outputFolder)
{
    const std::optional<QDBusConnection> bus = connection();
    if (!bus) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(NotificationsService), QString::fromLatin1(NotificationsPath),
                                       QString::fromLatin1(NotificationsService), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    hints.insert(QStringLiteral("category"),
                 failed > 0 ? QStringLiteral("transfer.error") : QStringLiteral("transfer.complete"));
    // The notification specification types urgency as a byte, 1 being normal; a plain int would
    // travel as a 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // A flat list of pairs, each action's key followed by its label.
    const QStringList actions = {QStringLiteral("default"), QStringLiteral("Open Output Folder"),
                                 QString::fromLatin1(OpenFolderAction), QStringLiteral("Open Output Folder")};
    // The order and types are those of Notify's signature, so the casts matter. The 0 replaces no
    // earlier notification, and -1 leaves the display time to the service.
    call << QStringLiteral("Veltrano") << uint(0) << m_desktopEntry << QStringLiteral("Conversion finished")
         << summaryText(converted, failed) << actions << hints << int(-1);
    // Never waits: a desktop without a notification service answers with an error, which is dropped.
    auto *watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), this);
    // The folder is captured by value because the reply comes after runEnded has returned; each
    // notification thus keeps its own run's folder.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, outputFolder] {
        const QDBusPendingReply<uint> reply = *watcher;
        if (!reply.isError()) {
            m_folders.insert(reply.value(), outputFolder);
        }
        watcher->deleteLater();
    });
}

void DBusDesktop::onActionInvoked(uint id, const QString &action)
{
    const auto found = m_folders.constFind(id);
    if (found == m_folders.constEnd()) {
        return; // another program's notification
    }
    if (action == QLatin1String("default") || action == QLatin1String(OpenFolderAction)) {
        if (IShell *shell = platform().shell) {
            shell->open(found.value());
        }
    }
}

void DBusDesktop::onNotificationClosed(uint id, uint)
{
    // Entries stay until this signal, even after their action was used. An id that is not in the
    // hash removes nothing.
    m_folders.remove(id);
}

void DBusDesktop::runProgress(double fraction, int remaining)
{
    // Whole percents from 0 to 100: 0.426 becomes 43 and is sent as 0.43. The clamp keeps -1 free
    // to mean that nothing is shown.
    const int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
    remaining = std::max(0, remaining);
    // Once per percent or file: docks redraw the icon for every message.
    if (percent == m_lastPercent && remaining == m_lastRemaining) {
        return;
    }
    m_lastPercent = percent;
    m_lastRemaining = remaining;
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), percent / 100.0);
    properties.insert(QStringLiteral("progress-visible"), true);
    properties.insert(QStringLiteral("count"), qint64(remaining));
    properties.insert(QStringLiteral("count-visible"), remaining > 0);
    sendLauncher(properties);
}

void DBusDesktop::runProgressEnded()
{
    // Still negative when no progress was reported since the start or the last end, so no bus is
    // opened just to clear an icon.
    if (m_lastPercent < 0) {
        return;
    }
    // Forgetting the values lets the next run's first update through, even if it equals this run's
    // last one.
    m_lastPercent = -1;
    m_lastRemaining = -1;
    QVariantMap properties;
    properties.insert(QStringLiteral("progress-visible"), false);
    properties.insert(QStringLiteral("count-visible"), false);
    sendLauncher(properties);
}

void DBusDesktop::sendLauncher(const QVariantMap &properties)
{
    const std::optional<QDBusConnection> bus = connection();
    if (!bus) {
        return;
    }
    // A broadcast signal rather than a call: no reply is expected, whether or not a dock listens.
    QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(LauncherPath),
                                                     QString::fromLatin1(LauncherInterface), QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(m_desktopEntry) << properties;
    bus->send(update);
}

IDesktop *realDesktop()
{
    // Made with the application object and gone with it (a bus connection
    // must not outlive the application).
    static QPointer<DBusDesktop> desktop;
    // The pointer turns null when qApp deletes its child, so a call under a later application
    // object makes a new one.
    if (!desktop) {
        desktop = new DBusDesktop([] { return QDBusConnection::sessionBus(); }, QStringLiteral("veltrano"), qApp);
    }
    return desktop;
}

} // namespace app
