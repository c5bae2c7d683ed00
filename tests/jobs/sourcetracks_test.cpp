// A source's tracks as the settings dialog lists them, the job list's rows
// for the choice, and the command line's track names.
#include "jobs/sourcetracks.h"

#include <gtest/gtest.h>

using namespace jobs;

namespace {

// The tests address these entries by number, counted from 1: t.Audio[1] is track 2. Sound track 2
// is marked default, subtitle track 2 is forced, and no subtitle track is marked default. "fra"
// occurs twice among the sound tracks, so choosing by language also has to choose between two
// tracks. Adding or moving an entry shifts the expected numbers below.
TSourceTracks film()
{
    TSourceTracks t;
    t.Audio = {{"eng", "aac", "", 2, false}, {"fra", "ac3", "", 6, true}, {"fra", "aac", "Commentary", 2, false}};
    t.Subtitles = {{"eng", "subrip", "", false, false, false},
                   {"eng", "subrip", "Foreign parts", false, true, false},
                   {"fra", "hdmv_pgs_subtitle", "", false, false, true}};
    t.Files = {{"/films/Trip.de.srt", "de"}, {"/films/Trip.srt", ""}};
    return t;
}

} // namespace

TEST(SourceTracks, AutomaticFollowsTheFilesMarksAndTheProfilesLanguage)
{
    const TSourceTracks t = film();
    EXPECT_EQ(AutomaticAudioTrack(t, ""), 2);    // marked default
    EXPECT_EQ(AutomaticAudioTrack(t, "eng"), 1); // the only English one
    // The language is compared without regard to case. Tracks 2 and 3 both match, and the one
    // marked default is taken.
    EXPECT_EQ(AutomaticAudioTrack(t, "FRA"), 2);
    EXPECT_EQ(AutomaticAudioTrack(t, "deu"), 2); // none in German: the file's default
    // 0 means that there is no track to pick, which is why real tracks count from 1.
    EXPECT_EQ(AutomaticAudioTrack(TSourceTracks{}, ""), 0);
    // No subtitle track marked default: the forced one; with forced only, the same.
    EXPECT_EQ(AutomaticSubtitleTrack(t, false, ""), 2);
    EXPECT_EQ(AutomaticSubtitleTrack(t, true, "eng"), 2);
    // Flags are changed on a copy, so the film the earlier lines used stays as it was.
    TSourceTracks plain = t;
    plain.Subtitles[1].Forced = false;
    // With neither a default nor a forced track no subtitle is picked, although three exist; the
    // first one is not taken as a substitute.
    EXPECT_EQ(AutomaticSubtitleTrack(plain, false, ""), 0);
    plain.Subtitles[2].Default = true;
    EXPECT_EQ(AutomaticSubtitleTrack(plain, false, ""), 3);
}

TEST(SourceTracks, ListEntriesAndRows)
{
    const TSourceTracks t = film();
    // Two channels read as "stereo" and six as a number. An empty title leaves no gap or extra
    // comma, as the next line shows.
    EXPECT_EQ(AudioTrackText(3, t.Audio[2]), "3: fra, aac, stereo, Commentary");
    EXPECT_EQ(AudioTrackText(2, t.Audio[1]), "2: fra, ac3, 6 channels (default)");
    EXPECT_EQ(SubtitleTrackText(2, t.Subtitles[1]), "2: eng, subrip, Foreign parts (forced)");
    EXPECT_EQ(SubtitleFileText(t.Files[0]), "File: Trip.de.srt");

    TTree job;
    // An untouched job shows the track the automatic choice finds, here the default track 2.
    EXPECT_EQ(AudioRowText(job, t), "Audio: 2: fra, ac3, 6 channels (default)");
    job.AudioTrack = 3;
    EXPECT_EQ(AudioRowText(job, t), "Audio: 3: fra, aac, stereo, Commentary");
    // -1 stands for the whole set of sound tracks, whereas for subtitles it stands for none.
    job.AudioTrack = -1;
    EXPECT_EQ(AudioRowText(job, t), "Audio: all 3 tracks");
    TSourceTracks single = t;
    single.Audio.resize(1);
    EXPECT_EQ(AudioRowText(job, single), "") << "nothing to choose from, nothing to show";

    EXPECT_EQ(SubtitleRowText(job, t), "Subtitles: 2: eng, subrip, Foreign parts (forced) [soft]");
    job.SubtitleTrack = 3;
    // The same job showed [soft] for track 2. Track 3 differs from it in the last flag and is
    // burned in without the job asking for it.
    EXPECT_EQ(SubtitleRowText(job, t), "Subtitles: 3: fra, hdmv_pgs_subtitle [burned in]");
    // A subtitle file takes precedence over the track number, which is still 3 here.
    job.SubtitleFile = "/films/Trip.srt";
    job.SubtitleBurn = true;
    job.SubtitleForcedOnly = true;
    EXPECT_EQ(SubtitleRowText(job, t), "Subtitles: file Trip.srt [burned in, forced only]");
    job.SubtitleTrack = -1;
    job.SubtitleFile.clear();
    EXPECT_EQ(SubtitleRowText(job, t), "");

    TTree row;
    // A track row is known by its text together with an empty SourceFile; the text alone is not
    // enough, since a real file may bear such a name.
    row.FileName = "Audio: 2: fra";
    EXPECT_TRUE(IsTrackRow(row));
    row.SourceFile = "/films/Audio: 2.mp4"; // a member row of that name
    EXPECT_FALSE(IsTrackRow(row));
}

TEST(SourceTracks, CommandLineNames)
{
    const TSourceTracks t = film();
    struct Case {
        QString audio, subtitle;
        bool ok;
        int audioTrack, subtitleTrack;
        QString file, error;
    };
    // Subtitle numbers run on from the tracks into the files: 1 to 3 are tracks, 4 and 5 are
    // files, hence "it has 5" for 6. A chosen file leaves SubtitleTrack at 0. The language list in
    // an error names "fra" once although two tracks have it, and skips the file that has no
    // language.
    const QList<Case> cases{
        {"2", "", true, 2, 0, "", ""},
        {"fra", "", true, 2, 0, "", ""},
        {"ENG", "", true, 1, 0, "", ""},
        {"all", "", true, -1, 0, "", ""},
        {"4", "", false, 0, 0, "", "has no sound track 4 (it has 3)"},
        {"0", "", false, 0, 0, "", "has no sound track 0 (it has 3)"},
        {"deu", "", false, 0, 0, "", "has no sound track in \"deu\" (its languages: eng, fra)"},
        {"", "none", true, 0, -1, "", ""},
        {"", "eng", true, 0, 1, "", ""}, // the full English track before the forced one
        {"", "3", true, 0, 3, "", ""},
        {"", "4", true, 0, 0, "/films/Trip.de.srt", ""}, // the files beside come after the tracks
        {"", "de", true, 0, 0, "/films/Trip.de.srt", ""},
        {"", "6", false, 0, 0, "", "has no subtitle track 6 (it has 5)"},
        {"", "ita", false, 0, 0, "", "has no subtitles in \"ita\" (its languages: eng, fra, de)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.audio + "/" + c.subtitle).toStdString());
        TTree job;
        QString error;
        // An empty audio text sends the case to the subtitle function, so a row tests one of the
        // two and its other text stays empty.
        const bool ok = c.audio.isEmpty() ? ChooseSubtitle(job, t, c.subtitle, &error)
                                          : ChooseAudioTrack(job, t, c.audio, &error);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(error, c.error);
        // After a refusal the job is not looked at, so the track numbers in the failing rows carry
        // no expectation.
        if (ok) {
            EXPECT_EQ(job.AudioTrack, c.audioTrack);
            EXPECT_EQ(job.SubtitleTrack, c.subtitleTrack);
            EXPECT_EQ(job.SubtitleFile, c.file);
        }
    }
}
