#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The window's title: the open movie's title in front of the program's own part
// ("Title — Reelnook-0.1.0"). The program's part is whatever else sets the title (the version
// check marks it once the update server answered); the movie's part stays in front of it.
class WindowTitle : public QObject {
    Q_OBJECT
public:
    explicit WindowTitle(QWidget* window);

    // The title of the open movie; empty when none is open.
    void setMovie(const QString& title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QWidget* window_;
    QString movie_;
    QString program_;
    bool applying_ = false;
};
