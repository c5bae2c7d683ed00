// Entry points whose part is not in this version yet (the preview player's
// playback and the clip editor) say so here, visibly, and do nothing else.
#include "app/platformservices.h"
#include "app/tform1.h"
#include "app/tyclbutton.h"

#include <QAction>
#include <QPushButton>

void TForm1::NotYetAvailable(const QString &what)
{
    if (app::IMessages *messages = app::platform().messages) {
        messages->show(app::IMessages::Kind::Information,
                       QStringLiteral("The %1 is not available in this version yet.").arg(what));
    }
}

void TForm1::setupNotYetAvailable()
{
    const QString player = QStringLiteral("preview player");
    const QString clipEditor = QStringLiteral("clip editor");
    connect(YCLButton_play, &QAbstractButton::clicked, this, [this, player] { NotYetAvailable(player); });
    connect(YCLButton_shot, &QAbstractButton::clicked, this, [this, player] { NotYetAvailable(player); });
    connect(button_clip, &QAbstractButton::clicked, this, [this, clipEditor] { NotYetAvailable(clipEditor); });
    connect(Clip1, &QAction::triggered, this, [this, clipEditor] { NotYetAvailable(clipEditor); });
    connect(AddClip1, &QAction::triggered, this, [this, clipEditor] { NotYetAvailable(clipEditor); });
}
