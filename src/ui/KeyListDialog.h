#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QScrollArea;

// The F1 list of keys: a two-column table (keys, what they do) that scrolls within the screen,
// with Close always in view below it, also on a screen 600 pixels high.
class KeyListDialog : public QDialog {
    Q_OBJECT
public:
    struct Row {
        QString keys;
        QString meaning;
    };

    KeyListDialog(const QList<Row>& rows, QWidget* parent = nullptr);

    // Takes the table's full size, or less within `area` (a screen's available area): the
    // table then scrolls. Called with the dialog's screen as it shows.
    void fitWithin(const QRect& area);

    QScrollArea* scrollArea() const { return scroll_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    QLabel* table() const { return table_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QScrollArea* scroll_ = nullptr;
    QLabel* table_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};
