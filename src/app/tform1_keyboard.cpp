// The main window at the keyboard: the menu commands' shortcuts (shown in the
// menus), the order Tab goes through the controls, and the names screen
// readers give the picture-only controls. The player's own keys are in
// editors/tform1_playerkeys.cpp.
#include "app/tform1.h"
#include "widgets/tyclbutton.h"
#include "widgets/tyclimage.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeView>

#include <initializer_list>

void TForm1::setupKeyboard()
{
    const struct {
        QAction *item;
        QList<QKeySequence> keys;
    } shortcuts[] = {
        {N1231, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {N34531, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}},
        {Information1, {QKeySequence(Qt::CTRL | Qt::Key_I)}},
        {N5671, {QKeySequence(Qt::CTRL | Qt::Key_Comma)}},
        {Exit1, {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
        // The keypad's Enter does the same; the menu shows the first.
        {StartConversion1, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}},
        {Remove2, {QKeySequence(Qt::Key_Delete)}},
        {SelectAll1, {QKeySequence(Qt::CTRL | Qt::Key_A)}},
        {Help2, {QKeySequence(Qt::Key_F1)}},
    };
    for (const auto &shortcut : shortcuts) {
        shortcut.item->setShortcuts(shortcut.keys);
        // The keys work wherever the focus is in this window (not in its dialogs).
        shortcut.item->setShortcutContext(Qt::WindowShortcut);
    }

    // Names for screen readers (AT-SPI) of the controls that show only a picture.
    const struct {
        QWidget *control;
        const char *name;
    } names[] = {
        {YCLButton_add, "Add Files"},
        {YCLButton_ADD1, "Add Files"},
        {YCLButton_remove, "Remove"},
        {YCLButton_RUN, "Convert"},
        {YCLButton5, "Choose Output Folder"},
        {YCLButton_play, "Play"},
        {YCLButton_pause, "Pause"},
        {YCLButton_stop, "Stop"},
        {YCLButton_shot, "Snapshot"},
        {YCLButton_open, "Open Snapshot Folder"},
        {SOUND_ON, "Mute"},
        {SOUND_OFF, "Sound On"},
        {SOUND_VOL, "Volume"},
        {bsSkinSlider2, "Position"},
        {profile_bar, "Output Profile"},
        {Tree1, "Files"},
        {Video_size, "Resolution"},
        {video_quality, "Video Bit Rate"},
        {audio_quality, "Audio Bit Rate"},
        {video_name1, "Output Folder"},
    };
    for (const auto &entry : names) {
        entry.control->setAccessibleName(QString::fromLatin1(entry.name));
    }

    // The pictures that act as controls take the keyboard too.
    for (TYCLImage *image : {profile_bar, SOUND_ON, SOUND_OFF}) {
        image->setFocusPolicy(Qt::TabFocus);
    }
    // The display takes the focus when clicked, so the player's keys work at once.
    Panel1->setFocusPolicy(Qt::StrongFocus);

    // Tab goes down the list's side first (where the work is), then down the
    // player's column; hidden and disabled controls are passed over.
    const QList<QWidget *> order = {YCLButton_add,  Tree1,          profile_bar,     Video_size,     video_quality,
                                    audio_quality,  Button_set,     video_name1,     YCLButton5,     bsSkinButton1,
                                    YCLButton_ADD1, YCLButton_remove, YCLButton_RUN, Panel1,         bsSkinSlider2,
                                    YCLButton_play, YCLButton_pause, YCLButton_stop, YCLButton_shot, YCLButton_open,
                                    SOUND_ON,       SOUND_OFF,      SOUND_VOL,       button_clip,    Button_Crop,
                                    button_effect,  button_merge};
    for (int i = 1; i < order.size(); ++i) {
        setTabOrder(order.at(i - 1), order.at(i));
    }

    setupPlayerKeys();
}
