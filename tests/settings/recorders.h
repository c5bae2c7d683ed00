// Stand-ins for the platform services: they record every message box, shell
// request, power request and desktop notice instead of acting, so that no test
// can open a browser, restart the machine or reach the user's desktop.
#pragma once

#include "widgets/platformservices.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace testrec {

// The widget tests share one application object, made on first use so that
// listing the tests needs no display.
void ensureApplication();

class RecordingMessages final : public app::IMessages
{
  public:
    struct Entry {
        Kind kind;
        QString text;
        Buttons buttons;
    };
    Answer show(Kind kind, const QString &text, Buttons buttons) override;

    QVector<Entry> shown;
    Answer answer = Answer::Ok;
    std::function<void()> onShow; // runs while the "box" is up
};

class RecordingShell final : public app::IShell
{
  public:
    void open(const QString &pathOrUrl) override;
    bool startDetached(const QString &program, const QStringList &arguments, QString *why) override;

    QStringList opened;
    QStringList started;
    QString startError; // set: every start fails with it
};

class RecordingPower final : public app::IPower
{
  public:
    void reboot() override;
    void powerOff() override;

    QStringList calls; // "reboot" / "powerOff", in order
};

class RecordingDesktop final : public app::IDesktop
{
  public:
    void runEnded(int converted, int failed, const QString &outputFolder) override;
    void runProgress(double fraction, int remaining) override;
    void runProgressEnded() override;

    // "ended 2 1 /out", "progress 0.50 3", "progress-ended", in order.
    QStringList calls;
};

// Installs the recorders for its lifetime and puts the previous services back.
class Recorders
{
  public:
    Recorders();
    ~Recorders();
    Recorders(const Recorders &) = delete;
    Recorders &operator=(const Recorders &) = delete;

    RecordingMessages messages;
    RecordingShell shell;
    RecordingPower power;
    RecordingDesktop desktop;

  private:
    app::PlatformServices m_previous;
};

} // namespace testrec
