#include "ui/WindowTitle.h"

#include "update/BuildInfo.h"

#include <QEvent>
#include <QWidget>

WindowTitle::WindowTitle(QWidget* window) : QObject(window), window_(window) {
    program_ = window->windowTitle();
    window->installEventFilter(this);
}

void WindowTitle::setMovie(const QString& title) {
    movie_ = title;
    apply();
}

bool WindowTitle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::WindowTitleChange && !applying_) {
        program_ = window_->windowTitle();
        apply();
    }
    return QObject::eventFilter(watched, event);
}

void WindowTitle::apply() {
    const QString program = program_.isEmpty() ? QString::fromUtf8(BuildInfo::name) : program_;
    // "[*]" in a title is Qt's place for the modified mark; a movie's own "[*]" is doubled so
    // that it shows as written.
    QString movie = movie_;
    movie.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    applying_ = true;
    window_->setWindowTitle(movie.isEmpty() ? program : movie + QStringLiteral(" \u2014 ") + program);
    applying_ = false;
}
