// The command line: its arguments without a process, then the real program
// run from a private program folder, without a display.
#include "../testsupport.h"
#include "app/commandline.h"
#include "profiles/catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

using app::ParseCommandLine;
using app::TCommandLine;
using Mode = app::TCommandLine::Mode;

// Passes argument lists straight to the parser, with no process started. The rows cover values
// given as a separate argument or after an equals sign, options placed after file names, and the
// double dash that ends the options.
TEST(CommandLineArguments, GnuStyle)
{
    // One row: the arguments and what the parser must return for them. A row with an error text
    // expects Mode::None, and a row without one expects a real mode.
    struct Case {
        QStringList args;
        Mode mode;
        QString profile, output;
        QStringList files;
        QString error;
    };
    const QList<Case> cases{
        {{"--convert", "--profile", "3", "a.avi", "b.mov"}, Mode::Convert, "3", "", {"a.avi", "b.mov"}, ""},
        {{"--profile=iPod H.264 Video (320x240)", "--output=/tmp/x", "a.avi", "--convert"}, Mode::Convert,
         "iPod H.264 Video (320x240)", "/tmp/x", {"a.avi"}, ""},
        {{"--check", "--profile", "2", "--", "--odd name.mp4"}, Mode::Check, "2", "", {"--odd name.mp4"}, ""},
        {{"--list-profiles"}, Mode::ListProfiles, "", "", {}, ""},
        {{"-h"}, Mode::Help, "", "", {}, ""},
        {{"--convert", "--version"}, Mode::None, "", "", {}, "--version cannot be combined with the other mode given"},
        {{"--help", "x"}, Mode::Help, "", "", {"x"}, ""},
        // --help answers whatever else was given.
        {{"--convert", "--profile", "1", "--help", "a"}, Mode::Help, "1", "", {"a"}, ""},
        {{"--convert", "--check", "--frobnicate", "-h"}, Mode::Help, "", "", {}, ""},
        {{"--convert", "--profile", "1", "--output", "", "a"}, Mode::None, "", "", {},
         "option '--output' needs a folder name, not an empty one"},
        {{"--convert", "--profile", "1", "--output=", "a"}, Mode::None, "", "", {},
         "option '--output' needs a folder name, not an empty one"},
        {{"a.avi"}, Mode::None, "", "", {}, "no mode given: --convert, --check or --list-profiles"},
        {{"--convert", "a.avi"}, Mode::None, "", "", {}, "--profile is required with --convert"},
        {{"--convert", "--profile", "1"}, Mode::None, "", "", {}, "missing file operand"},
        {{"--convert", "--profile"}, Mode::None, "", "", {}, "option '--profile' requires an argument"},
        {{"--convert=yes"}, Mode::None, "", "", {}, "option '--convert' doesn't allow an argument"},
        {{"--frobnicate"}, Mode::None, "", "", {}, "unrecognized option '--frobnicate'"},
        {{"-x"}, Mode::None, "", "", {}, "invalid option -- 'x'"},
        {{"--check", "--profile", "1", "--output", "/tmp", "a"}, Mode::None, "", "", {},
         "--output goes with --convert only"},
        {{"--list-profiles", "a"}, Mode::None, "", "", {}, "--list-profiles takes no file"},
    };
    for (const Case &c : cases) {
        // Adds the arguments of the row to a failure message, since the line number is the same
        // for the whole table.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TCommandLine parsed = ParseCommandLine(c.args);
        EXPECT_EQ(parsed.mode, c.mode);
        EXPECT_EQ(parsed.error, c.error);
        // After an error or a help request the remaining fields have no use, so they are not
        // compared. The profile "1" and file "a" in the help rows are therefore not checked.
        if (c.error.isEmpty() && c.mode != Mode::Help) {
            EXPECT_EQ(parsed.profile, c.profile);
            EXPECT_EQ(parsed.output, c.output);
            EXPECT_EQ(parsed.files, c.files);
        }
    }
    // This decides between the window and the command line before any parsing. A single option
    // anywhere is enough, but a name after the double dash is a file even if it starts with a
    // dash, and a lone dash is no option either.
    EXPECT_FALSE(app::WantsCommandLine({}));
    EXPECT_TRUE(app::WantsCommandLine({"--help"}));
    EXPECT_TRUE(app::WantsCommandLine({"a.mp4", "--convert"}));
    // Files and folders alone go to the window's job list.
    EXPECT_FALSE(app::WantsCommandLine({"a.mp4", "Holiday"}));
    EXPECT_FALSE(app::WantsCommandLine({"--", "-odd name.mp4"}));
    EXPECT_FALSE(app::WantsCommandLine({"-"}));
}

// A profile is asked for by its number, counted from 1, or by its name in any case. FindProfile()
// returns the index counted from 0, so "1" gives 0 and " 2 " gives 1 with the blanks ignored; a
// failure gives -1 and a reason in why.
TEST(CommandLineArguments, ProfilesByNumberOrName)
{
    profiles::TCatalogue catalogue;
    // The last two names differ in case alone. "MINE" therefore matches indexes 2 and 3, and the
    // message must offer the numbers 3 and 4 to choose from.
    for (const char *name : {"iPad H.264 Video", "iPod MP3 Audio", "Mine", "mine"}) {
        profiles::TFormat f;
        f.Name = QString::fromLatin1(name);
        catalogue.Formats.append(f);
    }
    QString why;
    EXPECT_EQ(app::FindProfile(catalogue, "1", &why), 0);
    EXPECT_EQ(app::FindProfile(catalogue, " 2 ", &why), 1);
    EXPECT_EQ(app::FindProfile(catalogue, "ipod mp3 audio", &why), 1);
    // Zero is a number but outside the range, so it gets the message about numbers and not the one
    // about unknown names. The upper bound 4 is the size of the catalogue built above.
    EXPECT_EQ(app::FindProfile(catalogue, "0", &why), -1);
    EXPECT_EQ(why, "no profile number 0: the profiles are numbered 1 to 4 (veltrano --list-profiles)");
    EXPECT_EQ(app::FindProfile(catalogue, "Zune", &why), -1);
    EXPECT_EQ(why, "unknown profile \"Zune\" (veltrano --list-profiles lists them)");
    EXPECT_EQ(app::FindProfile(catalogue, "MINE", &why), -1);
    EXPECT_EQ(why, "several profiles are named \"MINE\": give its number (3, 4)");
}

namespace {

// What one run left behind. A status of -1 means no normal exit, such as a crash or a kill after
// the timeout, and cannot be confused with an exit code, which is 0 to 255.
struct Result {
    int status = -1;
    QString out;
    QString err;
};

// Gives each test its own program folder and its own work folder, so a test may rename or add
// program files without putting them back. Tests make input with clip(), start the program with
// run() and look at the result through outputs().
class CommandLineProgram : public ::testing::Test
{
  protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on both folders
    // being there.
    void SetUp() override
    {
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(QDir().mkpath(outDir()));
        ASSERT_TRUE(QDir().mkpath(runtime()));
    }

    QString outDir() const { return work.filePath("out"); }
    // Passed to the program as XDG_RUNTIME_DIR. Tests expect it to be empty after a run, which
    // shows that no lock file was left in it.
    QString runtime() const { return work.filePath("runtime"); }

    // The program without a display: no platform plugin, no X or Wayland.
    // `home`: HOME for the program, with the XDG folders at their defaults under it.
    Result run(const QStringList &args, int timeoutMs = 300000, const QString &home = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tests may themselves run with a display or with a platform plugin chosen in the
        // environment. Inherited, either could hide that the program needs one.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(name);
        }
        // XDG variables taken over from the caller would win over HOME and lead the program to the
        // real user's folders, so they are removed together with the change of HOME.
        if (!home.isEmpty()) {
            env.insert("HOME", home);
            for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
                env.remove(name);
            }
        }
        env.insert("XDG_RUNTIME_DIR", runtime());
        p.setProcessEnvironment(env);
        p.start(program.file("veltrano"), args);
        // After a timeout the process is killed and waited for once more, so that it has ended
        // before its status is read. The kill counts as a crash exit, which turns into status -1,
        // and the output up to then is still returned for the failure message.
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
        }
        Result r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Makes a one second clip with sound in the work folder and returns its full path; extra goes
    // on to makeClip(). The check is an EXPECT because the fatal ASSERT macros can be used only in
    // functions that return void.
    QString clip(const QString &name, const QStringList &extra = {})
    {
        const QString path = work.filePath(name);
        EXPECT_TRUE(testsupport::makeClip(path, 1.0, "320x240", 44100, extra)) << name.toStdString();
        return path;
    }

    // Sorted by name, so a comparison with a list does not depend on the order in which the files
    // were created.
    QStringList outputs() const { return QDir(outDir()).entryList(QDir::Files, QDir::Name); }

    testsupport::ProgramFolder program;
    QTemporaryDir work;
};

const QString IpodH264 = "iPod H.264 Video (320x240)";

} // namespace

// Covers the requests that end without converting: information goes to standard output with status
// 0, and a wrong option goes to standard error with status 2.
TEST_F(CommandLineProgram, HelpVersionAndProfilesNeedNoDisplay)
{
    Result r = run({"--help"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Usage: veltrano")) << r.out.toStdString();
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "veltrano 2.0\n");

    r = run({"--list-profiles"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The text ends in a newline, which would give an empty last element and one line too many for
    // the size comparison below.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    profiles::TCatalogue catalogue;
    // The expected list is read from the same program folder, so a change to the shipped profiles
    // needs no change here. The sizes are asserted first because the loop indexes both lists
    // together.
    ASSERT_TRUE(profiles::LoadCatalogue(program.path(), catalogue));
    ASSERT_EQ(lines.size(), catalogue.Formats.size());
    for (int i = 0; i < lines.size(); ++i) {
        // Number, tab, name. The number is the index plus 1, the same counting that FindProfile()
        // accepts.
        EXPECT_EQ(lines[i], QStringLiteral("%1\t%2").arg(i + 1).arg(catalogue.Formats[i].Name));
    }

    r = run({"--frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "veltrano: unrecognized option '--frobnicate'\nTry 'veltrano --help' for more information.\n");
    // Neither the window's lock nor its settings were touched.
    EXPECT_TRUE(QDir(runtime()).isEmpty());
    EXPECT_FALSE(QFile::exists(program.file("Setup.ini")));
}

// Converts two files with the folder given as an option, then one of them again with the folder
// taken from Setup.ini. The second run depends on the output of the first: it must find the plain
// name in use.
TEST_F(CommandLineProgram, ConvertsTwoFilesAndChecksThem)
{
    const QString a = clip("first clip.avi", {"-c:v", "mpeg4"});
    const QString b = clip("second.mov");
    Result r = run({"--convert", "--profile", IpodH264, "--output", outDir(), a, b});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"first clip_(new).mp4", "second_(new).mp4"}));
    // Standard output carries nothing but the paths of the finished files, in the order of the
    // operands, so a script can read it. Progress and verdicts go to standard error, which is
    // checked next.
    EXPECT_EQ(r.out, QDir(outDir()).filePath("first clip_(new).mp4") + "\n" + QDir(outDir()).filePath("second_(new).mp4") + "\n");
    // Not a terminal: one line per file.
    EXPECT_TRUE(r.err.contains("[1/2] " + a + " -> ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[2/2] " + b + " -> ")) << r.err.toStdString();
    EXPECT_EQ(r.err.count("done, plays on iPod"), 2) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("stands in")) << r.err.toStdString();
    for (const QString &name : outputs()) {
        // The verdict in the program's own messages is not taken on trust here: ffprobe reads the
        // profile and the width from the files themselves.
        EXPECT_EQ(testsupport::ffprobe(QDir(outDir()).filePath(name), "stream=profile", "v:0"), "Constrained Baseline");
        EXPECT_EQ(testsupport::ffprobe(QDir(outDir()).filePath(name), "stream=width", "v:0"), "320");
    }

    // Again, by number, into the configured output folder: the next free names;
    // Setup.ini is read, never written.
    const QString setup = program.file("Setup.ini");
    EXPECT_FALSE(QFile::exists(setup)) << "the command line never writes the window's settings";
    {
        // The block ends the life of the file object, which flushes and closes it, so the program
        // finds the complete text.
        QFile f(setup);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Setup]\nOutputDir=%1\n").arg(outDir()).toUtf8());
    }
    // The bytes before the run, compared with those after it: even a rewrite with the same
    // settings in another order would be noticed.
    const QByteArray before = [&] {
        QFile f(setup);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    profiles::TCatalogue catalogue;
    ASSERT_TRUE(profiles::LoadCatalogue(program.path(), catalogue));
    // Looked up by name so that the test does not depend on the position in the catalogue. If the
    // name is missing the number stays 0, which is no valid profile number, and the run fails.
    int number = 0;
    for (int i = 0; i < catalogue.Formats.size(); ++i) {
        if (catalogue.Formats[i].Name == IpodH264) {
            number = i + 1;
        }
    }
    // No output option this time, so the folder comes from Setup.ini. The first run left "first
    // clip_(new).mp4" there, and the new file becomes "first clip_(new_1).mp4" instead of
    // replacing it.
    r = run({"--convert", QStringLiteral("--profile=%1").arg(number), a});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(outputs().contains("first clip_(new_1).mp4"));
    QFile after(setup);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_TRUE(QDir(runtime()).isEmpty()) << "the window's lock was taken";
}

// Installed by the package manager, the program reads the user's Setup.ini and
// User.ini from the user's folders and converts into the user's videos folder
// by default; the program folder stays as it was.
TEST_F(CommandLineProgram, APackageInstallationUsesTheUsersFolders)
{
    QFile product(program.file("Product.ini"));
    ASSERT_TRUE(product.open(QIODevice::WriteOnly));
    // This one entry makes the installation a packaged one; the tests that leave it out get their
    // settings from the program folder.
    product.write("[Product]\nInstallation=package\n");
    product.close();
    const QString home = work.filePath("home");
    // QFile creates files but no folders, so the path must exist before User.ini can be opened for
    // writing.
    ASSERT_TRUE(QDir().mkpath(home + "/.config/veltrano"));
    // A profile saved by this user: listed after the shipped ones.
    QFile userIni(home + "/.config/veltrano/User.ini");
    ASSERT_TRUE(userIni.open(QIODevice::WriteOnly));
    // A complete saved profile. The name is the part looked for at the end of the test, in the
    // list of profiles.
    userIni.write("[Save_1]\nIndex=0\nName=Mine\ncategoryid=5\nWidth=640\nHeight=480\nVideo_Bitrate=1500000\n"
                  "Frame_Rate=25\nSample_Rate=48000\nAudio_Bitrate=96000\nChannels=2\nInterpolation=2\n"
                  "ResizeStyle=1\nZoom=0\nAudioEncoder=aac\nVideoEncoder=mpeg4\nNorm=0\nFormate=1\n");
    userIni.close();
    // Taken after Product.ini was written, so that the test's own file is in both listings. Names
    // are compared here, not contents.
    const QStringList before = QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const QString a = clip("holiday.mov");
    // The timeout is the default value, written out only to reach the home parameter behind it.
    Result r = run({"--convert", "--profile", IpodH264, a}, 300000, home);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The test made nothing but the configuration path under home, so the run itself had to create
    // Videos/Veltrano.
    EXPECT_EQ(r.out, home + "/Videos/Veltrano/holiday_(new).mp4\n");
    EXPECT_TRUE(QFileInfo::exists(home + "/Videos/Veltrano/holiday_(new).mp4"));
    EXPECT_EQ(QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(QFileInfo::exists(home + "/.config/veltrano/Setup.ini")) << "the command line wrote the settings";

    r = run({"--list-profiles"}, 300000, home);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The user's profile has to be the last line. Its number is left open, as it depends on how
    // many profiles are shipped.
    EXPECT_TRUE(r.out.endsWith("\tMine\n")) << r.out.toStdString();
}

// Runs one bad command after another and checks status, message and output folder. In this table
// status 2 means that the command as a whole cannot be carried out, such as an unknown profile or
// a missing folder, and status 1 that one of its files failed.
TEST_F(CommandLineProgram, RefusesBadCasesAndLeavesNothingBehind)
{
    const QString good = clip("good.avi");
    const QString text = work.filePath("notes.mp4");
    {
        // Plain text under a video name: the refusal must come from the contents, as the extension
        // would pass.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("These are not pictures.\n");
    }
    struct Case {
        QStringList args;
        int status;
        QString message;
        QStringList outputs;
    };
    const QString silent = work.filePath("silent.avi");
    // A sample rate of 0 asks for a clip without sound, which the row with the audio profile
    // needs.
    ASSERT_TRUE(testsupport::makeClip(silent, 1.0, "320x240", 0));
    const QString missingFolder = work.filePath("no such folder");
    const QString locked = work.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // Without the write permission the folder can still be entered and listed, but no file can be
    // created in it.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    const bool lockedIsLocked = !QFileInfo(locked).isWritable(); // not so for a privileged user
    // The row with the text file ahead of the good one shows that a bad file does not end the run:
    // the status is 1, yet the good file after it is converted. The other rows expect an empty
    // folder.
    const QList<Case> cases{
        {{"--convert", "--profile", "Zune Video", "--output", outDir(), good}, 2,
         "veltrano: unknown profile \"Zune Video\" (veltrano --list-profiles lists them)\n", {}},
        {{"--convert", "--profile", IpodH264, "--output", outDir(), work.filePath("gone.avi")}, 1,
         "veltrano: " + work.filePath("gone.avi") + ": No such file\n", {}},
        {{"--convert", "--profile", IpodH264, "--output", outDir(), text}, 1, "veltrano: " + text + ": not a media file",
         {}},
        {{"--convert", "--profile", IpodH264, "--output", missingFolder, good}, 2,
         "veltrano: " + missingFolder + ": output folder does not exist\n", {}},
        {{"--convert", "--profile", IpodH264, "--output", outDir(), text, good}, 1,
         "veltrano: " + text + ": not a media file", {"good_(new).mp4"}},
        {{"--convert", "--profile", IpodH264, "--output", good, good}, 2,
         "veltrano: " + good + ": is a file, not an output folder\n", {}},
        {{"--convert", "--profile", IpodH264, "--output", "", good}, 2,
         "veltrano: option '--output' needs a folder name, not an empty one\n", {}},
        {{"--convert", "--profile", "iPod AAC Audio (.m4a)", "--output", outDir(), silent}, 1,
         "veltrano: " + silent + ": has no sound for the audio profile \"iPod AAC Audio (.m4a)\"\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Clears what the row before has written. A leftover would show up in this row's
        // comparison, and it would also push a new output on to the next free name.
        for (const QString &name : outputs()) {
            QFile::remove(QDir(outDir()).filePath(name));
        }
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        // Compares the start of the text alone, because the rows with an unreadable file give no
        // line end: details may follow the message there, and so may the lines for the good file.
        EXPECT_TRUE(r.err.startsWith(c.message)) << r.err.toStdString();
        EXPECT_EQ(outputs(), c.outputs);
    }
    // Kept out of the table because it holds only if the permissions take effect; where the folder
    // stays writable, the conversion would simply succeed.
    if (lockedIsLocked) {
        const Result r = run({"--convert", "--profile", IpodH264, "--output", locked, good});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "veltrano: " + locked + ": output folder is not writable\n");
        EXPECT_TRUE(QDir(locked).isEmpty());
    }
    // Gives the write permission back, since anything left in the folder could not be deleted
    // without it when the work folder is removed.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A check is answered on standard output: status 0 for a file that plays, 1 with the reasons for
// one that does not. A file that cannot be found also gives 1, but its message goes to standard
// error.
TEST_F(CommandLineProgram, CheckNamesWhatADeviceCannotPlay)
{
    const QString high = work.filePath("high.mp4");
    // Breaks two limits at once, the profile and the level, so the answer has to list both, joined
    // by a semicolon, and not stop at the first.
    ASSERT_TRUE(testsupport::makeClip(high, 1.0, "640x480", 44100,
                                      {"-c:v", "libx264", "-profile:v", "high", "-level", "4.0", "-c:a", "aac"}));
    const QString baseline = work.filePath("baseline.mp4");
    // Stays within the same limits. The pixel format is set because the baseline profile allows
    // 4:2:0 colour and nothing finer.
    ASSERT_TRUE(testsupport::makeClip(baseline, 1.0, "320x240", 44100,
                                      {"-c:v", "libx264", "-profile:v", "baseline", "-level", "3.0", "-pix_fmt",
                                       "yuv420p", "-c:a", "aac", "-b:a", "128k"}));
    Result r = run({"--check", "--profile", IpodH264, high});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, high + ": Device: profile High above Baseline; level 4.0 above 3.0 for iPod\n");
    r = run({"--check", "--profile", IpodH264, baseline});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out, baseline + ": plays on iPod\n");
    r = run({"--check", "--profile", IpodH264, work.filePath("gone.mp4")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veltrano: " + work.filePath("gone.mp4") + ": No such file\n");
}

// Sends a signal in the middle of a conversion and expects the program to tidy up and exit by
// itself. It starts the process directly because run() returns only after the end, while this test
// needs the process number of a live one.
TEST_F(CommandLineProgram, AnInterruptedRunLeavesNoHalfFile)
{
    // Long enough to be still converting when the signal comes, on any machine.
    const QString longer = work.filePath("long.mp4");
    ASSERT_TRUE(testsupport::makeClip(longer, 30.0, "1280x720", 44100, {"-c:v", "libx264", "-preset", "ultrafast"}));
    // Ctrl+C, and the terminal or the ssh session closed.
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.insert("XDG_RUNTIME_DIR", runtime());
        p.setProcessEnvironment(env);
        // The same source twice is enough for two outputs, since the second gets the next free
        // name. The removal must then cover the file in work as well as the one still waiting.
        p.start(program.file("veltrano"), {"--convert", "--profile", "iPad HD H.264 Video (1280x720)", "--output",
                                           outDir(), longer, longer});
        ASSERT_TRUE(p.waitForStarted());
        // Both outputs exist (empty or growing) once the tasks are set up.
        ASSERT_TRUE(testsupport::waitFor([&] { return outputs().size() == 2; }, 60000))
            << outputs().join(' ').toStdString();
        // Lets the conversion get going, so that the signal does not merely hit the setup.
        QThread::msleep(500);
        ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), signal), 0);
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // A process ended by the signal itself would count as a crash exit. A normal exit shows
        // that the program handled it, with the code a shell would report: 130 for SIGINT, which
        // is 2, and 129 for SIGHUP, which is 1.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + signal) << err.toStdString();
        EXPECT_TRUE(err.contains("veltrano: interrupted")) << err.toStdString();
        // The next round relies on this too: it waits for exactly two outputs, and leftovers would
        // end that wait too early or make it fail.
        EXPECT_TRUE(outputs().isEmpty()) << outputs().join(' ').toStdString();
    }
}

// Standard output to a pipe whose reader has gone (| head -1 once it has its
// line): the write fails, the run stops with a message, the finished file
// stays and the unfinished one goes.
TEST_F(CommandLineProgram, AReaderThatGoesAwayStopsTheRunCleanly)
{
    // One second against twenty: the path of the first file is written, and fails, while the
    // second is still being converted.
    const QString first = clip("first.avi");
    const QString second = work.filePath("second.mp4");
    ASSERT_TRUE(testsupport::makeClip(second, 20.0, "640x480", 44100, {"-c:v", "libx264", "-preset", "ultrafast"}));
    // QProcess would read the output itself, so the pipe and the child are made by hand. The
    // reading end is closed before the fork; if either process still held it, the write would not
    // fail.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]); // nobody reads
    const QString errFile = work.filePath("stderr.txt");
    const QByteArray veltrano = QFile::encodeName(program.file("veltrano"));
    QList<QByteArray> args{veltrano, "--convert", "--profile", IpodH264.toUtf8(), "--output",
                           QFile::encodeName(outDir()), QFile::encodeName(first), QFile::encodeName(second)};
    // The pointers lead into the byte arrays of args, which must stay alive and unchanged until
    // the exec. The null pointer at the end is required by execv().
    std::vector<char *> argv;
    for (QByteArray &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Encoded before the fork, so that the child has little left to do between fork and exec.
    const QByteArray errPath = QFile::encodeName(errFile);
    const QByteArray runtimeDir = QFile::encodeName(runtime());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, the pipe becomes standard output and the file standard error. If the exec
    // fails, _exit() ends the copy at once with 127; otherwise it would go on running the tests as
    // a second test process.
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        const int errFd = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(errFd, STDERR_FILENO);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.constData(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    QFile errText(errFile);
    ASSERT_TRUE(errText.open(QIODevice::ReadOnly));
    const QString err = QString::fromUtf8(errText.readAll());
    // SIGPIPE ends a process by default, which would fail here. The program has to survive the
    // failed write in order to report it.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << err.toStdString();
    // The same code as for a signal, 128 + 13 = 141, although the process exits normally.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE) << err.toStdString();
    EXPECT_TRUE(err.contains("veltrano: write error on standard output: Broken pipe; the run stopped\n"))
        << err.toStdString();
    EXPECT_EQ(outputs(), QStringList{"first_(new).mp4"});
}

// Captures what the program draws on a terminal and checks how the percentage moves from the first
// file to the second. The screen text holds standard output and standard error together, as both
// go to the same terminal.
TEST_F(CommandLineProgram, ProgressBarOnATerminal)
{
    // script(1) gives the program a terminal of its own.
    if (QProcess::execute("script", {"--version"}) != 0) {
        GTEST_SKIP() << "no script(1) on this machine";
    }
    // A short file, then one three times as long: the bar counts seconds.
    const QString a = clip("terminal.avi");
    const QString b = work.filePath("longer.avi");
    ASSERT_TRUE(testsupport::makeClip(b, 3.0, "320x240", 44100));
    // script hands the command to a shell, hence the quotes around each argument; they work as
    // long as no path contains an apostrophe.
    const QString command = QStringLiteral("'%1' --convert --profile '%2' --output '%3' '%4' '%5'")
                                .arg(program.file("veltrano"), IpodH264, outDir(), a, b);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.insert("XDG_RUNTIME_DIR", runtime());
    p.setProcessEnvironment(env);
    // The -e option passes on the exit code of the command, without which the check for 0 below
    // would say nothing about the program. The recording itself is thrown away.
    p.start("script", {"-qefc", command, "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString shown = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << shown.toStdString();
    // Matches one drawn bar and captures the percentage and the number of the file; the third
    // group, the name, is not used. The time left may contain question marks.
    const QRegularExpression bar("\\[#*\\.*\\] +([0-9]+) %  [0-9?:]+ left  \\[([12])/2\\] (terminal|longer).avi");
    QList<std::pair<int, int>> bars; // percent, file
    for (auto it = bar.globalMatch(shown); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        bars.append({m.captured(1).toInt(), m.captured(2).toInt()});
    }
    ASSERT_FALSE(bars.isEmpty()) << shown.toStdString();
    // Looks for the first bar drawn for the second file. If there is none the value stays -1 and
    // the lower limit below fails.
    int firstOfSecond = -1;
    for (const auto &[percent, file] : bars) {
        if (file == 2 && firstOfSecond < 0) {
            firstOfSecond = percent;
        }
    }
    // The first second of four is a quarter of the run, not half of it.
    EXPECT_GE(firstOfSecond, 20) << shown.toStdString();
    EXPECT_LT(firstOfSecond, 45) << shown.toStdString();
    EXPECT_EQ(bars.last(), std::make_pair(100, 2)) << shown.toStdString();
    EXPECT_EQ(shown.count("done, plays on iPod"), 2);
    // The engine's notes for developers stay out of it.
    EXPECT_FALSE(shown.contains("stands in")) << shown.toStdString();
}

// The half-cut MP4 whose index promises 6 s: a failure that names the fault,
// and the output stays, since the user may have nothing better.
TEST_F(CommandLineProgram, ASourceCutShortFailsAndKeepsWhatWasRead)
{
    // makeCutShort() gets two paths, one for the whole clip and one for the shortened copy; the
    // conversion is given the copy.
    const QString cut = work.filePath("cut.mp4");
    ASSERT_TRUE(testsupport::makeCutShort(work.filePath("six.mp4"), cut, 6.0, "320x240"));
    const Result r = run({"--convert", "--profile", IpodH264, "--output", outDir(), cut});
    const QString output = QDir(outDir()).filePath("cut_(new).mp4");
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    // The point where reading stops is left open, but the promised length must be 6.0 s. Both
    // paths are escaped, as the dots and brackets in them would otherwise act as pattern
    // characters.
    EXPECT_TRUE(r.err.contains(QRegularExpression(
        "^veltrano: " + QRegularExpression::escape(cut) +
        ": the source ends early at [0-9]\\.[0-9] s of 6\\.0 s \\(damaged file\\); kept what could be read in " +
        QRegularExpression::escape(output) + "\n")))
        << r.err.toStdString();
    // Despite status 1 the path is printed as for a success, because there is a file to be used.
    EXPECT_EQ(r.out, output + "\n");
    EXPECT_EQ(outputs(), QStringList{"cut_(new).mp4"});
    // An empty shell of a file would pass the checks so far; more than a second of content shows
    // that what could be read was really converted.
    EXPECT_GT(testsupport::ffprobe(output, "format=duration").toDouble(), 1.0);
}

// Two busy pictures over 0.067 s average far above any rate limit; the
// device reads them through its buffer.
TEST_F(CommandLineProgram, AClipOfTwoPicturesPlaysOnItsDevice)
{
    const QString two = work.filePath("two.avi");
    // Noise that changes from picture to picture compresses badly, which makes the few pictures as
    // large as possible for their duration.
    ASSERT_TRUE(testsupport::makeClip(two, 0.08, "320x240", 44100, {"-vf", "noise=alls=60:allf=t"}));
    const Result r = run({"--convert", "--profile", "iPod MPEG-4 Video (320x240)", "--output", outDir(), two});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("done, plays on iPod")) << r.err.toStdString();
}

// Without its libraries or its profiles the program cannot do anything asked of it.
TEST_F(CommandLineProgram, MissingProgramFilesAreTheCommandsFault)
{
    const QString good = clip("good.avi");
    // Nothing is renamed back, because the program folder belongs to this test alone. The clip is
    // made first, while everything is still in place.
    ASSERT_TRUE(QDir().rename(program.file("LibAV"), program.file("LibAV.away")));
    Result r = run({"--convert", "--profile", IpodH264, "--output", outDir(), good});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith("veltrano: cannot load the media libraries: ")) << r.err.toStdString();
    r = run({"--check", "--profile", IpodH264, good});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith("veltrano: cannot load the media libraries: ")) << r.err.toStdString();
    // The libraries are still away at this point. The check now complains about the profiles and
    // no longer about the libraries, so the profiles are read first.
    ASSERT_TRUE(QFile::rename(program.file("format.dat"), program.file("format.away")));
    for (const QStringList &args : {QStringList{"--list-profiles"}, QStringList{"--check", "--profile", "1", good}}) {
        r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.startsWith("veltrano: cannot read the profiles: ")) << r.err.toStdString();
    }
    EXPECT_TRUE(outputs().isEmpty());
}

// Tests the options that choose tracks and deinterlacing, in both ways of giving a value. A track
// is kept as text, since "fra" and "2" are both allowed and can be matched only once the file is
// open.
TEST(CommandLineArguments, TrackAndDeinterlaceOptions)
{
    TCommandLine c = ParseCommandLine({"--convert", "--profile", "1", "--audio-track=fra", "--subtitle", "2",
                                       "--burn-subtitle", "--forced-only", "--deinterlace", "off", "a.mkv"});
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.audioTrack, "fra");
    EXPECT_EQ(c.subtitle, "2");
    EXPECT_TRUE(c.burnSubtitle);
    EXPECT_TRUE(c.forcedOnly);
    EXPECT_EQ(c.deinterlace, "off");
    EXPECT_EQ(c.files, QStringList{"a.mkv"});
    // Four refusals: a word outside the allowed set, an empty value, a value for a plain switch,
    // and a convert option used with another mode. The last has valid values and fails for the
    // mode alone.
    const struct {
        QStringList args;
        QString error;
    } refused[] = {
        {{"--convert", "--profile", "1", "--deinterlace", "sometimes", "a.mkv"},
         "invalid argument 'sometimes' for '--deinterlace': auto, on or off"},
        {{"--convert", "--profile", "1", "--audio-track=", "a.mkv"},
         "option '--audio-track' requires a track number or language"},
        {{"--convert", "--profile", "1", "--burn-subtitle=yes", "a.mkv"},
         "option '--burn-subtitle' doesn't allow an argument"},
        {{"--check", "--profile", "1", "--subtitle", "1", "a.mkv"},
         "the track and deinterlace options go with --convert only"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(ParseCommandLine(r.args).error, r.error) << r.args.join(' ').toStdString();
    }
}

// Builds a film whose two sound tracks differ in language and pitch, so that the pitch of the
// output tells which track was taken. After that it asks for tracks the film does not have, which
// must give status 2 and no output.
TEST_F(CommandLineProgram, TheTrackAskedForOrExitTwo)
{
    const QString film = work.filePath("film.mkv");
    // Input 0 is the picture, 1 the 440 Hz tone and 2 the 880 Hz tone. They are mapped in that
    // order, so the first sound track is tagged eng and the second fra.
    ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi",
                                     "-i", "sine=frequency=440:duration=1", "-f", "lavfi", "-i",
                                     "sine=frequency=880:duration=1", "-map", "0", "-map", "1", "-map", "2", "-c:v",
                                     "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata:s:a:0",
                                     "language=eng", "-metadata:s:a:1", "language=fra", film}));
    Result r = run({"--convert", "--profile", IpodH264, "--output", outDir(), "--audio-track", "fra", film});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_EQ(outputs(), QStringList{"film_(new).mp4"});
    // Only the French sound, a 880 Hz tone: as many zero crossings as that in a second.
    QProcess decode;
    // Decodes to bare samples, one channel of 16 bits at 16000 per second, so that the index of a
    // sample gives its time.
    decode.start("ffmpeg", {"-v", "error", "-i", QDir(outDir()).filePath("film_(new).mp4"), "-ac", "1", "-ar", "16000",
                            "-f", "s16le", "-"});
    decode.waitForFinished(60000);
    const QByteArray pcm = decode.readAllStandardOutput();
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    int crossings = 0;
    // Leaves out the first and last tenth of the second, where the encoder's start and end could
    // disturb the tone. From 1600 to 14400 is 12800 samples, or 0.8 s; the size in bytes is halved
    // because a sample takes two.
    for (int i = 1601; i < 14400 && i < pcm.size() / 2; ++i) {
        crossings += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
    }
    // A tone crosses zero twice per cycle, so 880 Hz gives about 1408 crossings, and 1408 / 2 /
    // 0.8 = 880. The other track would give about 704 and so 440, far outside the tolerance; a
    // decode that failed gives 0.
    EXPECT_NEAR(crossings / 2.0 / 0.8, 880, 20);
    // Exactly one sound stream: the French one must replace the default, not be added to it.
    EXPECT_EQ(testsupport::ffprobe(QDir(outDir()).filePath("film_(new).mp4"), "stream=codec_type", "a").count("audio"),
              1);

    // Tracks asked for by a number too high and by a language not present, for sound and for
    // subtitles. The messages name what the film does have, with "none" where there is no subtitle
    // language to list.
    const struct {
        QStringList options;
        QString message;
    } missing[] = {
        {{"--audio-track", "3"}, ": has no sound track 3 (it has 2)\n"},
        {{"--audio-track", "deu"}, ": has no sound track in \"deu\" (its languages: eng, fra)\n"},
        {{"--subtitle", "eng"}, ": has no subtitles in \"eng\" (its languages: none)\n"},
        {{"--subtitle", "2", "--burn-subtitle"}, ": has no subtitle track 2 (it has 0)\n"},
    };
    for (const auto &m : missing) {
        // The first pass removes the file of the successful run above, so that an empty folder
        // afterwards proves that the refused command wrote nothing.
        QFile::remove(QDir(outDir()).filePath("film_(new).mp4"));
        r = run(QStringList{"--convert", "--profile", IpodH264, "--output", outDir()} + m.options + QStringList{film});
        EXPECT_EQ(r.status, 2) << m.options.join(' ').toStdString();
        EXPECT_EQ(r.err, "veltrano: " + film + m.message);
        EXPECT_TRUE(outputs().isEmpty());
    }
}
