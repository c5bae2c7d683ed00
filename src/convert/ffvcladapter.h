// Brings the conversion engine's events to the Qt user-interface thread.
//
// The engine queues progress and preview events and waits until they have run;
// this adapter asks the event loop of its own thread to run them (a queued call
// to itself per wake-up), so OnProgress and OnPreviewBitmap handlers set on the
// engine run in the user-interface thread. Terminate notices arrive on engine
// threads of their own; forwardTerminate() turns them into the `terminated`
// signal, emitted in the user-interface thread in the order they arrived.
#pragma once

#include "engine/ffmpegvcl.h"

#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

class FFVCLAdapter final : public QObject
{
    Q_OBJECT

  public:
    // Attaches to `engine` (not owned; it must outlive the adapter or be
    // detached first).
    explicit FFVCLAdapter(engine::TFFmpegVCL *engine, QObject *parent = nullptr);
    ~FFVCLAdapter() override;

    engine::TFFmpegVCL *engine() const { return m_engine; }
    // Stops the engine from waking this adapter (its events then run in the
    // conversion threads).
    void detach();
    // Installs the engine's OnTerminate so that every notice is re-emitted as
    // `terminated` in this adapter's thread.
    void forwardTerminate();

  signals:
    // warnings: what the output went without, one remark a line.
    void terminated(int taskIndex, bool finished, bool exception, const QString &message, const QString &warnings);

  private:
    // Lets engine threads post to the adapter only while it exists.
    struct Gate {
        std::mutex mutex;
        FFVCLAdapter *target = nullptr; // guarded by mutex
    };

    void deliver();

    engine::TFFmpegVCL *m_engine;
    std::shared_ptr<Gate> m_gate;
};
