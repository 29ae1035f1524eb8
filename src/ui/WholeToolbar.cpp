/*
 * Raises a horizontal tool bar's minimum width to what its laid-out items need, and recomputes it
 * whenever the bar has a layout, style, font or show event.
 */
#include "ui/WholeToolbar.h"

#include <QEvent>
#include <QLayout>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QToolBar>

WholeToolbar::WholeToolbar(QToolBar* bar) : QObject(bar), bar_(bar) {
    // The object is the bar's child and goes with it. The first update runs at once, so the width
    // is right before any event arrives.
    bar->installEventFilter(this);
    update();
}

// As the tool bar's layout lays out its row: the items' minimum widths and the spacing
// between them, within the margins and after the handle of a movable bar.
int WholeToolbar::widthForAllItems(const QToolBar* bar) {
    const QLayout* layout = bar->layout();
    int width = 0, count = 0;
    for (int i = 0; i < layout->count(); ++i) {
        const QLayoutItem* item = layout->itemAt(i);
        if (!item || item->isEmpty())
            continue;
        // Spacing falls only between visible items: three items of 30 px with spacing 4 give
        // 30+4+30+4+30 = 98.
        width += (count++ == 0 ? 0 : layout->spacing()) + item->minimumSize().width();
    }
    int handle = 0;
    if (bar->isMovable()) {
        QStyleOptionToolBar option;
        option.initFrom(bar);
        handle = bar->style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, &option, bar);
    }
    const QMargins margins = layout->contentsMargins();
    return width + handle + margins.left() + margins.right();
}

bool WholeToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bar_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::StyleChange ||
                            event->type() == QEvent::FontChange || event->type() == QEvent::Show))
        update();
    return QObject::eventFilter(watched, event);
}

void WholeToolbar::update() {
    // A vertical bar keeps whatever minimum width it had before.
    if (bar_->orientation() != Qt::Horizontal)
        return;
    const int width = widthForAllItems(bar_);
    if (width != bar_->minimumWidth())
        bar_->setMinimumWidth(width);
}
