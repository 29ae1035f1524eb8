/*
 * Keeps, for each timeline tick, the annotated subtitle items whose start falls on it, each with
 * its text and colour index. tickOf places an item by its start as a share of its duration, and
 * tickColor turns an annotation into a colour, giving none for a plain cue. Either constructor
 * fills ticks_ in list order, add and remove then change one entry, and marksAt and colorAt read a
 * tick.
 */
#include "playback/TimelineMarks.h"

#include "playback/VideoSliderCell.h"
#include "subtitles/SubtitleSRT.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// The colour index on the timeline of an annotation; none for a plain cue.
std::optional<int> tickColor(ItemColor annotation) {
    switch (annotation) {
    case ItemColor::gray:
        return VideoSliderCell::gray;
    case ItemColor::green:
        return VideoSliderCell::green;
    case ItemColor::orange:
        return VideoSliderCell::orange;
    case ItemColor::white:
        break;
    }
    return std::nullopt;
}

// Text that matches no annotation counts as white, so it gets no tick.
std::optional<int> tickColor(const QString& text) {
    return tickColor(SubtitleSRT::shared().annotationColor(text).value_or(ItemColor::white));
}

std::optional<int> tickOf(const SubtitleItem& item) {
    // For example, a start of 12.6 s in 100 s gives 12.6, rounded to 13; 99.6 s rounds to 100 and
    // is on no tick; a length of 0 gives an infinite or NaN quotient.
    const double tick = std::round(item.stime * TimelineMarks::tickCount / item.duration);
    // Compared as a double first: a huge or non-finite quotient must not become an int.
    if (!std::isfinite(tick) || tick < 0 || tick >= TimelineMarks::tickCount)
        return std::nullopt;
    return int(tick);
}

}  // namespace

TimelineMarks::TimelineMarks(const QList<SubtitleItem>& items) {
    for (const SubtitleItem& item : items) {
        const auto tick = tickOf(item);
        if (!tick)
            continue;
        if (const auto color = tickColor(item.text))
            ticks_[*tick].append(Entry{item.stime, item.id, TickMark{item.text, *color}});
    }
}

TimelineMarks::TimelineMarks(const QList<SubtitleItem>& items, const QList<ItemColor>& annotations) {
    // Only rows present in both lists are read; any extra items or annotations are ignored.
    const qsizetype count = std::min(items.size(), annotations.size());
    // Counted first: each tick's list is allocated once, not grown a million times.
    std::array<qsizetype, tickCount> sizes{};
    // One byte per row is enough, since a tick is 0 to 99; -1 marks a row with no tick.
    std::vector<qint8> ticks(size_t(count), -1);
    for (qsizetype i = 0; i < count; ++i) {
        if (!tickColor(annotations[i]))
            continue;
        if (const auto tick = tickOf(items[i])) {
            ticks[size_t(i)] = qint8(*tick);
            ++sizes[size_t(*tick)];
        }
    }
    for (int tick = 0; tick < tickCount; ++tick)
        ticks_[size_t(tick)].reserve(sizes[size_t(tick)]);
    for (qsizetype i = 0; i < count; ++i) {
        if (ticks[size_t(i)] < 0)
            continue;
        const SubtitleItem& item = items[i];
        // A row has a tick only if its annotation had a colour, so the dereference below always
        // has a value.
        ticks_[size_t(ticks[size_t(i)])].append(
            Entry{item.stime, item.id, TickMark{item.text, *tickColor(annotations[i])}});
    }
}

void TimelineMarks::add(const SubtitleItem& item) {
    const auto tick = tickOf(item);
    const auto color = tick ? tickColor(item.text) : std::nullopt;
    if (!color)
        return;
    QList<Entry>& entries = ticks_[*tick];
    // upper_bound puts an item after the entries that start at the same time.
    const auto place = std::upper_bound(entries.cbegin(), entries.cend(), item.stime,
                                        [](double start, const Entry& entry) { return start < entry.start; });
    entries.insert(place - entries.cbegin(), Entry{item.stime, item.id, TickMark{item.text, *color}});
}

void TimelineMarks::remove(const SubtitleItem& item) {
    // The tick is computed again from the item's start and length, so these must be the ones it
    // had when it was added.
    const auto tick = tickOf(item);
    if (!tick)
        return;
    QList<Entry>& entries = ticks_[*tick];
    const auto found =
        std::find_if(entries.cbegin(), entries.cend(), [&item](const Entry& entry) { return entry.id == item.id; });
    if (found != entries.cend())
        entries.erase(found);
}

QList<TickMark> TimelineMarks::marksAt(int index) const {
    QList<TickMark> marks;
    if (index < 0 || index >= tickCount)
        return marks;
    for (const Entry& entry : ticks_[index])
        marks.append(entry.mark);
    return marks;
}

int TimelineMarks::colorAt(int index) const {
    if (index < 0 || index >= tickCount || ticks_[index].isEmpty())
        return 0;
    // When a tick holds several items, the first entry's colour is the one returned.
    return ticks_[index].constFirst().mark.color;
}
