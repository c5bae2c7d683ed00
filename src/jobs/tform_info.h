// The media information dialog of one file.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TForm1;

namespace engine {
class TAVProbe;
} // namespace engine

class TForm_info : public QDialog
{
    Q_OBJECT

  public:
    // parent: the main window, whose probe examines its preview file.
    explicit TForm_info(QWidget *parent = nullptr);

    QLineEdit *Edit1 = nullptr;           // file name
    QLineEdit *Edit2 = nullptr;           // duration
    QLineEdit *Edit3 = nullptr;           // overall bit rate
    QLineEdit *edit4 = nullptr;           // folder
    QLineEdit *edit5 = nullptr;           // size
    QLineEdit *edit6 = nullptr;           // creation date
    QLineEdit *edit7 = nullptr;           // video codec
    QLineEdit *edit8 = nullptr;           // picture size
    QLineEdit *edit9 = nullptr;           // frame rate
    QLineEdit *edit10 = nullptr;          // audio codec
    QLineEdit *edit11 = nullptr;          // audio bit rate
    QLineEdit *edit12 = nullptr;          // sample rate
    QLineEdit *edit13 = nullptr;          // channels
    QLineEdit *edit14 = nullptr;          // scan: interlaced (and its field order) or progressive
    QPushButton *bsSkinButton1 = nullptr; // "Open" the folder
    QPushButton *Button_OK = nullptr;
    QPushButton *Button_Cancel = nullptr;

    // Probes fileName and fills every box from what the probe knows. False
    // when the file cannot be read: the probe's file is closed and every box
    // is emptied, so nothing of an earlier file stays.
    bool ShowFile(engine::TAVProbe &probe, const QString &fileName);
    // The main window's preview file through its probe; false as ShowFile.
    bool FormActivate();
    void bsSkinButton1Click();

    void done(int result) override;

  protected:
    void changeEvent(QEvent *event) override;

  private:
    void clearBoxes();

    TForm1 *m_main = nullptr;
    engine::TAVProbe *m_probe = nullptr; // the probe whose file the dialog holds open
};
