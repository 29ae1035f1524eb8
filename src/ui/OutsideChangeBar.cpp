/*
 * Shows a tinted bar, hidden until tell() puts the changed file's name in its label. Reload
 * forwards its click as reloadChosen and leaves the bar shown; Keep Mine hides the bar before it
 * emits keepChosen.
 */
#include "ui/OutsideChangeBar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OutsideChangeBar::OutsideChangeBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("outsideChangeBar"));
    // The selector matches the object name set above, so only the frame itself is tinted, not its
    // label or buttons.
    setStyleSheet(QStringLiteral("#outsideChangeBar { background: rgba(230, 160, 40, 60); }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    column->addWidget(text_);
    auto* buttons = new QHBoxLayout;
    reload_ = new QPushButton(tr("Reload"), this);
    reload_->setToolTip(tr("Read the file again; the unsaved marks are dropped"));
    keep_ = new QPushButton(tr("Keep Mine"), this);
    keep_->setToolTip(tr("Keep the marks shown; the changed file is kept as a backup when they are saved"));
    buttons->addStretch();
    buttons->addWidget(reload_);
    buttons->addWidget(keep_);
    column->addLayout(buttons);
    connect(reload_, &QPushButton::clicked, this, &OutsideChangeBar::reloadChosen);
    connect(keep_, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT keepChosen();
    });
    hide();
}

void OutsideChangeBar::tell(const QString& path) {
    // Only the file's name, not its folder, goes into the text.
    text_->setText(tr("\u201c%1\u201d changed on disk.").arg(QFileInfo(path).fileName()));
    show();
}
