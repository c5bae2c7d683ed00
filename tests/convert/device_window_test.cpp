// The device check in the real main window: a job whose output plays shows
// "Done" as ever, one whose output would not gets a row under it saying why;
// so does a job whose source turned out to be cut short.
#include "../testsupport.h"
#include "../windowtest.h"
#include "app/tform1.h"
#include "jobs/jobmodel.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// A hand-edited catalogue can still ask for what a device cannot play: here
// a container no device of the table opens.
const QString Broken = "Apple TV Matroska Video (960x540)";

class DeviceWindowTest : public testwindow::MainWindowTest
{
  protected:
    void SetUp() override
    {
        QFile dat(program.file("format.dat"));
        ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(dat.readAll());
        dat.close();
        const QString from = "Extension=\".mp4\" Format=\"H264\" Icon=\"ICONAPPLETV\" Category=\"4\">\n"
                             "    <Name>Apple TV H.264 Video (960x540)</Name>";
        ASSERT_TRUE(text.contains(from));
        text.replace(from, "Extension=\".mkv\" Format=\"H264\" Icon=\"ICONAPPLETV\" Category=\"4\">\n"
                           "    <Name>" + Broken + "</Name>");
        ASSERT_TRUE(dat.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dat.write(text.toUtf8());
        dat.close();
        start();
    }

    void add(const QString &file, int P)
    {
        form->CurrentProfile = P;
        form->ChooseFiles = [file] { return QStringList{file}; };
        form->N1231Click();
    }

    // The window as it stands, into VELTRANO_SHOT_DIR when that is set.
    void shot(const QString &name)
    {
        const QByteArray shots = qgetenv("VELTRANO_SHOT_DIR");
        if (!shots.isEmpty()) {
            form->show();
            testsupport::waitFor([] { return false; }, 500);
            form->grab().save(QString::fromLocal8Bit(shots) + "/" + name);
        }
    }

    QStringList childTexts(int job) const
    {
        QStringList texts;
        const QModelIndex row = form->Tree1Model->index(job, 0);
        for (int i = 0; i < form->Tree1Model->rowCount(row); ++i) {
            texts << form->Tree1Model->record(form->Tree1Model->index(i, 0, row))->FileName;
        }
        return texts;
    }
};

} // namespace

TEST_F(DeviceWindowTest, AnOutputThatWouldNotPlayGetsARowSayingWhy)
{
    const QString a = media.filePath("Beach.avi");
    const QString b = media.filePath("Party.avi");
    ASSERT_TRUE(testsupport::makeClip(a, 1.0, "640x480"));
    ASSERT_TRUE(testsupport::makeClip(b, 1.0, "640x480"));
    add(a, profile("iPad H.264 Video (1024x768)"));
    add(b, profile(Broken));
    ASSERT_TRUE(run());
    EXPECT_EQ(states(), (QStringList{"Done", "Done"}));
    EXPECT_TRUE(childTexts(0).isEmpty());
    EXPECT_EQ(childTexts(1), QStringList{"Device: container matroska, plays MP4, M4V or MOV for Apple TV"});
    EXPECT_TRUE(form->Tree1->isExpanded(form->Tree1Model->index(1, 0))) << "the reason shows without unfolding";
    EXPECT_TRUE(form->Tree1->isFirstColumnSpanned(0, form->Tree1Model->index(1, 0))) << "and is not cut at the column";
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();

    shot("device-joblist.png");

    // Another profile and another run: the row goes with the output it spoke of.
    form->Tree1->selectionModel()->select(form->Tree1Model->index(1, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form->ApplyProfile(profile("Apple TV HD H.264 Video (1280x720)"));
    form->Updating = false;
    EXPECT_EQ(states(), (QStringList{"Done", "Ready"}));
    ASSERT_TRUE(run());
    EXPECT_EQ(states(), (QStringList{"Done", "Done"}));
    EXPECT_TRUE(childTexts(1).isEmpty()) << childTexts(1).join(" | ").toStdString();
}

// A download broken off half-way: the index at the front promises 4 s. The job
// fails as failures do, its row says why, and what could be read stays.
TEST_F(DeviceWindowTest, ASourceCutShortSaysSoUnderItsJob)
{
    const QString cut = media.filePath("Download.mp4");
    ASSERT_TRUE(testsupport::makeCutShort(media.filePath("whole.mp4"), cut, 4.0, "160x120"));
    add(cut, profile("iPod H.264 Video (320x240)"));
    ASSERT_TRUE(run());
    EXPECT_EQ(states(), QStringList{"Ready"});
    EXPECT_EQ(messages().size(), 1) << messages().join(" | ").toStdString();
    const QStringList notes = childTexts(0);
    ASSERT_EQ(notes.size(), 1) << notes.join(" | ").toStdString();
    EXPECT_TRUE(notes[0].contains(
        QRegularExpression(R"(^Failed: the source ends early at [0-9]\.[0-9] s of 4\.0 s \(damaged file\)$)")))
        << notes[0].toStdString();
    EXPECT_TRUE(form->Tree1->isExpanded(form->Tree1Model->index(0, 0)));
    EXPECT_EQ(QDir(output).entryList(QDir::Files), QStringList{"Download_(new).mp4"});
    shot("cut-short-joblist.png");
}
