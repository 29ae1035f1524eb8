/*
 * Builds an HTML table of the key rows inside a scroll area, with a Close box below it. When the
 * dialog is shown, it sizes itself to its content, clamped to its screen's available area. If the
 * content is too tall for that area, the table scrolls while Close stays in view.
 */
#include "ui/KeyListDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

KeyListDialog::KeyListDialog(const QList<Row>& rows, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("keyboardShortcuts"));
    setWindowTitle(tr("Keyboard Shortcuts"));
    QString html = QStringLiteral("<table cellspacing=\"6\">");
    // Keys and meanings are escaped, so a key such as "<" shows as text rather than markup.
    for (const Row& row : rows)
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(row.keys.toHtmlEscaped(), row.meaning.toHtmlEscaped());
    html += QStringLiteral("</table>");
    table_ = new QLabel(html);
    table_->setObjectName(QStringLiteral("keyTable"));
    table_->setTextFormat(Qt::RichText);
    table_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    table_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    scroll_ = new QScrollArea(this);
    scroll_->setWidget(table_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    // Stretch 1 gives the scroll area all the height the dialog gains or loses, so the buttons
    // keep their own height below it.
    layout->addWidget(scroll_, 1);
    layout->addWidget(buttons_);
}

void KeyListDialog::fitWithin(const QRect& area) {
    // The window manager's frame comes on top of the size given here.
    const QSize frame(16, 40);
    const QSize table = table_->sizeHint();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QMargins margins = layout()->contentsMargins();
    // The scroll bar's extent is reserved, so a vertical bar that appears does not cover the
    // table's last column.
    const int width =
        std::max(table.width() + scrollBar, buttons_->sizeHint().width()) + margins.left() + margins.right();
    const int wanted =
        table.height() + layout()->spacing() + buttons_->sizeHint().height() + margins.top() + margins.bottom();
    // For example, a wanted height of 900 within an area 600 high becomes min(900, 560) = 560, and
    // the table scrolls.
    resize(std::min(width, area.width() - frame.width()), std::min(wanted, area.height() - frame.height()));
    move(area.center() - QPoint(this->width() / 2, this->height() / 2));
}

void KeyListDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore, so they keep whatever size
    // the dialog has then.
    if (event->spontaneous())
        return;
    if (const QScreen* where = screen())
        fitWithin(where->availableGeometry());
}
