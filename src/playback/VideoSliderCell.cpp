/*
 * Keeps the timeline's tick marks and draws them and the knob. setMarks clears everything, then
 * passes each coloured tick of a TimelineMarks to setAt, which stores the value in arr and adds a
 * Mark the first time a tick is seen. drawTickMarks paints list in that order, placing each mark
 * from the parent slider's tick centre.
 */
#include "playback/VideoSliderCell.h"

#include "playback/TimelineMarks.h"
#include "playback/VideoSlider.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

void VideoSliderCell::reset() {
    arr.fill(0);
    list.clear();
}

void VideoSliderCell::setAt(int index, int value) {
    if (index < 0 || index >= arr.size())
        return;
    arr[index] = value;
    // A tick's mark keeps its first non-zero value: setAt(5, 2) then setAt(5, 1) leaves arr[5] at
    // 1 but the mark at 2.
    for (Mark& mark : list) {
        if (mark.index != index)
            continue;
        if (mark.value == 0)
            mark.value = value;
        return;
    }
    list.append(Mark{index, value});
}

QRectF VideoSliderCell::rectOfTickMark(int index) const {
    if (!parent)
        return {};
    const QPointF centre = parent->tickCenter(index);
    return QRectF(centre.x(), centre.y() - 4.0, 2.0, 8.0);
}

void VideoSliderCell::drawTickMarks(QPainter& painter) const {
    // A dark ring inside a light one: one of them stands out from any bar, also one of the
    // mark's own lightness (gray over the played part, or over a dark bar).
    const auto around = [](const QRectF& rect, double width) { return rect.adjusted(-width, -width, width, width); };
    for (const Mark& mark : list) {
        if (mark.value < 0 || mark.value >= int(colors.size()) || colors[mark.value].alpha() == 0)
            continue;
        const QRectF fill = rectOfTickMark(mark.index);
        // Drawn largest first, so each smaller rectangle covers the middle of the one before,
        // leaving two rings of width outlineWidth.
        painter.fillRect(around(fill, 2 * outlineWidth), lightOutlineColor);
        painter.fillRect(around(fill, outlineWidth), darkOutlineColor);
        painter.fillRect(fill, colors[mark.value]);
    }
}

void VideoSliderCell::drawKnob(QPainter& painter, const QRectF& rect) const {
    const QRectF knob = rect.adjusted(8.0, 4.0, -8.0, -4.0);
    // A rect narrower than 16 or shorter than 8 leaves no valid knob, and nothing is drawn.
    if (!knob.isValid())
        return;
    QPainterPath path;
    path.addRoundedRect(knob, 3.0, 3.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor::fromRgbF(0.5, 0.5, 0.5, 0.5));
    painter.restore();
}

void VideoSliderCell::setMarks(const TimelineMarks& marks) {
    reset();
    // Stops at whichever is smaller, the marks' tick count or arr's length, so setAt never sees an
    // index out of range.
    for (int tick = 0; tick < TimelineMarks::tickCount && tick < arr.size(); ++tick)
        if (const int color = marks.colorAt(tick))
            setAt(tick, color);
}
