// Files and folders from outside the list: where the add dialogs start, and
// files and folders dropped from the file manager onto the list or the
// empty-list panel, added by the same steps as Add Files and Add Folder.
#include "app/tform1.h"
#include "convert/tform_convert.h"
#include "engine/ffmpegvcl.h"
#include "settings/setupini.h"
#include "settings/tinifile.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <utility>
#include <QtDebug>

namespace {

struct DroppedPaths {
    QStringList files;
    QStringList folders;
    bool isEmpty() const { return files.isEmpty() && folders.isEmpty(); }
};

DroppedPaths droppedPaths(const QMimeData *data)
{
    DroppedPaths paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        if (info.isDir()) {
            paths.folders.append(info.absoluteFilePath());
        } else if (info.isFile()) {
            paths.files.append(info.absoluteFilePath());
        }
    }
    return paths;
}

// Watches the list's viewport and the empty-list panel for drags.
class JobListDrop final : public QObject
{
  public:
    explicit JobListDrop(TForm1 *form) : QObject(form), m_form(form) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto *drag = static_cast<QDragEnterEvent *>(event);
            if (m_form->isAdding() || droppedPaths(drag->mimeData()).isEmpty()) {
                drag->ignore();
                return true;
            }
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            showHighlight(true);
            return true;
        }
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::DragLeave:
            showHighlight(false);
            event->accept();
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            showHighlight(false);
            const DroppedPaths paths = droppedPaths(drop->mimeData());
            if (paths.isEmpty() || m_form->isAdding()) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // Added once the drop has returned: the file manager waits for
            // the answer, and probing many files takes a while.
            QTimer::singleShot(0, m_form, [form = m_form, paths] {
                form->AddFiles(paths.files);
                for (const QString &folder : paths.folders) {
                    form->AddFolder(folder);
                }
            });
            return true;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void showHighlight(bool on)
    {
        QFrame *highlight = m_form->DropHighlight;
        if (!highlight) {
            return;
        }
        if (on) {
            highlight->setGeometry(m_form->Tree1->geometry());
            highlight->raise();
        }
        highlight->setVisible(on);
    }

    TForm1 *m_form;
};

} // namespace

void TForm1::setupJobListDrop()
{
    DropHighlight = new QFrame(Tree1->parentWidget());
    DropHighlight->setObjectName(QStringLiteral("DropHighlight"));
    // Drawn over the list and the empty-list panel; the drag itself goes
    // through to them.
    DropHighlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    DropHighlight->setStyleSheet(QStringLiteral("QFrame#DropHighlight { border: 2px dashed #3d8ee6; border-radius: "
                                                "3px; background: rgba(61, 142, 230, 40); }"));
    DropHighlight->hide();

    auto *drop = new JobListDrop(this);
    for (QWidget *target : {static_cast<QWidget *>(Tree1->viewport()), static_cast<QWidget *>(MAIN_LOGO)}) {
        target->setAcceptDrops(true);
        target->installEventFilter(drop);
    }
}

void TForm1::OpenPaths(const QStringList &files, const QStringList &folders)
{
    m_pendingFiles += files;
    m_pendingFolders += folders;
    if (!m_pendingTimer) {
        m_pendingTimer = new QTimer(this);
        m_pendingTimer->setObjectName(QStringLiteral("pendingPathsTimer"));
        m_pendingTimer->setSingleShot(true);
        connect(m_pendingTimer, &QTimer::timeout, this, &TForm1::addPendingPaths);
    }
    m_pendingTimer->start(0);
}

void TForm1::addPendingPaths()
{
    if (m_ending || m_closed) {
        return;
    }
    // Not yet: the splash still shows, files are being added, a run goes on,
    // or a dialog is open (the Merge dialog's OK and the editors' rebuild rows
    // from what they were shown; the list does not change under any of them).
    const bool running = (Form_Convert && Form_Convert->isVisible()) || (FFVCL && FFVCL->Tag == 1);
    if (!isVisible() || m_adding || running || QApplication::activeModalWidget()) {
        m_pendingTimer->start(250);
        return;
    }
    const QStringList files = std::exchange(m_pendingFiles, {});
    const QStringList folders = std::exchange(m_pendingFolders, {});
    AddFiles(files);
    for (const QString &folder : folders) {
        AddFolder(folder);
    }
}

QString TForm1::AddStartFolder() const
{
    const QString last = settings::SetupIni(m_programDir).addFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir()) {
        return last;
    }
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir()) {
        return videos;
    }
    return QDir::homePath();
}

void TForm1::RememberAddFolder(const QString &folder)
{
    try {
        settings::SetupIni(m_programDir).setAddFolder(folder);
    } catch (const settings::EIniFileException &e) {
        // Only where the next dialog starts is lost; the adding goes on.
        qWarning().noquote() << e.message();
    }
}
