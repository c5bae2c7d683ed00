/*
 * Parses help text line by line with two patterns, one that starts an option and one that extends
 * the latest option's text while `open` holds.
 */
#include "app/helpoptions.h"

#include <QRegularExpression>

namespace app {

QList<THelpOption> HelpOptions(const QString &usage)
{
    static const QRegularExpression optionLine(QStringLiteral("^  (-\\S(?:\\S| (?! ))*)(?:  +(.*))?$"));
    static const QRegularExpression continuation(QStringLiteral("^   +(\\S.*)$"));
    QList<THelpOption> options;
    bool open = false; // the last line belonged to an option
    for (const QString &line : usage.split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch match = optionLine.match(line); match.hasMatch()) {
            THelpOption option;
            option.tag = match.captured(1);
            option.text = match.captured(2).trimmed();
            // "-o, --output=DIR" gives the names "-o" and "--output" and the value "DIR". Without
            // a "=", indexOf returns -1, and left(-1) keeps the whole part.
            for (const QString &part : option.tag.split(QStringLiteral(", "))) {
                const qsizetype equals = part.indexOf(QLatin1Char('='));
                option.names.append(part.left(equals));
                if (equals > 0) {
                    option.value = part.mid(equals + 1);
                }
            }
            options.append(option);
            open = true;
        } else if (const QRegularExpressionMatch more = continuation.match(line); open && more.hasMatch()) {
            QString &text = options.last().text;
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + more.captured(1).trimmed();
        } else {
            // A blank line or heading ends the option, so indented text below it is not added to
            // that option.
            open = false;
        }
    }
    return options;
}

} // namespace app
