#pragma once

#include <QSplitter>

// Three panes side by side, split by a black one-pixel line at each pane boundary: the
// library, the video and the marks. The side panes keep their own widths (see PaneSlider);
// dragging a line, or the few pixels beside it, gives the side pane next to it a new width, and
// the video takes what is left. The two lines are always there, also when a side pane is
// closed or absent.
//
// The window asks room for `contentMinimum` of the middle pane, but a window manager may
// ignore that and make the window smaller: the middle pane then shrinks (to nothing if need
// be) and the side panes keep their widths. A widget minimum on the middle pane would instead
// keep its width and lay it over the marks pane; with the video a native window there, the
// video would cover the marks.
class NavigationSplitView : public QSplitter {
    Q_OBJECT
public:
    NavigationSplitView(QWidget* sidebar, QWidget* content, QWidget* detail, QSize contentMinimum,
                        QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The widest `pane` (a side pane) may be made by a drag: the video keeps the room the
    // window asks for it.
    int widestPane(const QWidget* pane) const;

protected:
    QSplitterHandle* createHandle() override;

private:
    QSize contentMinimum_;
};
