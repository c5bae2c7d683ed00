// The options `veltrano --help` lists, read back from its text. What must
// follow the command line does so from here: the shell completion is made from
// it at build time, and the manual page is held against it by a test.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace app {

struct THelpOption {
    QString tag;       // as --help writes it: "--profile=PROFILE", "-h, --help"
    QStringList names; // "--profile"; "-h", "--help"
    QString value;     // what the option takes ("PROFILE", "DIR"); empty for a switch
    QString text;      // what it does, its lines joined by one blank
};

// The option lines of a help text: a line that starts with two blanks and a
// "-" gives an option, whose tag ends at the first two blanks in a row; the
// more deeply indented lines after it continue its text.
QList<THelpOption> HelpOptions(const QString &usage);

} // namespace app
