// Shared pieces of the application-shell tests: the one application object of
// the test process, a message recorder and a small valid catalogue.
#pragma once

#include "widgets/platformservices.h"

#include <QApplication>
#include <QString>
#include <QStringList>

namespace apptest {

// Created on first use and kept until the process ends: widgets need it, and
// Qt allows only one per process.
QApplication &application();

class RecordingMessages final : public app::IMessages
{
public:
    Answer show(Kind kind, const QString &text, Buttons buttons) override;
    QStringList texts;
};

// Installs a recorder as the message facility for the lifetime of the object.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    const QStringList &texts() const { return m_messages.texts; }

private:
    RecordingMessages m_messages;
    app::IMessages *m_previous = nullptr;
};

// A format.dat with one iPad profile (category 1) and one audio profile (category 2).
QByteArray validFormatDat();

bool writeFile(const QString &path, const QByteArray &contents);

} // namespace apptest
