// The picture area the preview player draws into (the main window's Panel1 and
// the clip editor's display): black, with the player's latest picture centred.
#pragma once

#include "engine/player.h"

#include <QImage>
#include <QWidget>

#include <mutex>

class PlayerDisplay final : public QWidget, public engine::IPlayerDisplay
{
    Q_OBJECT

  public:
    explicit PlayerDisplay(QWidget *parent = nullptr);

    int displayWidth() const override;
    int displayHeight() const override;
    void showPicture(const engine::Bitmap24 &picture) override;
    // The picture now shown (a null image when the area is black).
    QImage picture() const;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    mutable std::mutex m_mutex;
    QImage m_picture; // guarded by m_mutex: written by the player's video thread
};
