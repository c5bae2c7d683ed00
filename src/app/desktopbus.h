// What the desktop shows of a conversion run outside the program's windows: a
// notification when a run ends while the user is elsewhere (its action opens
// the output folder), and the run's progress and the files still to convert on
// the program's icon in docks and task bars. Over the session D-Bus:
// org.freedesktop.Notifications and the com.canonical.Unity.LauncherEntry
// signal. Without a bus or a notification service nothing is shown and nothing
// else changes.
#pragma once

#include "widgets/platformservices.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace app {

class DBusDesktop final : public QObject, public IDesktop
{
    Q_OBJECT

  public:
    static constexpr const char *NotificationsService = "org.freedesktop.Notifications";
    static constexpr const char *NotificationsPath = "/org/freedesktop/Notifications";
    static constexpr const char *LauncherInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char *LauncherPath = "/com/canonical/unity/launcherentry/veltrano";
    // The notification's action key besides "default" (a click on the notification itself).
    static constexpr const char *OpenFolderAction = "open-folder";

    // bus gives the connection on first use (the session bus; tests give their
    // own). desktopEntry: the desktop file's name without ".desktop", which
    // names the program to the notification service and the dock.
    explicit DBusDesktop(std::function<QDBusConnection()> bus, QString desktopEntry = QStringLiteral("veltrano"),
                         QObject *parent = nullptr);

    void runEnded(int converted, int failed, const QString &outputFolder) override;
    void runProgress(double fraction, int remaining) override;
    void runProgressEnded() override;

    // "3 files converted, 1 failed."
    static QString summaryText(int converted, int failed);

  private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

  private:
    // The connection, made and subscribed on first use; empty when there is no bus.
    std::optional<QDBusConnection> connection();
    void sendLauncher(const QVariantMap &properties);

    std::function<QDBusConnection()> m_bus;
    std::optional<QDBusConnection> m_connection;
    bool m_connected = false;
    QString m_desktopEntry;
    QHash<uint, QString> m_folders; // notifications shown and not closed: the folder each opens
    int m_lastPercent = -1;         // what the icon shows now; -1 nothing
    int m_lastRemaining = -1;
};

// The real one: the session bus.
IDesktop *realDesktop();

} // namespace app
