#include "convert/mergeitems.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <utility>

namespace convert {

void MergeItems::clear()
{
    Sources.clear();
    SourceSelected.clear();
    SourceCurrent = -1;
    Items.clear();
    ItemSelected = -1;
    ClipLists.clear();
    ClipIdLists.clear();
    Files.clear();
    FileCurrent = -1;
    CurrentMergedItem = -1;
    Buttons = TMergeButtons{};
    Shown.clear();
}

void MergeItems::addSource(const QString &path, const QString &id)
{
    Sources.append({path, id});
    SourceSelected.append(false);
    Shown.append(id);
}

void MergeItems::addItem(const QString &name, const QString &id, const QStringList &paths, const QStringList &ids)
{
    Items.append({name, id});
    ClipLists.append(paths);
    ClipIdLists.append(ids);
    Shown.append(id);
}

int MergeItems::selectedSourceCount() const
{
    int n = 0;
    for (bool s : SourceSelected) {
        n += s ? 1 : 0;
    }
    return n;
}

void MergeItems::setSourceSelection(const QVector<bool> &selected, int current)
{
    SourceSelected = selected;
    SourceSelected.resize(Sources.size());
    SourceCurrent = current >= 0 && current < Sources.size() ? current : -1;
}

void MergeItems::activate()
{
    Buttons.Up = false;
    Buttons.Down = false;
    Buttons.Merge = selectedSourceCount() >= 2;
    Buttons.TakeOut = Files.size() >= 3;
    Buttons.Add = !Files.isEmpty() && !Sources.isEmpty();
    Buttons.Split = ItemSelected >= 0;
}

void MergeItems::sourceEnter()
{
    ItemSelected = -1;
    FileCurrent = -1;
    Buttons.Add = !Files.isEmpty() && !Sources.isEmpty() && SourceCurrent >= 0;
    Buttons.Merge = selectedSourceCount() >= 2;
    Buttons.Up = false;
    Buttons.Down = false;
    Buttons.TakeOut = false;
    Buttons.Split = false;
}

void MergeItems::sourceClick()
{
    const int n = selectedSourceCount();
    Buttons.Merge = n >= 2;
    Buttons.Add = n >= 1 && !Files.isEmpty();
}

void MergeItems::itemEnter()
{
    SourceSelected.fill(false);
    SourceCurrent = -1;
    FileCurrent = -1;
    Buttons.Split = ItemSelected >= 0;
    Buttons.Up = false;
    Buttons.Down = false;
    Buttons.Merge = false;
    Buttons.TakeOut = false;
    Buttons.Add = false;
}

void MergeItems::itemClick()
{
    Buttons.Split = false;
    if (ItemSelected >= 0 && ItemSelected < Items.size()) {
        showItemFiles(ItemSelected);
        Buttons.Split = true;
    }
}

void MergeItems::fileClick()
{
    SourceSelected.fill(false);
    SourceCurrent = -1;
    ItemSelected = -1;
    const bool current = FileCurrent >= 0 && FileCurrent < Files.size();
    Buttons.Up = current && FileCurrent > 0;
    Buttons.Down = current && FileCurrent < Files.size() - 1;
    Buttons.TakeOut = current && Files.size() >= 3;
    Buttons.Merge = false;
    Buttons.Split = false;
    Buttons.Add = false;
}

void MergeItems::showItemFiles(int item)
{
    CurrentMergedItem = item;
    Files.clear();
    const QStringList &paths = ClipLists.at(item);
    const QStringList &ids = ClipIdLists.at(item);
    for (int i = 0; i < paths.size(); ++i) {
        Files.append({paths.at(i), ids.value(i)});
    }
    FileCurrent = -1;
}

void MergeItems::storeItemFiles()
{
    if (CurrentMergedItem < 0 || CurrentMergedItem >= Items.size()) {
        return;
    }
    QStringList paths;
    QStringList ids;
    for (const TMergeEntry &e : std::as_const(Files)) {
        paths.append(e.Text);
        ids.append(e.Id);
    }
    ClipLists[CurrentMergedItem] = paths;
    ClipIdLists[CurrentMergedItem] = ids;
}

void MergeItems::merge(int32_t &nextJobId)
{
    if (selectedSourceCount() < 2) {
        return;
    }
    Files.clear();
    QVector<TMergeEntry> kept;
    for (int i = 0; i < Sources.size(); ++i) {
        if (SourceSelected.value(i)) {
            Files.append(Sources.at(i));
        } else {
            kept.append(Sources.at(i));
        }
    }
    Sources = kept;
    SourceSelected = QVector<bool>(Sources.size(), false);
    SourceCurrent = -1;

    auto taken = [this](const QString &name) {
        for (const TMergeEntry &item : std::as_const(Items)) {
            if (item.Text.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    };
    QString name = QStringLiteral("Merged Item %1").arg(NextItemNumber);
    while (taken(name)) {
        ++NextItemNumber;
        name = QStringLiteral("Merged Item %1").arg(NextItemNumber);
    }
    Items.append({name, QString::number(nextJobId)});
    ++nextJobId;
    ClipLists.append(QStringList());
    ClipIdLists.append(QStringList());
    CurrentMergedItem = Items.size() - 1;
    storeItemFiles();
    ++NextItemNumber;
    // The focus moves to the merged items, then the new one is selected.
    itemEnter();
    Buttons.Split = true;
    ItemSelected = Items.size() - 1;
    FileCurrent = -1;
}

void MergeItems::split()
{
    if (ItemSelected < 0 || ItemSelected >= Items.size()) {
        return;
    }
    const int item = ItemSelected;
    const QStringList &paths = ClipLists.at(item);
    const QStringList &ids = ClipIdLists.at(item);
    for (int i = 0; i < paths.size(); ++i) {
        addSource(paths.at(i), ids.value(i));
    }
    Files.clear();
    FileCurrent = -1;
    ClipLists.removeAt(item);
    ClipIdLists.removeAt(item);
    Items.removeAt(item);
    ItemSelected = -1;
    // The files shown belonged to the item just dissolved; the positions of
    // later items moved down by one.
    if (CurrentMergedItem == item) {
        CurrentMergedItem = -1;
    } else if (CurrentMergedItem > item) {
        --CurrentMergedItem;
    }
    Buttons.Split = false;
}

void MergeItems::add()
{
    if (CurrentMergedItem < 0 || CurrentMergedItem >= Items.size() || Sources.isEmpty()) {
        return;
    }
    QVector<TMergeEntry> kept;
    QVector<bool> keptSelected;
    int current = -1;
    for (int i = 0; i < Sources.size(); ++i) {
        if (SourceSelected.value(i)) {
            Files.append(Sources.at(i));
        } else {
            if (i == SourceCurrent) {
                current = kept.size();
            }
            kept.append(Sources.at(i));
            keptSelected.append(false);
        }
    }
    Sources = kept;
    SourceSelected = keptSelected;
    storeItemFiles();
    if (Sources.isEmpty()) {
        SourceCurrent = -1;
        Buttons.Add = false;
        return;
    }
    SourceCurrent = current >= 0 ? current : Sources.size() - 1;
    SourceSelected[SourceCurrent] = true;
}

void MergeItems::takeOut()
{
    // A merged item keeps at least two files; only Split dissolves it.
    if (CurrentMergedItem < 0 || CurrentMergedItem >= Items.size() || FileCurrent < 0 || FileCurrent >= Files.size() ||
        Files.size() < 3) {
        return;
    }
    addSource(Files.at(FileCurrent).Text, Files.at(FileCurrent).Id);
    Files.removeAt(FileCurrent);
    storeItemFiles();
    FileCurrent = Files.size() - 1;
    SourceSelected.fill(false);
    SourceCurrent = -1;
    Buttons.TakeOut = Files.size() >= 3;
    Buttons.Up = FileCurrent > 0;
    Buttons.Down = false;
}

void MergeItems::moveUp()
{
    if (FileCurrent <= 0 || FileCurrent >= Files.size()) {
        return;
    }
    std::swap(Files[FileCurrent], Files[FileCurrent - 1]);
    --FileCurrent;
    storeItemFiles();
    Buttons.Up = FileCurrent > 0;
    Buttons.Down = true;
}

void MergeItems::moveDown()
{
    if (FileCurrent < 0 || FileCurrent >= Files.size() - 1) {
        return;
    }
    std::swap(Files[FileCurrent], Files[FileCurrent + 1]);
    ++FileCurrent;
    storeItemFiles();
    Buttons.Down = FileCurrent < Files.size() - 1;
    Buttons.Up = true;
}

bool MergeItems::rename(int item, const QString &name)
{
    if (item < 0 || item >= Items.size() || !MergeItemNameAllowed(name)) {
        return false;
    }
    Items[item].Text = name;
    return true;
}

bool MergeItemNameAllowed(const QString &name)
{
    if (name.trimmed().isEmpty() || name.size() > MaxMergeItemNameLength) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

QString MergeFileNamePart(const QString &name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

QString MergeDurationText(int64_t durationUs)
{
    const int64_t d = durationUs > 0 ? durationUs : 0;
    const int64_t s = d / 1000000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void SumMergeMembers(jobs::TTree &mergeJob, const QVector<jobs::TTree> &members)
{
    int64_t total = 0;
    bool video = false;
    for (const jobs::TTree &m : members) {
        total += m.Duration > 0 ? m.Duration : 0;
        video = video || m.HasVideo;
    }
    mergeJob.Duration = total;
    mergeJob.DurationText = MergeDurationText(total);
    mergeJob.HasVideo = video;
    if (!members.isEmpty()) {
        mergeJob.SourceWidth = members.first().SourceWidth;
        mergeJob.SourceHeight = members.first().SourceHeight;
    }
}

void FixMergeMemberOutput(engine::TOutputOptions &options)
{
    if (!options.AudioDisable) {
        if (options.AudioSampleRate <= 0) {
            options.AudioSampleRate = 44100;
        }
        if (options.AudioChannels <= 0) {
            options.AudioChannels = 2;
        }
    }
    if (!options.VideoDisable && options.FrameRate.empty()) {
        options.FrameRate = "25";
    }
    if (!options.VideoDisable) {
        // Left to the source, the encoder would take a picture format close to
        // each member's own (4:4:4 for an RGB picture, 10 bits for HDR), and the
        // joined stream could not be decoded past the first seam. Every encoder
        // the profiles name takes 4:2:0.
        if (!options.ExtOptions.empty() && options.ExtOptions.back() != '\n') {
            options.ExtOptions += "\r\n";
        }
        options.ExtOptions += "pix_fmt=yuv420p\r\n";
    }
}

bool WriteSilenceWav(const QString &path, int64_t durationUs)
{
    constexpr quint32 rate = 44100;
    if (durationUs <= 0) {
        return false;
    }
    const quint32 samples = static_cast<quint32>(durationUs * rate / 1000000);
    const quint32 dataBytes = samples * 2;
    QByteArray header;
    auto u32 = [&header](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            header.append(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    };
    auto u16 = [&header](quint16 v) {
        header.append(static_cast<char>(v & 0xff));
        header.append(static_cast<char>(v >> 8));
    };
    header.append("RIFF");
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    header.append("data");
    u32(dataBytes);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size()) {
        return false;
    }
    const QByteArray zeros(64 * 1024, '\0');
    for (quint32 left = dataBytes; left > 0;) {
        const quint32 n = std::min<quint32>(left, zeros.size());
        if (file.write(zeros.constData(), n) != static_cast<qint64>(n)) {
            file.cancelWriting();
            return false;
        }
        left -= n;
    }
    return file.commit();
}

bool WriteBlackPicture(const QString &path)
{
    constexpr int side = 16;
    QByteArray picture = QByteArrayLiteral("P6\n16 16\n255\n");
    picture.append(QByteArray(side * side * 3, '\0'));
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size() && file.commit();
}

QString BlackPicturesInputOptions(int64_t durationUs, const QString &frameRate)
{
    const QString rate = frameRate.isEmpty() ? QStringLiteral("25") : frameRate;
    return QStringLiteral("f=image2\r\nloop=1\r\nframerate=%1\r\nt=%2")
        .arg(rate, QString::number(double(durationUs) / 1e6, 'f', 6));
}

} // namespace convert
