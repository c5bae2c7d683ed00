// The About dialog: version number and the product's two addresses, which
// open in the mail program and the web browser.
#pragma once

#include <QDialog>

class QColor;
class QLabel;
class QPushButton;

class TForm_About : public QDialog
{
    Q_OBJECT

  public:
    explicit TForm_About(QWidget *parent = nullptr);

    static const QColor &linkColour();
    static const QColor &linkHoverColour();

    QLabel *ver = nullptr;    // the version number the update check compares
    QLabel *Label1 = nullptr; // support e-mail address
    QLabel *Label2 = nullptr; // home page address
    QPushButton *Button_OK = nullptr;

    void Label1Click();
    void Label2Click();
    // Both serve both address labels.
    void Label1MouseEnter(QLabel *label);
    void Label1MouseLeave(QLabel *label);

  protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

  private:
    static void setTextColour(QLabel *label, const QColor &colour);
};
