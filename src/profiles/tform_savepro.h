// Asks for the name under which a job's settings are saved as a user profile.
#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPushButton;

class TForm_SavePro : public QDialog
{
    Q_OBJECT

  public:
    explicit TForm_SavePro(QWidget *parent = nullptr);

    QLineEdit *Edit1 = nullptr;
    QPushButton *Button_OK = nullptr;
    QPushButton *Button_Cancel = nullptr;

    // Names already taken by saved profiles; set before the dialog is shown.
    QStringList SavedNames;
    // The accepted name, trimmed.
    QString name() const { return m_name; }

    // Refuses an empty, too long or already used name with a message and stays open.
    void accept() override;

  private:
    QString m_name;
};
