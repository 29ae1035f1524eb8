#pragma once

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

// Pictures of one movie at given times for the timeline's hover preview, decoded with
// libavcodec from an open of the file of its own (never through the player). A request shows
// the first frame at or after the time, decoded forward from the keyframe before it, scaled to
// `width` pixels wide (times the device pixel ratio, so that it is sharp on a screen of scale 2)
// with the movie's display aspect (sample aspect included).
//
// One decode at a time per provider, on a thread pool reserved for thumbnails: a request made
// while a decode runs waits as the single pending one, and a newer request replaces it (the
// pointer moved on) and ends the decode under way. Results arrive by thumbnailReady() on the
// provider's thread, always queued (never inside request()); a result whose request was
// overtaken by one already answered is not emitted. The last `cacheSize` pictures of the movie
// are kept by frame, so hovering again over the same frame is answered without decoding.
//
// The file is opened by the first request, and closed with the cache dropped after
// `idleReleaseMs` without a request: a movie that plays on holds no decoder of its own.
//
// A file that cannot be opened or decoded gives no thumbnailReady() at all (the hover shows
// the time alone); the failure is logged once per movie. setMovie() and the destructor never
// wait for a decode: the running one is interrupted and its late result dropped.
class ThumbnailProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 160;
    static constexpr int cacheSize = 64;
    static constexpr int idleReleaseMs = 20000;

    explicit ThumbnailProvider(QObject* parent = nullptr);
    ~ThumbnailProvider() override;

    // The movie file to take pictures from (a local path; empty for none). Drops the cache and
    // any pending request; the file is opened by the first request.
    void setMovie(const QString& path);
    QString movie() const { return path_; }

    // Asks for the picture at `seconds` from the movie's start.
    void request(double seconds);
    // Pictures from now on are decoded at `ratio` times `width` pixels and carry that ratio.
    void setDevicePixelRatio(double ratio);
    // Another time without requests before the decoder and the cache go (for tests).
    void setIdleRelease(int msecs);
    // The movie's file is open for decoding.
    bool hasDecoder() const;

    // Decodes started for this provider since it was made (cache hits start none).
    int decodeCount() const;
    // No decode running or waiting; every result decoded so far has been posted.
    bool isIdle() const;

Q_SIGNALS:
    void thumbnailReady(double requestedSeconds, const QImage& image);

private:
    struct State;
    struct Result;

    void deliver(const Result& result);
    void release();
    void answer(qint64 serial, double requestedSeconds, const QImage& image);

    QString path_;
    quint64 generation_ = 1;  // of the current movie; results of an earlier one are dropped
    std::shared_ptr<State> state_;
    QCache<qint64, QImage> cache_{cacheSize};  // by frame time in ms (see cacheKey)
    double frameMs_ = 0;                       // the movie's frame length, once a decode told it
    int pixels_ = width;                       // the width decoded, in device pixels
    QTimer idle_;                              // since the last request
    qint64 serial_ = 0;                        // of the newest request
    qint64 answeredSerial_ = 0;                // of the newest request answered
};
