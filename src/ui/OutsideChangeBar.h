#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// The bar over the marks that tells that another program changed the sidecar while marks are
// unsaved, and offers the two ways on: read the file again (the unsaved marks go) or keep the
// marks as they are (the changed file is kept as a backup at the next save).
class OutsideChangeBar : public QFrame {
    Q_OBJECT
public:
    explicit OutsideChangeBar(QWidget* parent = nullptr);

    // Shows the bar for the file at `path`.
    void tell(const QString& path);
    QPushButton* reloadButton() const { return reload_; }
    QPushButton* keepButton() const { return keep_; }

Q_SIGNALS:
    void reloadChosen();
    void keepChosen();

private:
    QLabel* text_;
    QPushButton* reload_;
    QPushButton* keep_;
};
