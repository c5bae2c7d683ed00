// Stand-ins for the platform services: they record every message box, shell
// request and power request instead of acting, so that no test can open a
// browser or restart the machine.
#pragma once

#include "app/platformservices.h"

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
    void startDetached(const QString &program, const QStringList &arguments) override;

    QStringList opened;
    QStringList started;
};

class RecordingPower final : public app::IPower
{
  public:
    void reboot() override;
    void powerOff() override;

    QStringList calls; // "reboot" / "powerOff", in order
};

// Installs the three recorders for its lifetime and puts the previous services back.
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

  private:
    app::PlatformServices m_previous;
};

} // namespace testrec
