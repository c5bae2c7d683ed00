// The frame effects during a conversion run: the settings of every job with
// effects are copied when the run starts, and the engine's per-frame hook
// applies them to the frames of that job's tasks.
#include "app/tform1.h"
#include "convert/effects.h"
#include "engine/ffmpegvcl.h"
#include "engine/probe.h"
#include "jobs/jobmodel.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// What the hook works with. The settings are copies taken on the user-interface
// thread when a run starts; the conversion thread reads only these, never the
// job records, which the user-interface thread owns.
struct TForm1::EffectRunState {
    std::mutex mutex;
    std::vector<convert::TEffectSettings> jobs; // guarded by mutex; list order
    std::atomic<bool> active{false};            // a run's snapshot is in place
    // Used by the hook only, one call at a time (the engine serialises hooks).
    convert::EffectChain chain;
};

void TForm1::setupEffects()
{
    m_effectRun = std::make_shared<EffectRunState>();
    if (!FFVCL) {
        return;
    }
    FFVCL->OnCustomHook = [this](engine::TFFmpegVCL *sender, engine::PHookInfo info) { FFVCLCustomHook(sender, info); };
}

void TForm1::snapshotEffectJobs()
{
    std::vector<convert::TEffectSettings> settings;
    // Depth first in list order, the order in which the hook looks a job up.
    QModelIndexList pending;
    for (int i = Tree1Model->rowCount() - 1; i >= 0; --i) {
        pending.append(Tree1Model->index(i, 0));
    }
    while (!pending.isEmpty()) {
        const QModelIndex row = pending.takeLast();
        if (const jobs::TTree *record = Tree1Model->record(row)) {
            // A disabled job stays in the list so that it still hides a later row of the same Id.
            convert::TEffectSettings s = convert::TEffectSettings::of(*record);
            if (!record->EffectEnabled) {
                s.Values = {};
                s.WholeFrame = false;
                s.Right = s.Left;
            }
            settings.push_back(s);
        }
        for (int i = Tree1Model->rowCount(row) - 1; i >= 0; --i) {
            pending.append(Tree1Model->index(i, 0, row));
        }
    }
    std::lock_guard lock(m_effectRun->mutex);
    m_effectRun->jobs = std::move(settings);
    m_effectRun->active = true;
}

void TForm1::FFVCLCustomHook(engine::TFFmpegVCL *Sender, engine::PHookInfo Info)
{
    // Runs in the conversion thread, one call at a time.
    // The run's own flag stands for the component's Tag here: Tag is a plain
    // value of the user-interface thread.
    if (!Info || !Info->Bitmap || !m_effectRun || !m_effectRun->active) {
        return;
    }
    engine::TOutputOptions options;
    if (!Sender->GetOutputOptions(Info->TaskIndex, 0, options)) {
        return;
    }
    std::optional<convert::TEffectSettings> found;
    {
        std::lock_guard lock(m_effectRun->mutex);
        for (const convert::TEffectSettings &s : m_effectRun->jobs) {
            if (s.Id == options.UserTag1) {
                found = s;
                break;
            }
        }
    }
    if (!found || (found->Right == found->Left && !found->WholeFrame)) {
        return;
    }
    convert::TEffectSettings settings = *found;
    // The main probe holds the old-film clip for the whole run; nothing else
    // touches it while the modal progress dialog keeps the window disabled.
    convert::ProbeFilmClip film(Probe.get());
    // ScratchLines is shared with the effect editor, which cannot be open during a run.
    convert::ApplyEffects(*Info->Bitmap, settings, m_effectRun->chain, convert::ScratchLines(), &film);

    if (settings.WholeFrame && (settings.Left != found->Left || settings.Top != found->Top ||
                                settings.Right != found->Right || settings.Bottom != found->Bottom)) {
        {
            std::lock_guard lock(m_effectRun->mutex);
            for (convert::TEffectSettings &s : m_effectRun->jobs) {
                if (s.Id == settings.Id) {
                    s = settings;
                    break;
                }
            }
        }
        // The widened region belongs to the job record: the user-interface thread stores it.
        QPointer<TForm1> self(this);
        const int id = settings.Id;
        const int right = settings.Right;
        const int bottom = settings.Bottom;
        QMetaObject::invokeMethod(
            this,
            [self, id, right, bottom] {
                if (!self) {
                    return;
                }
                const QModelIndex row = self->FindJobRow(QString::number(id));
                if (jobs::TTree *job = self->Tree1Model->record(row)) {
                    job->EffectLeft = 0;
                    job->EffectTop = 0;
                    job->EffectRight = right;
                    job->EffectBottom = bottom;
                }
            },
            Qt::QueuedConnection);
    }
}
