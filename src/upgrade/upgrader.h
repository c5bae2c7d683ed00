// The upgrader: moves the files the converter downloaded and staged into their
// places in the program folder, once the converter has ended, and starts it again.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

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

    // The whole upgrade: wait, read, verify, replace (or restore), clean up.
    // Returns 0 when the files were replaced. `restart` tells whether the
    // program named in Update.dat should be started again.
    int run(bool *restart);

    // The program to start again: the name from Update.dat when it is a plain
    // file of the folder, else "veltrano".
    QString programToStart(const QString &programName) const;

    // Reads Update.dat; entries whose staged file is not inside the staging
    // folder or whose target is not inside the program folder make the list invalid.
    bool readList(TUpdateList *list, QString *why) const;

    // Every staged file carries a valid signature by the publisher key.
    bool verify(const TUpdateList &list, QString *why) const;

    // Replaces every target; on any failure puts every replaced file back.
    bool replace(const TUpdateList &list, QString *why) const;

    // Removes Update.dat and the staging folder.
    void cleanUp() const;

    QByteArray publisherKey() const;
    // The program name Update.dat gave, after run().
    const QString &restartName() const { return m_restartName; }
    QString stagingFolder() const;

  private:
    bool insideProgramFolder(const QString &path) const;

    QString m_dir;       // as given, without a trailing separator
    QString m_canonical; // the same folder with links resolved
    QString m_restartName = QStringLiteral("veltrano");
};

// The converter's single-instance lock file.
QString converterLockPath();

} // namespace upgrade
