#include "ui/LiveSubtitles.h"

#include "core/WorkQueues.h"
#include "models/SidecarLoader.h"
#include "models/SubtitlesViewModel.h"
#include "playback/Player.h"
#include "subtitles/SubtitleMatroska.h"
#include "subtitles/SubtitleVTT.h"

#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

LiveSubtitles::LiveSubtitles(const SubtitlesViewModel& marks, QObject* parent) : QObject(parent), marks_(marks) {}

void LiveSubtitles::setMovie(const QUrl& movieURL) {
    movie_ = movieURL;
    ++change_;  // a write for the movie before is not shown
}

void LiveSubtitles::setPlayer(Player* player) { player_ = player; }

void LiveSubtitles::marksChanged() {
    ++change_;
    if (std::exchange(queued_, true))
        return;
    QMetaObject::invokeMethod(this, &LiveSubtitles::write, Qt::QueuedConnection);
}

void LiveSubtitles::write() {
    queued_ = false;
    if (movie_.isEmpty())
        return;
    // The file of the kind the movie opened with: WebVTT, or Matroska for a large sidecar,
    // which mpv reads as playback goes rather than all at once.
    const QString path = SidecarLoader::shared().playerFile(movie_).path;
    const bool matroska = QFileInfo(path).suffix() != QLatin1String("vtt");
    // The worker writes a copy of the list, which shares its items with the list until either
    // changes: taking it costs nothing.
    QFuture<bool> written = QtConcurrent::run(
        &workQueues().sidecars(), [items = marks_.items(), url = QUrl::fromLocalFile(path), matroska] {
            return matroska ? SubtitleMatroska::write(items, url) : SubtitleVTT::write(items, url);
        });
    written.then(this, [this, change = change_, movie = movie_, path](bool ok) {
        if (!ok || change != change_ || movie != movie_ || !player_ || !player_->currentItem() ||
            player_->currentItem()->url != movie)
            return;
        player_->reloadSubtitles(path);
        ++filesShown_;
        Q_EMIT shown(change);
    });
}
