/*
 * Holds the subtitles of the open movie as list rows kept in start-time order, with a parallel
 * list of annotation colours that each insert, removal and reset changes in step. Items come from
 * an SRT file either at once through load, or from a worker: startLoading clears the rows and
 * hands out a token, and takeLoaded accepts only the list carrying the newest token while loading
 * is still on, merging in items added meanwhile. Every item carries the movie's duration, which
 * setMovieDuration and takeLoaded keep current. The binary searches of addItem and rowOf depend on
 * the start order.
 */
#include "models/SubtitlesViewModel.h"

#include "subtitles/SubtitleSRT.h"

#include <algorithm>

namespace {

// Stable, so items of equal start keep the order the reader gave them.
void sortByStart(QList<SubtitleItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const SubtitleItem& a, const SubtitleItem& b) { return a.stime < b.stime; });
}

// The annotations of items read by readItems, whose colours are their annotations.
QList<ItemColor> colorsOf(const QList<SubtitleItem>& items) {
    QList<ItemColor> colors;
    colors.reserve(items.size());
    for (const SubtitleItem& item : items)
        colors.append(item.color);
    return colors;
}

// The colour of an item added by hand: white when its text has no annotation, whereas readItems
// keeps the item's own colour in that case.
ItemColor annotationOf(const SubtitleItem& item) {
    return SubtitleSRT::shared().annotationColor(item.text).value_or(ItemColor::white);
}

}  // namespace

SubtitlesViewModel& SubtitlesViewModel::shared() {
    // Lives as long as the process; never destroyed, so no teardown order with the
    // application object or the views to worry about.
    static auto* instance = new SubtitlesViewModel;
    return *instance;
}

// An unreadable file gives an empty list; each item's colour becomes its annotation's where it has
// one.
QList<SubtitleItem> SubtitlesViewModel::readItems(const QUrl& url, double duration) {
    auto items = SubtitleSRT::shared().readAll(url);
    if (!items)
        return {};
    for (SubtitleItem& item : *items) {
        item.color = SubtitleSRT::shared().annotationColor(item.text).value_or(item.color);
        item.duration = duration;
    }
    sortByStart(*items);
    return std::move(*items);
}

void SubtitlesViewModel::load(const QUrl& url, double duration) {
    // Bumping the counter makes takeLoaded reject any load started earlier, so a late worker
    // result cannot replace these items.
    ++lastLoad_;
    duration_ = duration;
    QList<SubtitleItem> items = readItems(url, duration);
    QList<ItemColor> annotations = colorsOf(items);
    setItems(std::move(items), std::move(annotations));
    setLoading(false);
}

quint64 SubtitlesViewModel::startLoading(double duration) {
    duration_ = duration;
    setItems({}, {});
    setLoading(true);
    // The token for takeLoaded; each call supersedes the one before.
    return ++lastLoad_;
}

bool SubtitlesViewModel::takeLoaded(quint64 load, QList<SubtitleItem> items) {
    // Rejected when a newer load began, or when load finished one since, which turned loading off.
    if (load != lastLoad_ || !loading_)
        return false;
    // The movie's length may have changed on disk while the file was read. Checked first: the
    // list may still be shared with the worker, and changing it copies it.
    if (!items.isEmpty() && items.constFirst().duration != duration_)
        for (SubtitleItem& item : items)
            item.duration = duration_;
    QList<ItemColor> annotations = colorsOf(items);
    // Items added while the file was read stay, in their place by start time: after the read
    // items of the same start, as a stable sort of the two lists appended would put them.
    if (!items_.isEmpty()) {
        QList<SubtitleItem> merged;
        QList<ItemColor> mergedAnnotations;
        merged.reserve(items.size() + items_.size());
        mergedAnnotations.reserve(merged.capacity());
        qsizetype read = 0, added = 0;
        // Merges two start-sorted lists: a read item goes first unless the added one starts
        // strictly earlier. Example: read starts 1 and 3 with an added 3 give 1, 3 (read), 3
        // (added).
        while (read < items.size() || added < items_.size()) {
            const bool takeRead =
                added == items_.size() || (read < items.size() && !(items_[added].stime < items[read].stime));
            if (takeRead) {
                merged.append(items[read]);
                mergedAnnotations.append(annotations[read++]);
            } else {
                merged.append(items_[added]);
                mergedAnnotations.append(annotations_[added++]);
            }
        }
        items = std::move(merged);
        annotations = std::move(mergedAnnotations);
    }
    setItems(std::move(items), std::move(annotations));
    setLoading(false);
    return true;
}

void SubtitlesViewModel::setLoading(bool loading) {
    if (loading_ == loading)
        return;
    loading_ = loading;
    Q_EMIT loadingChanged(loading);
}

void SubtitlesViewModel::setMovieDuration(double duration) {
    duration_ = duration;
    if (items_.isEmpty())
        return;
    for (SubtitleItem& item : items_)
        item.duration = duration;
    // Only the item role changes; the rows and their order stay.
    Q_EMIT dataChanged(index(0), index(int(items_.size()) - 1), {ItemRole});
    Q_EMIT itemsChanged();
}

int SubtitlesViewModel::addItem(const SubtitleItem& item) {
    // After the items of the same start, as a stable sort of the appended item would put it.
    const auto place = std::upper_bound(items_.cbegin(), items_.cend(), item.stime,
                                        [](double start, const SubtitleItem& other) { return start < other.stime; });
    const auto row = static_cast<int>(place - items_.cbegin());
    beginInsertRows({}, row, row);
    items_.insert(row, item);
    // annotations_ must keep the same length and order as items_, or annotations would belong to
    // the wrong rows.
    annotations_.insert(row, annotationOf(item));
    endInsertRows();
    Q_EMIT itemsChanged();
    return row;
}

std::optional<int> SubtitlesViewModel::rowOf(const SubtitleItem& item) const {
    // Finds the first item of the same start, then scans the items of that start for the same id;
    // absent when none matches.
    auto it = std::lower_bound(items_.cbegin(), items_.cend(), item.stime,
                               [](const SubtitleItem& other, double start) { return other.stime < start; });
    for (; it != items_.cend() && it->stime == item.stime; ++it)
        if (it->id == item.id)
            return static_cast<int>(it - items_.cbegin());
    return std::nullopt;
}

void SubtitlesViewModel::removeItem(int row) {
    if (row < 0 || row >= items_.size())
        return;
    beginRemoveRows({}, row, row);
    items_.removeAt(row);
    annotations_.removeAt(row);
    endRemoveRows();
    Q_EMIT itemsChanged();
}

void SubtitlesViewModel::setItems(QList<SubtitleItem> items, QList<ItemColor> annotations) {
    beginResetModel();
    items_ = std::move(items);
    annotations_ = std::move(annotations);
    endResetModel();
    Q_EMIT itemsChanged();
}

int SubtitlesViewModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invalid root parent has rows.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant SubtitlesViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= items_.size())
        return {};
    const SubtitleItem& item = items_[index.row()];
    switch (role) {
    case TextRole:
        return item.text;
    case ColorRole:
        // Taken from the item itself, not from annotations_.
        return static_cast<int>(item.color);
    case StartRole:
        return item.stime;
    case EndRole:
        return item.etime;
    case ItemRole:
        return QVariant::fromValue(item);
    default:
        return {};
    }
}

Qt::ItemFlags SubtitlesViewModel::flags(const QModelIndex& index) const {
    // Each real row is editable; the root gets only the base flags.
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

QHash<int, QByteArray> SubtitlesViewModel::roleNames() const {
    return {
        {TextRole, "text"}, {ColorRole, "color"}, {StartRole, "stime"}, {EndRole, "etime"}, {ItemRole, "item"},
    };
}
