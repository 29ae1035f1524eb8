/*
 * Builds test media with the ffmpeg command-line tool and provides small helpers for tests.
 * makeClip renders each clip shape once into a cache folder and then copies it to the requested
 * path. makeClipWithTracks and makeNumberedClip render straight to their target, and
 * firstFrameNumber reads back the frame number that makeNumberedClip encodes in each frame's
 * brightness. Each ffmpeg run blocks the caller and waits two minutes at most (one minute when
 * reading). writeFile and waitUntil cover writing sidecar files and polling the event loop until a
 * condition holds.
 */
#include "TestMedia.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

bool makeClip(const QString& path, const ClipShape& shape) {
    // Only a .mov suffix, in any case, keeps the QuickTime container; every other suffix,
    // including none, yields mp4.
    const QString ext =
        QFileInfo(path).suffix().toLower() == QStringLiteral("mov") ? QStringLiteral("mov") : QStringLiteral("mp4");
    // The cache key carries every shape field and the container, so two calls share one cached
    // file only when seconds, size, audio, video, rate and container all agree.
    const QString key = QStringLiteral("%1-%2-%3-%4-%5.%6")
                            .arg(shape.seconds)
                            .arg(shape.size)
                            .arg(shape.audio)
                            .arg(shape.video)
                            .arg(shape.rate)
                            .arg(ext);
#ifdef REELNOOK_TEST_CLIP_CACHE
    const QString cacheDir = QStringLiteral(REELNOOK_TEST_CLIP_CACHE);
#else
    const QString cacheDir = testHome() + "/clip-cache";
#endif
    const QString cached = cacheDir + QStringLiteral("/") + key;
    // Only a missing cache entry runs ffmpeg; later calls with the same shape just copy the cached
    // file.
    if (!QFileInfo::exists(cached)) {
        QDir().mkpath(cacheDir);
        QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y")};
        // Each enabled stream adds its own lavfi input, so the video input, when present, comes
        // before the audio input.
        if (shape.video)
            args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                 << QStringLiteral("testsrc=size=%1:rate=%2:duration=%3")
                        .arg(shape.size)
                        .arg(shape.rate)
                        .arg(shape.seconds);
        if (shape.audio)
            args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                 << QStringLiteral("sine=frequency=440:duration=%1").arg(shape.seconds);
        // Codec options are added only for the streams that exist; the video is H.264 in yuv420p.
        if (shape.video)
            args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
                 << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        if (shape.audio)
            args << QStringLiteral("-c:a") << QStringLiteral("aac");
        // Made under a private name and renamed, so parallel test processes never see half a clip.
        const QString partial = testHome() + QStringLiteral("/partial-") + key;
        // -f names the container explicitly instead of leaving ffmpeg to infer it from the partial
        // file's name.
        args << QStringLiteral("-f") << (ext == QStringLiteral("mov") ? QStringLiteral("mov") : QStringLiteral("mp4"))
             << partial;
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        // A run that is still going after 120 s, or that exits with a nonzero code, counts as a
        // failure, and its partial file is removed.
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
            QFile::remove(partial);
            return false;
        }
        // A failed rename still counts as success when the cached file exists, as when another
        // process finished the same shape first.
        if (!QFile::rename(partial, cached) && !QFileInfo::exists(cached))
            return false;
    }
    // The target folder is created and any old target removed first, because QFile::copy does not
    // overwrite an existing file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return QFile::copy(cached, path);
}

bool makeClipWithTracks(const QString& path, const QString& subtitleText) {
    // The subtitle text goes into a temporary SRT beside the target as one cue from 0 to 10 s,
    // which is longer than the 4 s movie, so it covers the whole movie.
    const QString srt = path + QStringLiteral(".own.srt");
    if (!writeFile(srt, QStringLiteral("1\n00:00:00,000 --> 00:00:10,000\n%1\n\n").arg(subtitleText).toUtf8()))
        return false;
    // Video, two tones, then the subtitle file; the paths are arguments of their own.
    const QStringList inputs = QStringLiteral(
                                   "-hide_banner -loglevel error -y"
                                   " -f lavfi -i testsrc=size=480x270:rate=25:duration=4"
                                   " -f lavfi -i sine=frequency=440:duration=4"
                                   " -f lavfi -i sine=frequency=880:duration=4 -i")
                                   .split(QLatin1Char(' '));
    // Splitting on single spaces means no option here may contain a space. The four -map options
    // take the video, the 440 Hz tone, the 880 Hz tone and the SRT in input order, so a:0 is the
    // 440 Hz track and a:1 the 880 Hz one.
    const QStringList output = QStringLiteral(
                                   "-map 0 -map 1 -map 2 -map 3"
                                   " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac"
                                   " -c:s srt -disposition:s:0 default"
                                   " -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra"
                                   " -metadata:s:a:1 title=Commentary -metadata:s:s:0 language=deu"
                                   " -f matroska")
                                   .split(QLatin1Char(' '));
    // The SRT path and the output path are appended as whole list items, so spaces inside them
    // survive the split.
    const QStringList args = inputs + QStringList{srt} + output + QStringList{path};
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    const bool made =
        ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    // The temporary SRT is removed whether or not ffmpeg succeeded.
    QFile::remove(srt);
    return made;
}

bool makeNumberedClip(const QString& path, const NumberedClip& shape) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // geq sets every pixel's luma to 20 + 2 × N, where N is the frame index, with neutral chroma.
    // Frame 33 is therefore a flat 86, and the default 10 s at 10 frames a second gives frames 0
    // to 99 with luma 20 to 218.
    const QString video = QStringLiteral("color=c=black:s=%1:r=%2:d=%3,format=yuv420p,geq=lum='20+2*N':cb=128:cr=128")
                              .arg(shape.size)
                              .arg(shape.rate)
                              .arg(shape.seconds);
    // -g together with -sc_threshold 0 places key frames only every keyInterval frames; the
    // default of 20 puts them at frames 0, 20, 40 and so on. -bf 2 allows B-frames, the low fixed
    // -qp 4 keeps each flat luma close to its encoded value, and -shortest ends the output with
    // the shorter stream.
    const QStringList args{QStringLiteral("-hide_banner"),
                           QStringLiteral("-loglevel"),
                           QStringLiteral("error"),
                           QStringLiteral("-y"),
                           QStringLiteral("-f"),
                           QStringLiteral("lavfi"),
                           QStringLiteral("-i"),
                           video,
                           QStringLiteral("-f"),
                           QStringLiteral("lavfi"),
                           QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:duration=%1").arg(shape.seconds),
                           QStringLiteral("-c:v"),
                           QStringLiteral("libx264"),
                           QStringLiteral("-preset"),
                           QStringLiteral("veryfast"),
                           QStringLiteral("-bf"),
                           QStringLiteral("2"),
                           QStringLiteral("-g"),
                           QString::number(shape.keyInterval),
                           QStringLiteral("-sc_threshold"),
                           QStringLiteral("0"),
                           QStringLiteral("-qp"),
                           QStringLiteral("4"),
                           QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p"),
                           QStringLiteral("-c:a"),
                           QStringLiteral("aac"),
                           QStringLiteral("-shortest"),
                           QStringLiteral("-f"),
                           QStringLiteral("mp4"),
                           path};
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

int firstFrameNumber(const QString& path) {
    QProcess ffmpeg;
    // signalstats measures the average luma of the first decoded frame only, and the metadata
    // filter prints it to stdout (file=-) as a lavfi.signalstats.YAVG=value line. The null muxer
    // discards the picture.
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"),
         path, QStringLiteral("-vf"), QStringLiteral("signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-"),
         QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"),
         QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return -1;
    const QString out = QString::fromUtf8(ffmpeg.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("YAVG="));
    if (at < 0)
        return -1;
    bool ok = false;
    // The value runs from just after YAVG= to the end of that line. Inverting 20 + 2N, a YAVG of
    // 86.0 gives (86 − 20) / 2 = 33; rounding absorbs small encoding error.
    const double luma = out.mid(at + 5).section(QLatin1Char('\n'), 0, 0).trimmed().toDouble(&ok);
    return ok ? qRound((luma - 20) / 2) : -1;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Success needs every byte written; a short write returns false and leaves the file partly
    // written.
    return f.write(bytes) == bytes.size();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // done is checked before the deadline, so it runs at least once even with a timeoutMs of 0,
    // and a true result counts even if it arrives just after expiry. Each round handles pending
    // events for up to 20 ms, then sleeps 2 ms.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}
