#include "ui/NavigationSplitView.h"

#include "ui/PaneSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSplitterHandle>
#include <algorithm>
#include <cmath>

namespace {

// A pane boundary: drawn as a black line; a drag resizes the side pane beside it through its
// PaneSlider rather than moving the boundary as QSplitter does, so that the pane keeps the
// width it was given when the window changes size. Qt widens a one-pixel handle's grab area
// by a few pixels on each side.
class PaneEdge : public QSplitterHandle {
public:
    PaneEdge(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(contentsRect(), Qt::black);
    }

    void mousePressEvent(QMouseEvent* event) override {
        PaneSlider* slider = paneSlider();
        if (event->button() != Qt::LeftButton || !slider || !slider->isShown())
            return;
        slider_ = slider;
        startX_ = event->globalPosition().x();
        startWidth_ = slider->width();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!slider_ || !(event->buttons() & Qt::LeftButton))
            return;
        // The library grows to the right, the marks pane to the left.
        const double moved = event->globalPosition().x() - startX_;
        const int wanted = startWidth_ + int(std::lround(isFirst() ? moved : -moved));
        auto* view = static_cast<NavigationSplitView*>(splitter());
        QWidget* pane = isFirst() ? view->widget(0) : view->widget(view->count() - 1);
        slider_->setWidth(std::min(wanted, view->widestPane(pane)));
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            slider_ = nullptr;
    }

private:
    bool isFirst() const { return splitter()->indexOf(const_cast<PaneEdge*>(this)) <= 1; }

    // The first boundary resizes the pane before it, the last the pane after it.
    PaneSlider* paneSlider() const {
        QSplitter* view = splitter();
        QWidget* pane = isFirst() ? view->widget(0) : view->widget(view->count() - 1);
        return pane ? pane->findChild<PaneSlider*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }

    QPointer<PaneSlider> slider_;  // while a drag resizes its pane
    double startX_ = 0;
    int startWidth_ = 0;
};

}  // namespace

NavigationSplitView::NavigationSplitView(QWidget* sidebar, QWidget* content, QWidget* detail, QSize contentMinimum,
                                         QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), contentMinimum_(contentMinimum) {
    setHandleWidth(1);
    setChildrenCollapsible(false);
    // An absent side pane still has its boundary line.
    addWidget(sidebar ? sidebar : new QWidget(this));
    addWidget(content);
    addWidget(detail ? detail : new QWidget(this));
    if (!sidebar)
        widget(0)->setFixedWidth(0);
    if (!detail)
        widget(2)->setFixedWidth(0);
    for (int i = 0; i < count(); ++i)
        handle(i)->setObjectName(QStringLiteral("paneSeparator"));
    // The video takes what the side panes leave.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setStretchFactor(2, 0);
}

QSize NavigationSplitView::minimumSizeHint() const {
    int width = contentMinimum_.width();
    int height = contentMinimum_.height();
    for (int i = 0; i < count(); ++i) {
        if (i != 1 && !widget(i)->isHidden()) {
            width += widget(i)->minimumWidth();
            height = std::max(height, widget(i)->minimumSizeHint().height());
        }
        if (i > 0)
            width += handleWidth();
    }
    return {width, height};
}

int NavigationSplitView::widestPane(const QWidget* pane) const {
    int others = contentMinimum_.width() + (count() - 1) * handleWidth();
    for (int i = 0; i < count(); ++i)
        if (i != 1 && widget(i) != pane)
            others += widget(i)->width();
    return width() - others;
}

QSplitterHandle* NavigationSplitView::createHandle() { return new PaneEdge(orientation(), this); }
