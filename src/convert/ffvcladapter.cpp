/*
 * Engine threads reach the adapter through a shared gate: each callback locks it, checks the
 * target and posts a queued call, which the adapter's own thread later runs to deliver events or
 * emit the signal.
 */
#include "convert/ffvcladapter.h"

#include <QMetaObject>

FFVCLAdapter::FFVCLAdapter(engine::TFFmpegVCL *engine, QObject *parent)
    : QObject(parent), m_engine(engine), m_gate(std::make_shared<Gate>())
{
    // The callbacks hold their own reference to the gate, so its mutex stays valid even after the
    // adapter is gone.
    m_gate->target = this;
    m_engine->SetEventWaker([gate = m_gate] {
        // Runs in a conversion thread; only posts a call, never waits.
        std::lock_guard lock(gate->mutex);
        if (gate->target) {
            QMetaObject::invokeMethod(gate->target, &FFVCLAdapter::deliver, Qt::QueuedConnection);
        }
    });
}

FFVCLAdapter::~FFVCLAdapter()
{
    detach();
}

void FFVCLAdapter::detach()
{
    {
        std::lock_guard lock(m_gate->mutex);
        // Clearing under the mutex means a callback has either already posted or will find null;
        // Qt drops calls still queued for a destroyed object.
        m_gate->target = nullptr;
    }
    if (m_engine) {
        m_engine->SetEventWaker(nullptr);
        // Makes a second detach, or a deliver() already queued, do nothing.
        m_engine = nullptr;
    }
}

void FFVCLAdapter::forwardTerminate()
{
    if (!m_engine) {
        return;
    }
    m_engine->OnTerminate = [gate = m_gate](engine::TFFmpegVCL *, const engine::TTerminateInfo &info) {
        // Runs in an engine notice thread: copy into Qt types, then queue.
        const int task = info.TaskIndex;
        const bool finished = info.Finished;
        const bool exception = info.Exception;
        // Copied now because the queued lambda runs after this notice has returned.
        const QString message = QString::fromStdString(info.ExceptionMsg);
        const QString warnings = QString::fromStdString(info.WarningMsg);
        std::lock_guard lock(gate->mutex);
        if (FFVCLAdapter *target = gate->target) {
            QMetaObject::invokeMethod(
                target,
                [target, task, finished, exception, message, warnings] {
                    emit target->terminated(task, finished, exception, message, warnings);
                },
                Qt::QueuedConnection);
        }
    };
}

void FFVCLAdapter::deliver()
{
    if (m_engine) {
        m_engine->DeliverPendingEvents();
    }
}
