// libFuzzer target for the readers of text that comes from outside: the
// update description (with each address and folder line it lists), its
// release block, Uninstall.txt (read where it stands now), a desktop entry's
// Exec value and an interrupted update's journal. The first byte chooses the
// reader. Built and run by tools/fuzz.sh.
#include "common/releasemanifest.h"
#include "common/updatejournal.h"
#include "settings/updatelogic.h"
#include "uninstalllist.h"

#include <QDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace up = settings::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const int reader = data[0] % 5;
    if (reader == 4) {
        // A journal that reads names release places and their own backups only.
        if (const auto journal = common::update::ParseJournal(bytes)) {
            for (qsizetype i = 0; i < journal->files.size(); ++i) {
                const auto &file = journal->files.at(i);
                if (!common::release::IsReleasePath(file.path) ||
                    (file.replaces && file.backup != QStringLiteral("Update/.backup/%1").arg(i))) {
                    std::abort();
                }
            }
        }
        return 0;
    }
    if (reader == 2) {
        // Any release block that reads has only files in allowed places.
        if (const auto release = common::release::ParseRelease(bytes)) {
            for (const auto &file : release->files) {
                if (!common::release::IsReleasePath(file.path) || file.sha256.size() != 32) {
                    std::abort();
                }
            }
        }
        return 0;
    }
    if (reader == 3) {
        if (const auto args = uninstall::ParseExec(QString::fromUtf8(bytes))) {
            for (const QString &arg : *args) {
                if (arg.size() == 2 && arg.at(0) == QLatin1Char('%') && arg.at(1) != QLatin1Char('%')) {
                    std::abort(); // field codes never reach the arguments
                }
            }
        }
        return 0;
    }
    if (reader == 0) {
        try {
            const auto d = up::ParseDescription(QString::fromUtf8(bytes));
            if (d.urls.size() != d.folders.size()) {
                std::abort();
            }
            for (qsizetype i = 0; i < d.urls.size(); ++i) {
                if (const auto target = up::TargetRelativePath(d.urls.at(i), d.folders.at(i))) {
                    if (target->startsWith(QLatin1Char('/')) ||
                        target->split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
                        std::abort();
                    }
                }
            }
        } catch (const up::EDescriptionError &) {
        }
    } else {
        // A folder that does not exist: the path rules only look, never touch.
        const QString folder = QStringLiteral("/nonexistent-veltrano-fuzz/prog");
        if (const auto lines = uninstall::ParseList(bytes)) {
            const auto writtenIn = uninstall::WrittenFolder(*lines);
            for (const QString &line : *lines) {
                const auto entry = uninstall::EntryAt(line, writtenIn, folder);
                if (uninstall::IsInsideFolder(folder, entry.path, true)) {
                    const QString clean = QDir::cleanPath(entry.path);
                    if (clean != folder && !clean.startsWith(folder + QLatin1Char('/'))) {
                        std::abort();
                    }
                }
            }
        }
    }
    return 0;
}
