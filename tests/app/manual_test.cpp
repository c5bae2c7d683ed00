// What follows the command line: the options read back from --help, the manual
// page that must document exactly those options, and the bash completion the
// build makes from them, sourced in bash as the shell sources it.
#include "../testsupport.h"
#include "app/commandline.h"
#include "app/helpoptions.h"
#include "profiles/catalogue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString ManualPath = QStringLiteral(VELTRANO_SOURCE_DIR "/assets/veltrano.1");

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The arguments of a macro line, split as roff splits them (blanks, or a
// double-quoted argument).
QStringList macroArguments(const QString &text)
{
    QStringList arguments;
    static const QRegularExpression argument(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
    for (auto it = argument.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        arguments.append(m.captured(1).isNull() ? m.captured(2) : m.captured(1));
    }
    return arguments;
}

// A tag line of the manual as it reads on the page: ".BR \-\-profile =\fIPROFILE\fR"
// is "--profile=PROFILE".
QString plainTag(const QString &line)
{
    QString text = line;
    if (line.startsWith(QLatin1Char('.'))) {
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const QString macro = line.mid(1, blank < 0 ? -1 : blank - 1);
        const QStringList arguments = macroArguments(blank < 0 ? QString() : line.mid(blank + 1));
        // .BR, .IR, .RB ... alternate fonts without a blank; .B and .I join with blanks.
        text = arguments.join(macro.size() == 2 ? QString() : QStringLiteral(" "));
    }
    static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]"));
    text.remove(font);
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    return text.trimmed();
}

// The tags of the .TP paragraphs of the manual's OPTIONS section.
QStringList manualOptionTags(const QString &manual)
{
    QStringList tags;
    bool inOptions = false;
    const QStringList lines = manual.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String(".SH"))) {
            inOptions = lines[i].trimmed() == QLatin1String(".SH OPTIONS");
        } else if (inOptions && lines[i].trimmed() == QLatin1String(".TP") && i + 1 < lines.size()) {
            tags.append(plainTag(lines[i + 1]));
        }
    }
    return tags;
}

// The roff for a tag as --help writes it, for the message that says what to add.
QString roffTag(const QString &tag)
{
    QStringList bold;  // names, in bold
    QStringList roman; // what follows each name, in roman
    for (const QString &part : tag.split(QStringLiteral(", "))) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        QString name = part.left(equals);
        bold.append(name.replace(QLatin1Char('-'), QStringLiteral("\\-")));
        roman.append(equals > 0 ? QStringLiteral("=\\fI%1\\fR").arg(part.mid(equals + 1)) : QString());
    }
    QStringList arguments;
    for (int i = 0; i < bold.size(); ++i) {
        arguments.append(bold[i]);
        QString after = roman[i] + (i + 1 < bold.size() ? QStringLiteral(", ") : QString());
        if (!after.isEmpty()) {
            arguments.append(after.contains(QLatin1Char(' ')) ? QLatin1Char('"') + after + QLatin1Char('"') : after);
        }
    }
    return (arguments.size() == 1 ? QStringLiteral(".B ") : QStringLiteral(".BR ")) + arguments.join(QLatin1Char(' '));
}

} // namespace

TEST(HelpOptions, ReadBackFromTheHelpText)
{
    const QString usage = QStringLiteral("Usage: x [OPTION]... FILE...\n"
                                         "  or:  x --list\n"
                                         "\n"
                                         "  --list                 list them\n"
                                         "  --profile=PROFILE      a profile's number\n"
                                         "                           or its name\n"
                                         "  -h, --help             display this help and exit\n"
                                         "\n"
                                         "  --not-an-option-after-a-blank-line is still one\n"
                                         "Exit status: 0 when --list worked\n");
    const QList<app::THelpOption> options = app::HelpOptions(usage);
    ASSERT_EQ(options.size(), 4);
    EXPECT_EQ(options[0].tag, "--list");
    EXPECT_EQ(options[0].names, QStringList{"--list"});
    EXPECT_EQ(options[0].value, "");
    EXPECT_EQ(options[0].text, "list them");
    EXPECT_EQ(options[1].tag, "--profile=PROFILE");
    EXPECT_EQ(options[1].names, QStringList{"--profile"});
    EXPECT_EQ(options[1].value, "PROFILE");
    EXPECT_EQ(options[1].text, "a profile's number or its name");
    EXPECT_EQ(options[2].tag, "-h, --help");
    EXPECT_EQ(options[2].names, (QStringList{"-h", "--help"}));
    EXPECT_EQ(options[3].tag, "--not-an-option-after-a-blank-line is still one");

    // The program's own help names every mode and option it parses.
    QStringList names;
    for (const app::THelpOption &option : app::HelpOptions(app::UsageText())) {
        names += option.names;
    }
    for (const char *name : {"--list-profiles", "--convert", "--check", "--profile", "--output", "-h", "--help", "-V",
                             "--version"}) {
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    }
}

// Whoever adds, renames or drops an option in --help (app::UsageText in
// src/app/commandline.cpp) does the same under OPTIONS in assets/veltrano.1;
// the message below says what to write.
TEST(CommandLineManual, DocumentsExactlyTheOptionsOfHelp)
{
    const QString manual = readText(ManualPath);
    ASSERT_FALSE(manual.isEmpty()) << ManualPath.toStdString();
    const QStringList documented = manualOptionTags(manual);
    QStringList inHelp;
    for (const app::THelpOption &option : app::HelpOptions(app::UsageText())) {
        inHelp.append(option.tag);
        EXPECT_TRUE(documented.contains(option.tag))
            << "`veltrano --help` lists " << option.tag.toStdString() << " but " << ManualPath.toStdString()
            << " does not document it. Add under .SH OPTIONS:\n.TP\n"
            << roffTag(option.tag).toStdString() << "\n" << option.text.toStdString() << "\n";
    }
    for (const QString &tag : documented) {
        EXPECT_TRUE(inHelp.contains(tag))
            << ManualPath.toStdString() << " documents " << tag.toStdString()
            << " under OPTIONS, but `veltrano --help` (app::UsageText) does not list it with that spelling: "
               "write the tag as --help does (option and value name), or remove the entry.";
    }
    EXPECT_EQ(documented.size(), QSet<QString>(documented.begin(), documented.end()).size())
        << "an option is documented twice";
    // The tags as they read, so a wrong reading of the page shows at once.
    EXPECT_TRUE(documented.contains("--profile=PROFILE")) << documented.join(" | ").toStdString();
    EXPECT_TRUE(documented.contains("-h, --help")) << documented.join(" | ").toStdString();
    EXPECT_EQ(roffTag("--audio-track=N"), ".BR \\-\\-audio\\-track =\\fIN\\fR");
    EXPECT_EQ(roffTag("-h, --help"), ".BR \\-h \", \" \\-\\-help");
    EXPECT_EQ(roffTag("--convert"), ".B \\-\\-convert");
}

TEST(CommandLineManual, RendersWithoutWarnings)
{
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty()) {
        GTEST_SKIP() << "groff is not installed: the page was not rendered";
    }
    QProcess render;
    render.start(groff, {"-ww", "-man", "-Tutf8", "-z", ManualPath});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(render.readAllStandardError()), QString());
}

namespace {

class BashCompletion : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(QFile::exists(QStringLiteral(VELTRANO_BASH_COMPLETION))) << "build the target completion";
    }

    // The candidates bash's completion offers for the words typed so far (the
    // last one being completed), sorted.
    QStringList candidates(const QStringList &typed)
    {
        QProcess bash;
        bash.setWorkingDirectory(work.path());
        const QString script = QStringLiteral(
            "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _veltrano 2>/dev/null; "
            "printf '%s\\n' \"${COMPREPLY[@]}\"");
        bash.start(QStringLiteral("bash"), QStringList{"-c", script, "bash", QStringLiteral(VELTRANO_BASH_COMPLETION),
                                                       program.file("veltrano")} + typed);
        EXPECT_TRUE(bash.waitForFinished(60000));
        QStringList lines = QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }

    testsupport::ProgramFolder program;
    QTemporaryDir work;
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST_F(BashCompletion, OptionsProfilesAndMediaFiles)
{
    profiles::TCatalogue catalogue;
    ASSERT_TRUE(profiles::LoadCatalogue(program.path(), catalogue));
    QStringList everyProfile;
    QStringList ipodH;
    for (int i = 0; i < catalogue.Formats.size(); ++i) {
        const QString &name = catalogue.Formats[i].Name;
        everyProfile << QString::number(i + 1) << name;
        if (name.startsWith("iPod H")) {
            ipodH << name;
        }
    }
    ASSERT_EQ(ipodH.size(), 2);
    QStringList options;
    for (const app::THelpOption &option : app::HelpOptions(app::UsageText())) {
        options += option.names;
    }
    QStringList fromOne{"1"};
    for (int n = 10; n <= 19 && n <= catalogue.Formats.size(); ++n) {
        fromOne << QString::number(n);
    }

    QDir dir(work.path());
    for (const char *name : {"clip.mp4", "Camera.MOV", "notes.txt", "show.dvr-ms", "noextension"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(dir.mkdir("folder"));

    const struct {
        QStringList typed;
        QStringList expected;
    } cases[] = {
        {{"--pro"}, {"--profile"}},
        {{"-"}, sorted(options)},
        {{"--convert", "--profile", ""}, sorted(everyProfile)},
        {{"--profile", "ipod h"}, sorted(ipodH)}, // letter case aside, as the program compares names
        {{"--profile", "'iPod H"}, sorted(ipodH)},
        {{"--profile", "iPod\\ H"}, sorted(ipodH)},
        {{"--profile", "=", "1"}, sorted(fromOne)}, // --profile=1
        {{"--convert", "--profile", "1", ""}, sorted({"Camera.MOV", "clip.mp4", "folder", "show.dvr-ms"})},
        {{"--check", "--profile=2", "cl"}, {"clip.mp4"}},
        {{"--output", ""}, {"folder"}},
        {{"--convert", "--", "--pro"}, {}}, // after "--", files only
        {{""}, sorted({"Camera.MOV", "clip.mp4", "folder", "show.dvr-ms"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(("veltrano " + c.typed.join(' ') + "<Tab>").toStdString());
        EXPECT_EQ(candidates(c.typed).join(" | ").toStdString(), c.expected.join(" | ").toStdString());
    }
}
