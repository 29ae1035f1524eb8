#pragma once

#include <QObject>

class QToolBar;

// Keeps a tool bar at least as wide as all of its items at their minimum widths, so that the
// window never narrows it into the "»" overflow menu. The width follows the items as they
// show, hide or change size.
class WholeToolbar : public QObject {
    Q_OBJECT
public:
    explicit WholeToolbar(QToolBar* bar);

    // The width at which every item of `bar` still shows.
    static int widthForAllItems(const QToolBar* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QToolBar* bar_;
};
