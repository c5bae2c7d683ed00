/*
 * Replaces the platform services with objects that note each call as an entry or a line of text
 * and return prepared answers. Recorders puts them in place when built and restores the earlier
 * services when destroyed, so nested ones must end in reverse order.
 */
#include "recorders.h"

#include "app/startup.h"

#include <QApplication>

namespace testrec {

void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "veltrano_tests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv); // lives until the process ends
        app::keepNumbersNeutral();
    }
}

app::IMessages::Answer RecordingMessages::show(Kind kind, const QString &text, Buttons buttons)
{
    shown.append({kind, text, buttons});
    // Runs after the entry is stored and before the answer is read, so the hook can inspect the
    // one and change the other.
    if (onShow) {
        onShow();
    }
    return answer;
}

void RecordingShell::open(const QString &pathOrUrl)
{
    opened.append(pathOrUrl);
}

bool RecordingShell::startDetached(const QString &program, const QStringList &arguments, QString *why)
{
    started.append((QStringList{program} + arguments).join(QLatin1Char(' ')));
    if (!startError.isEmpty() && why) {
        *why = startError;
    }
    return startError.isEmpty();
}

void RecordingPower::reboot()
{
    calls.append(QStringLiteral("reboot"));
}

void RecordingPower::powerOff()
{
    calls.append(QStringLiteral("powerOff"));
}

void RecordingDesktop::runEnded(int converted, int failed, const QString &outputFolder)
{
    calls.append(QStringLiteral("ended %1 %2 %3").arg(converted).arg(failed).arg(outputFolder));
}

void RecordingDesktop::runProgress(double fraction, int remaining)
{
    calls.append(QStringLiteral("progress %1 %2").arg(fraction, 0, 'f', 2).arg(remaining));
}

void RecordingDesktop::runProgressEnded()
{
    calls.append(QStringLiteral("progress-ended"));
}

// The earlier services are copied before the body overwrites them.
Recorders::Recorders() : m_previous(app::platform())
{
    app::platform() = {&messages, &shell, &power, &desktop};
}

Recorders::~Recorders()
{
    app::platform() = m_previous;
}

} // namespace testrec
