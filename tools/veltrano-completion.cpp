// Makes the shell completion of veltrano from a template at build time, with
// the program's own lists: the options from its --help text and the media
// extensions Add Folder takes. Usage: veltrano-completion TEMPLATE OUTPUT
//
// The template's placeholders:
//   @OPTIONS@        every option name, separated by blanks
//   @VALUE_CASES@    one case arm per option that takes a value, giving what it
//                    takes: `--profile) echo PROFILE ;;`
//   @MEDIA_PATTERN@  the extensions as a pattern that ignores letter case:
//                    `[aA][vV][iI]|[mM][pP]4|...`
#include "app/commandline.h"
#include "app/helpoptions.h"
#include "jobs/jobrules.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>

namespace {

QString anyCase(const QString &extension)
{
    QString pattern;
    for (const QChar c : extension) {
        pattern += c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
    }
    return pattern;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "Usage: veltrano-completion TEMPLATE OUTPUT\n");
        return 2;
    }
    QFile in(arguments.at(1));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "veltrano-completion: %s: %s\n", qPrintable(in.fileName()), qPrintable(in.errorString()));
        return 1;
    }
    QString text = QString::fromUtf8(in.readAll());

    QStringList names;
    QStringList cases;
    for (const app::THelpOption &option : app::HelpOptions(app::UsageText())) {
        names += option.names;
        if (!option.value.isEmpty()) {
            cases.append(QStringLiteral("    %1) echo %2 ;;").arg(option.names.join(QLatin1Char('|')), option.value));
        }
    }
    QStringList patterns;
    for (const QString &extension : jobs::MediaExtensions()) {
        patterns.append(anyCase(extension));
    }
    text.replace(QStringLiteral("@OPTIONS@"), names.join(QLatin1Char(' ')));
    text.replace(QStringLiteral("@VALUE_CASES@"), cases.join(QLatin1Char('\n')));
    text.replace(QStringLiteral("@MEDIA_PATTERN@"), patterns.join(QLatin1Char('|')));

    QSaveFile out(arguments.at(2));
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "veltrano-completion: %s: %s\n", qPrintable(out.fileName()), qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
