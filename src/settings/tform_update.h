// The update download dialog: shows the progress of the download that the
// update check started and hands over to the upgrader when every file has
// arrived with the size and SHA-256 the signed release names.
#pragma once

#include "common/releasemanifest.h"
#include "settings/httpclient.h"

#include <QDialog>
#include <QSet>
#include <QStringList>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TForm_Update : public QDialog
{
    Q_OBJECT

  public:
    // programDir: the folder updated; empty means the running executable's folder.
    explicit TForm_Update(QWidget *parent = nullptr, QString programDir = QString());

    const QString &programDir() const { return m_programDir; }

    QLabel *Label6 = nullptr;             // "Updating ..."
    QProgressBar *Gauge1 = nullptr;       // bytes of the current file, with "N %" text
    QLabel *Label1 = nullptr;             // "[i/n]"
    QPushButton *Button_OK = nullptr;     // hidden "Download Now": the download itself
    QPushButton *bsSkinButton2 = nullptr; // "Cancel"
    QTimer *Timer1 = nullptr;             // 500 ms after showing, once

    // Filled pairwise by the update check, read by the download.
    QStringList UpdateUrls;
    QStringList UpdateFolders;
    bool UpdateCancelled = false;
    // The signed description the check accepted, as fetched, and its release
    // block: each download must match one of its files.
    QByteArray UpdateDescription;
    common::release::TRelease UpdateRelease;

    // The transfers; the update check fetches the description through it too.
    settings::THttpClient http;

    // The name Update.dat gives for the program the upgrader starts again.
    QString programName;
    // Ends the program once the upgrader has been started; tests record it instead.
    std::function<void()> endApplication;

    // The gauge in bytes (the bar itself counts in thousandths).
    qint64 gaugeValue() const { return m_gaugeValue; }
    qint64 gaugeMax() const { return m_gaugeMax; }

  public slots:
    void Timer1Timer();
    void Button_OKClick();
    void bsSkinButton2Click();
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void FormShow();
    void setGauge(qint64 value, qint64 max);
    // Removes the staging folder and closes; shows text (when any) first.
    void stopUpdate(const QString &errorText);
    QString stagingFolder() const;
    void removeStaging() const;
    // The staged files of an earlier try that are files of this release and
    // still match it; everything else in the staging folder is removed.
    QSet<QString> keepStagedFiles(const QVector<common::release::TReleaseFile> &plan) const;
    // The upgrader could not be started: says why and closes, keeping the
    // staged files for the next try; the program goes on.
    void keepForNextTry(const QString &upgrader, const QString &why);
    // Downloads one entry into the staging folder and checks it against the
    // release; false after the update was stopped (with its message).
    bool fetchEntry(int index, int count, const common::release::TReleaseFile &expected, const QString &stagedPath);

    QString m_programDir;
    qint64 m_gaugeValue = 0;
    qint64 m_gaugeMax = 0;
};
