// The uninstaller's window: asks, checks the list file, then removes the
// desktop entry and the listed files and folders one second after showing.
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QListWidget;
class QLockFile;
class QProgressBar;
class QPushButton;
class QTimer;

namespace uninstall {

class TForm1 final : public QWidget
{
    Q_OBJECT

  public:
    TForm1();
    ~TForm1() override;

    // FormCreate decided that the program ends without showing the window.
    bool ended() const { return m_ended; }

    QString ProgramFolder; // the uninstaller's folder, ending with "/"
    bool UninstallAborted = false;
    bool ConverterRunning = false;

    QLabel *Label30 = nullptr; // the file being deleted
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *Button14 = nullptr; // "Cancel": the removal cannot be interrupted
    QListWidget *ListBox1 = nullptr; // hidden: the lines of Uninstall.txt
    QTimer *Timer1 = nullptr;

    void FormCreate();
    void FormShow();
    void Timer1Timer();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void buildControls();
    static void pause(int ms);

    QString m_webPage;
    std::unique_ptr<QLockFile> m_lock; // the converter's lock, held while removing
    bool m_ended = false;
};

} // namespace uninstall
