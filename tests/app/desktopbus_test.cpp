// The desktop's view of a run over D-Bus, against a session bus of the test's
// own (dbus-daemon with a configuration in the test's temporary folder) and a
// small notification service that records what it is asked: the notification
// at a run's end with its counts, hints and action, the action opening the
// output folder (only from the service itself, only for our notifications),
// the launcher's progress and count, and a desktop without the service or
// without a bus.
#include "../settings/recorders.h"
#include "app/desktopbus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets queued messages arrive for a while (for checking that nothing comes).
void settle(int ms = 300)
{
    waitFor([] { return false; }, ms);
}

// A session bus daemon of the test's own, listening in its temporary folder.
class PrivateBus
{
  public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !m_dir.isValid()) {
            m_error = "dbus-daemon not found (tools/setup-deps.sh installs it)";
            return;
        }
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = "cannot write the bus configuration";
            return;
        }
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:path=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
                       .arg(m_dir.filePath(QStringLiteral("bus")))
                       .toUtf8());
        file.close();
        m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000)) {
            m_error = "dbus-daemon did not start";
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (!m_daemon.canReadLine() && clock.elapsed() < 10000) {
            m_daemon.waitForReadyRead(100);
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty()) {
            m_error = "dbus-daemon printed no address";
        }
    }

    ~PrivateBus()
    {
        for (const QString &name : std::as_const(m_names)) {
            QDBusConnection::disconnectFromBus(name);
        }
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    bool isValid() const { return !m_address.isEmpty(); }
    const std::string &error() const { return m_error; }

    // A connection of its own to this bus (one per name).
    QDBusConnection connect(const QString &name)
    {
        m_names.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

  private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
    std::string m_error;
};

// The notification service: records every Notify and answers with a new id.
class FakeNotifications final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QVector<Call> calls;
    uint lastId = 40;

  public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return ++lastId;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

// Every com.canonical.Unity.LauncherEntry Update on the bus.
class LauncherRecorder final : public QObject
{
    Q_OBJECT

  public:
    struct Entry {
        QString path;
        QString uri;
        QVariantMap properties;
    };
    QVector<Entry> updates;

  public slots:
    void Update(const QString &uri, const QVariantMap &properties, const QDBusMessage &message)
    {
        updates.append({message.path(), uri, properties});
    }
};

class DesktopBusTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testrec::ensureApplication();
        ASSERT_TRUE(bus.isValid()) << bus.error();
        service = bus.connect(QStringLiteral("service"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.connect(QString(), QString(), QString::fromLatin1(app::DBusDesktop::LauncherInterface),
                                    QStringLiteral("Update"), &launcher,
                                    SLOT(Update(QString, QVariantMap, QDBusMessage))));
        desktop = std::make_unique<app::DBusDesktop>([this] { return bus.connect(QStringLiteral("program")); });
    }

    // Starts the notification service on the bus.
    void startService()
    {
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    // The service (or another program, from its own connection) says an action was chosen.
    static void invoke(QDBusConnection &from, uint id, const QString &action)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << action;
        ASSERT_TRUE(from.send(signal));
    }

    PrivateBus bus;
    QDBusConnection service{QString()};
    FakeNotifications notifications;
    LauncherRecorder launcher;
    testrec::Recorders rec;
    std::unique_ptr<app::DBusDesktop> desktop;
};

TEST_F(DesktopBusTest, RunEndedNotifiesTheCountsWithAnActionThatOpensTheOutputFolder)
{
    startService();
    desktop->runEnded(3, 1, QStringLiteral("/videos/out"));
    ASSERT_TRUE(waitFor([&] { return notifications.calls.size() == 1; }));
    const FakeNotifications::Call &call = notifications.calls.first();
    EXPECT_EQ(call.appName, "Veltrano");
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.icon, "veltrano");
    EXPECT_EQ(call.summary, "Conversion finished");
    EXPECT_EQ(call.body, "3 files converted, 1 failed.");
    // Pairs of key and label: a click on the notification and its button both open the folder.
    EXPECT_EQ(call.actions, (QStringList{"default", "Open Output Folder", "open-folder", "Open Output Folder"}));
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "veltrano");
    EXPECT_EQ(call.hints.value("category").toString(), "transfer.error");
    EXPECT_EQ(call.timeout, -1);

    const uint id = notifications.lastId;
    settle(100); // the reply with the id reaches the program
    invoke(service, id, QStringLiteral("open-folder"));
    ASSERT_TRUE(waitFor([&] { return rec.shell.opened.size() == 1; }));
    EXPECT_EQ(rec.shell.opened, QStringList{"/videos/out"});
    invoke(service, id, QStringLiteral("default"));
    ASSERT_TRUE(waitFor([&] { return rec.shell.opened.size() == 2; }));

    // Another program's notification, and an action this program does not offer: nothing.
    invoke(service, id + 100, QStringLiteral("open-folder"));
    invoke(service, id, QStringLiteral("reply"));
    settle();
    EXPECT_EQ(rec.shell.opened.size(), 2);

    // Once closed, the notification's id means nothing any more.
    QDBusMessage closed =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("NotificationClosed"));
    closed << id << uint(2);
    ASSERT_TRUE(service.send(closed));
    settle();
    invoke(service, id, QStringLiteral("open-folder"));
    settle();
    EXPECT_EQ(rec.shell.opened.size(), 2);
}

TEST_F(DesktopBusTest, AnActionSentByAnotherProgramIsIgnored)
{
    startService();
    desktop->runEnded(1, 0, QStringLiteral("/videos/out"));
    ASSERT_TRUE(waitFor([&] { return notifications.calls.size() == 1; }));
    EXPECT_EQ(notifications.calls.first().hints.value("category").toString(), "transfer.complete");
    settle(100);
    // Same path, interface, member and id, but not from the notification service.
    QDBusConnection intruder = bus.connect(QStringLiteral("intruder"));
    invoke(intruder, notifications.lastId, QStringLiteral("open-folder"));
    settle();
    EXPECT_TRUE(rec.shell.opened.isEmpty());
}

TEST_F(DesktopBusTest, WithoutANotificationServiceNothingBreaks)
{
    desktop->runEnded(2, 0, QStringLiteral("/videos/out"));
    settle();
    EXPECT_TRUE(notifications.calls.isEmpty());
    EXPECT_TRUE(rec.shell.opened.isEmpty());
    // The icon's progress still goes out: a dock may listen without a notification service.
    desktop->runProgress(0.5, 1);
    ASSERT_TRUE(waitFor([&] { return launcher.updates.size() == 1; }));
}

TEST(DesktopWithoutBus, NothingIsShownAndNothingBreaks)
{
    testrec::ensureApplication();
    testrec::Recorders rec;
    app::DBusDesktop desktop([] {
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/veltrano-test-bus"),
                                             QStringLiteral("nowhere"));
    });
    desktop.runProgress(0.25, 2);
    desktop.runEnded(1, 1, QStringLiteral("/videos/out"));
    desktop.runProgressEnded();
    settle(100);
    EXPECT_TRUE(rec.shell.opened.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

TEST_F(DesktopBusTest, TheIconShowsTheRunsProgressAndTheFilesLeft)
{
    desktop->runProgress(0.0, 3);
    desktop->runProgress(0.003, 3); // still 0 %: nothing new to show
    desktop->runProgress(0.42, 2);
    desktop->runProgress(1.0, 1);
    desktop->runProgressEnded();
    desktop->runProgressEnded(); // already gone: nothing more
    ASSERT_TRUE(waitFor([&] { return launcher.updates.size() >= 4; }));
    settle();
    ASSERT_EQ(launcher.updates.size(), 4);

    struct Expected {
        double progress;
        qint64 count;
        bool countVisible;
    };
    const Expected expected[] = {{0.0, 3, true}, {0.42, 2, true}, {1.0, 1, true}};
    for (int i = 0; i < 3; ++i) {
        const LauncherRecorder::Entry &u = launcher.updates.at(i);
        EXPECT_EQ(u.uri, "application://veltrano.desktop");
        EXPECT_EQ(u.path, QString::fromLatin1(app::DBusDesktop::LauncherPath));
        EXPECT_DOUBLE_EQ(u.properties.value("progress").toDouble(), expected[i].progress) << i;
        EXPECT_TRUE(u.properties.value("progress-visible").toBool()) << i;
        EXPECT_EQ(u.properties.value("count").metaType(), QMetaType::fromType<qlonglong>()) << i;
        EXPECT_EQ(u.properties.value("count").toLongLong(), expected[i].count) << i;
        EXPECT_EQ(u.properties.value("count-visible").toBool(), expected[i].countVisible) << i;
    }
    const QVariantMap &ended = launcher.updates.at(3).properties;
    EXPECT_FALSE(ended.value("progress-visible").toBool());
    EXPECT_FALSE(ended.value("count-visible").toBool());
}

TEST(DesktopSummary, SaysHowManyConvertedAndFailed)
{
    struct Case {
        int converted, failed;
        const char *text;
    };
    const Case cases[] = {{1, 0, "1 file converted, 0 failed."},
                          {2, 0, "2 files converted, 0 failed."},
                          {0, 3, "0 files converted, 3 failed."},
                          {12, 1, "12 files converted, 1 failed."}};
    for (const Case &c : cases) {
        EXPECT_EQ(app::DBusDesktop::summaryText(c.converted, c.failed), QString::fromLatin1(c.text));
    }
}

} // namespace

#include "desktopbus_test.moc"
