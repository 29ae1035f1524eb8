#pragma once

#include "core/Records.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

// Cuts a part of a movie into an MP4 file of its own with the FFmpeg libraries, for sharing a
// moment around a mark. Safe to call from any thread; one call cuts one clip.
//
// The clip is written under a hidden temporary name in the target folder and renamed when it
// is whole: a cancel, a write error (a full disk) or any other failure removes it, so the
// folder never holds half a clip.
namespace ClipCutter {

enum class Mode {
    // Packets copied as they are (no re-encoding), from the key frame at or before the start:
    // about as fast as the disk, but the clip may start up to one key-frame interval early.
    fast,
    // Video re-encoded as H.264 (the movie's own codec where no H.264 encoder is linked) and
    // audio as AAC, from the first frame at or after the start up to the end.
    exact,
};

struct Request {
    QString moviePath;
    double start = 0;  // seconds from the start of the movie
    double end = 0;    // seconds, after `start`
    Mode mode = Mode::fast;
    QString outputPath;
    // An existing file at `outputPath` is replaced only when this is set; otherwise the cut
    // fails with a reason and leaves it as it is.
    bool replaceExisting = false;
};

struct Result {
    QString path;   // the clip written; empty when none was
    QString error;  // why no clip was written; empty on success and on a cancel
    bool cancelled = false;
    bool ok() const { return !path.isEmpty(); }
};

// Called with the part done, 0..1, from the cutting thread.
using Progress = std::function<void(double)>;

// Cuts the clip of `request`. `cancel`, when given, is read between packets: once set, the cut
// stops, removes what it wrote and returns a cancelled result.
Result cut(const Request& request, const std::atomic<bool>* cancel = nullptr, const Progress& progress = {});

// Cancels every cut under way and every later one: the program quits, and no half clip may stay.
void interruptAll();
// Cuts work again after interruptAll(), for a test process that goes on after a quit's clean-up.
void resumeForTesting();

// "<title> <hh-mm-ss> <mark text>.mp4": `seconds` is the mark's time, truncated; the mark's
// lines are joined with a space and every character a file name cannot hold on common file
// systems is replaced (see safeFileName).
QString fileName(const QString& movieTitle, double seconds, const QString& markText);

// `path`, or, when a file is there, the first of "<base> (2).<ext>", "<base> (3).<ext>", ...
// that is free and not in `taken` (names chosen for other clips of the same batch).
QString freePath(const QString& path, const QStringList& taken = {});

// Which marks of a sidecar a batch of clips takes: `all` is every mark and death (no plain
// cue), `death` both kinds of death.
enum class MarkKind { all, mark, death, deathF, deathE };
bool matches(MarkKind kind, ItemColor color);

// One clip per mark, in time order: from `before` seconds before the mark's start (not before
// the movie's) to `after` seconds after it, named fileName(movieTitle, ...) in `folder`, each
// name free there and distinct from the others (see freePath).
QList<Request> aroundMarks(const QString& moviePath, const QString& movieTitle, QList<SubtitleItem> marks,
                           double before, double after, Mode mode, const QString& folder);

}  // namespace ClipCutter
