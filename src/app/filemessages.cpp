/*
 * Answers each message with Ok after appending its text to a file; kind and buttons are ignored,
 * and a file that cannot be opened loses the text.
 */
#include "app/filemessages.h"

#include <QFile>

namespace app {

IMessages::Answer FileMessages::show(Kind, const QString &text, Buttons)
{
    QFile file(m_fileName);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        QString line = text;
        line.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        file.write(line.toUtf8() + '\n');
    }
    return Answer::Ok;
}

QString testMessagesFile()
{
    return QString::fromLocal8Bit(qgetenv("VELTRANO_TEST_MESSAGES"));
}

} // namespace app
