// The merge dialog: groups files of the job list into merged items, each of
// which becomes one merge job. The lists and their rules live in
// convert::MergeItems; the dialog shows them and forwards the user's actions.
#pragma once

#include "convert/mergeitems.h"

#include <QDialog>
#include <QPixmap>

class QLineEdit;
class QListWidget;
class QPushButton;
class TYCLButton;

class TForm_Merge : public QDialog
{
    Q_OBJECT

  public:
    explicit TForm_Merge(QWidget *parent = nullptr);

    // What the dialog shows: filled by the main window before it opens, read
    // back after OK. ListBox11, ListBox22 and ListBox33 are the Ids held here.
    convert::MergeItems Lists;
    // The main window's job counter: a new merged item takes its number.
    int *NextJobId = nullptr;

    QListWidget *ListBox1 = nullptr;
    QListWidget *ListBox2 = nullptr;
    QListWidget *ListBox3 = nullptr;
    TYCLButton *YCLButton_1 = nullptr; // add
    TYCLButton *YCLButton2 = nullptr;  // take out
    QPushButton *button_merge = nullptr;
    QPushButton *button_split = nullptr;
    QPushButton *Button_up = nullptr;
    QPushButton *button_down = nullptr;
    QPushButton *Button_OK = nullptr;
    QPushButton *button_cancel = nullptr;
    QLineEdit *Edit1 = nullptr;

    void FormCreate();
    void FormActivate();
    void ListBox1Enter();
    void ListBox1ListBoxClick();
    void ListBox2Enter();
    void ListBox2ListBoxClick();
    void ListBox2ListBoxDblClick();
    void ListBox2ListBoxKeyDown(int key);
    void ListBox3Enter();
    void ListBox3ListBoxClick();
    void YCLButton_1Click();
    void YCLButton2Click();
    void button_mergeClick();
    void button_splitClick();
    void Button_upClick();
    void button_downClick();
    void Edit1Exit();
    void Edit1KeyDown(int key);

    // Shows Lists in the three lists and the buttons.
    void refresh();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void showButtons();
    void startRename();

    bool m_syncing = false; // the lists are being refilled from Lists
    int m_editItem = -1;    // the item Edit1 renames
};
