// The upgrader: moves the files the converter downloaded and staged into their
// places in the program folder, once the converter has ended, and starts it
// again. It trusts nothing it did not check itself: the staged release
// description must carry the publisher's signature, and every staged file the
// size and SHA-256 it names. The files are moved under a journal
// (common/updatejournal.h), so that an upgrader stopped half-way leaves an
// update that its next run, or the converter's next start, finishes or undoes.
// When it cannot apply an update it leaves the reason in Update.result for
// the converter to show at its next start.
#pragma once

#include "common/releasemanifest.h"
#include "common/updatejournal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace upgrade {

struct TStagedFile {
    QString staged;
    QString target;
};

struct TUpdateList {
    QString programName;
    QVector<TStagedFile> files;
};

class TUpgrader final
{
  public:
    // programDir: the folder to update (the upgrader's own folder).
    explicit TUpgrader(QString programDir);

    // How long to wait for the converter to end.
    int waitForConverterMs = 60000;

    // Called after every change made on disk (a test stops the process there).
    std::function<void()> afterStep;

    // The whole upgrade: wait, replay what an interrupted run left, or read,
    // verify, replace (or restore), record, clean up. Returns 0 when the files
    // were replaced or an interrupted update was finished. `restart` tells
    // whether the program named in Update.dat should be started again.
    int run(bool *restart);

    // The program to start again: the name from Update.dat when it is a plain
    // file of the folder, else "veltrano".
    QString programToStart(const QString &programName) const;

    // Reads Update.dat; entries whose staged file is not inside the staging
    // folder or whose target is not inside the program folder make the list invalid.
    bool readList(TUpdateList *list, QString *why) const;

    // The staged release description is signed by the publisher key of
    // Product.ini and has not expired, the list names exactly its files, and
    // each staged file has the size and SHA-256 it names.
    bool verify(const TUpdateList &list, common::release::TRelease *accepted, QString *why) const;

    // Update.result: why the update was not applied.
    void writeResult(const QString &why) const;

    QByteArray publisherKey() const;
    // The program name Update.dat gave, after run().
    const QString &restartName() const { return m_restartName; }
    QString stagingFolder() const;

  private:
    QString m_dir; // as given, without a trailing separator
    common::update::TUpdateFolder m_folder;
    QString m_restartName = QStringLiteral("veltrano");
};

} // namespace upgrade
