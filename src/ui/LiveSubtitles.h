#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

class Player;
class SubtitlesViewModel;

// Keeps the subtitles the player shows in step with the open movie's marks: after each change
// (an add, an edit, a delete, an undo) the player's subtitle file is written again from the
// marks, on the sidecars work queue, and the player reads it anew where it is. Changes made in
// one turn of the event loop give one write; a write that a newer one follows is not shown.
class LiveSubtitles : public QObject {
    Q_OBJECT
public:
    LiveSubtitles(const SubtitlesViewModel& marks, QObject* parent = nullptr);

    // The movie whose marks these are, and the player that shows it (may be null).
    void setMovie(const QUrl& movieURL);
    void setPlayer(Player* player);
    // The marks changed: the player's file follows once this turn of the event loop is done.
    void marksChanged();
    // Player files written so far and shown (for tests and benchmarks).
    int filesShown() const { return filesShown_; }

Q_SIGNALS:
    // The player was handed the subtitle file holding the marks as they were at `change`.
    void shown(quint64 change);

private:
    void write();

    const SubtitlesViewModel& marks_;
    QPointer<Player> player_;
    QUrl movie_;
    quint64 change_ = 0;  // counts marksChanged; a write shows only if none came after it
    bool queued_ = false;
    int filesShown_ = 0;
};
