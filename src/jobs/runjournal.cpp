#include "jobs/runjournal.h"

#include "common/installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace jobs {

namespace {

QByteArray line(const QJsonObject &entry)
{
    return QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

RunJournal::RunJournal(QString programDir) : m_programDir(std::move(programDir)) {}

QString RunJournal::path() const
{
    // Beside the kept job list, wherever the installation keeps it.
    return QFileInfo(common::UserPath(m_programDir, common::UserFile::JobList)).dir().filePath(RunJournalFileName);
}

bool RunJournal::begin(QString *error) const
{
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

bool RunJournal::append(const QByteArray &text) const
{
    // Opened, written and closed for every line: what a line says is in the
    // file (the system's) before the caller makes the file it names.
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(text) != text.size()) {
        qWarning().noquote() << "The run's journal" << path() << "cannot be written:" << file.errorString();
        return false;
    }
    return true;
}

bool RunJournal::noteOutput(int32_t jobId, const QString &file) const
{
    return append(line({{QStringLiteral("Id"), jobId}, {QStringLiteral("Output"), file}}));
}

bool RunJournal::noteTemporary(const QString &file) const
{
    return append(line({{QStringLiteral("Temporary"), file}}));
}

bool RunJournal::noteFinished(int32_t jobId) const
{
    return append(line({{QStringLiteral("Finished"), jobId}}));
}

void RunJournal::end() const
{
    QFile::remove(path());
}

TRunJournalEntries RunJournal::read() const
{
    TRunJournalEntries entries;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) {
        return entries;
    }
    while (!file.atEnd()) {
        // A line that is not one of ours (a torn last line) is skipped.
        const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
        const QJsonValue id = entry.value(QLatin1String("Id"));
        const QJsonValue output = entry.value(QLatin1String("Output"));
        const QJsonValue temporary = entry.value(QLatin1String("Temporary"));
        const QJsonValue finished = entry.value(QLatin1String("Finished"));
        if (id.isDouble() && output.isString()) {
            entries.Outputs.insert(id.toInt(), output.toString());
        } else if (temporary.isString()) {
            entries.Temporary.append(temporary.toString());
        } else if (finished.isDouble()) {
            entries.Finished.insert(finished.toInt());
        }
    }
    return entries;
}

} // namespace jobs
