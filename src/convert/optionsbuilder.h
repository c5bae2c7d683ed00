// Turns one job into the engine's input and output options, adds it to the
// engine as a task and chooses its output file name. Holds the program's
// knowledge of codec names and container quirks.
#pragma once

#include "engine/interlace.h"
#include "engine/options.h"
#include "jobs/ttree.h"

#include <QString>
#include <QStringList>

namespace engine {
class TFFmpegVCL;
}

namespace convert {

// What the builders read and append to, owned by the main window.
struct TBuildContext {
    jobs::TTree *CurrentJob = nullptr; // the job being built
    bool MergePass = false;            // the merge pass of a run is being built
    QString OutputFolder;              // the output folder box's text
    bool ClipAccuracy = true;          // clip mode "Accuracy" (else "Speed")
    // The "Deinterlace" preference: what becomes of interlaced pictures.
    engine::DeinterlaceMode Deinterlace = engine::DeinterlaceMode::Automatic;
    QString ProgramDir;                // its merge folder: common::UserPath
    QStringList *TaskJobIds = nullptr; // one decimal job Id per engine task, in task order
    QStringList *MergeTemp = nullptr;  // temporary outputs of merge jobs
};

engine::TInputOptions BuildInputOptions(const TBuildContext &context);
// Normalises the encoder names in CurrentJob itself ("Default" -> empty, lower case).
engine::TOutputOptions BuildOutputOptions(const TBuildContext &context);

// NewTask: AddTask with the input's FileName, returning the new task index (-1
// on failure); otherwise AddInputFile on taskIndex (its result ignored) and taskIndex.
int AddJobInput(engine::TFFmpegVCL &engine, int taskIndex, const engine::TInputOptions &options, bool NewTask);
// SetOutputFile; on success records the task's job Id (not in the merge pass) and
// a merge job's temporary output; on failure removes the task again.
bool SetJobOutput(engine::TFFmpegVCL &engine, const TBuildContext &context, int taskIndex,
                  const engine::TOutputOptions &options);

// The output lines of a job's choices of sound and subtitle tracks and of the
// deinterlacing (engine ExtOptions, one "name=value" each).
QStringList TrackOptionLines(const jobs::TTree &job, const TBuildContext &context);

// Containers that keep several sound tracks for the devices: "All tracks" is
// offered for them only.
bool TakesAllAudioTracks(const QString &extension);

// A merge member's temporary output gets one chapter over its whole length,
// named after the member, when its source has none of its own; the join then
// has one chapter per member.
void AddMemberChapter(engine::TOutputOptions &options, const QString &memberFile);

// Picture fitting: the source picture fitted into the profile frame with even
// bars, keeping its proportions.
struct TFitting {
    int FrameWidth = 0;
    int FrameHeight = 0;
    int PadTop = 0;
    int PadBottom = 0;
    int PadLeft = 0;
    int PadRight = 0;
};
// pixelAspect is the width of a source pixel to its height (disc rips flagged
// 16:9 on 720x576 have wide pixels); the picture keeps its shown proportions.
TFitting FitPicture(int sourceWidth, int sourceHeight, int width, int height, double pixelAspect = 1.0);
// The width of a source pixel to its height: the job's display aspect over its
// width / height (1 when either is unknown).
double SourcePixelAspect(const jobs::TTree &job);

// A real as the engine reads it back: shortest form up to 15 significant digits,
// a point as decimal separator whatever the locale.
QString RealToText(double value);

// The base of a job's output file name: its OutputName's file name without
// leading dots (no output is a hidden file), then without its last extension.
QString OutputBaseName(const QString &outputName);

// The first free output name: folder/base_(new)ext, then folder/base_(new_N)ext.
QString FreeOutputName(const QString &folder, const QString &base, const QString &extension);

} // namespace convert
