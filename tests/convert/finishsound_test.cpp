// The finish sound is played in the background and never holds anything up.
#include "../testsupport.h"
#include "convert/finishsound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

// SDL's silent driver stands in for a sound card, so the whole way to a device is taken.
TEST(FinishSound, PlaysTheShippedSoundOnASilentDevice)
{
    qputenv("SDL_AUDIODRIVER", "dummy");
    const QString wave = testsupport::distDir() + "/Complete.wav";
    ASSERT_TRUE(QFile::exists(wave));
    convert::FinishSound sound;
    sound.play(local(wave));
    sound.play(local(wave)); // cuts the first one short
    ASSERT_TRUE(waitFor([&] { return sound.handledCount() >= 1 && sound.playedCount() >= 1; }));
    EXPECT_GE(sound.playedCount(), 1);
    qunsetenv("SDL_AUDIODRIVER");
}

TEST(FinishSound, SkipsAFileThatIsNoWave)
{
    qputenv("SDL_AUDIODRIVER", "dummy");
    convert::FinishSound sound;
    sound.play("/nonexistent/Complete.wav");
    ASSERT_TRUE(waitFor([&] { return sound.handledCount() == 1; }));
    EXPECT_EQ(sound.playedCount(), 0);
    const QString notWave = testsupport::distDir() + "/format.dat";
    sound.play(local(notWave));
    ASSERT_TRUE(waitFor([&] { return sound.handledCount() == 2; }));
    EXPECT_EQ(sound.playedCount(), 0);
    qunsetenv("SDL_AUDIODRIVER");
}

TEST(FinishSound, EndsCleanlyWithoutEverPlaying)
{
    convert::FinishSound sound; // no thread, no SDL
    EXPECT_EQ(sound.handledCount(), 0);
}
