/*
 * Runs the clip export without a window. `run` checks the mark kind, the seconds before and after,
 * the movie, its sidecar, that the movie has a video or audio track, and the output folder. Each
 * failed check is told on stderr and returns its own exit code. It then reads the sidecar's cues,
 * keeps those whose kind (read from the text) matches, and has ClipCutter::aroundMarks make one
 * request per clip. The requests are cut in turn with the `interrupted` flag, which the SIGINT and
 * SIGTERM handlers set. Each written path is printed to stdout as soon as it exists.
 */
#include "ui/ClipCommand.h"

#include "models/ClipCutter.h"
#include "models/MediaProbe.h"
#include "subtitles/SubtitleSRT.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>

namespace ClipCommand {
namespace {

// Long option names without dashes; addOptions registers them and run reads them through the same
// strings.
const QString exportOption = QStringLiteral("export-clips");
const QString kindOption = QStringLiteral("kind");
const QString beforeOption = QStringLiteral("before");
const QString afterOption = QStringLiteral("after");
const QString exactOption = QStringLiteral("exact");
const QString outOption = QStringLiteral("out");

// Set by SIGINT and SIGTERM: the clip under way stops and removes its file.
std::atomic<bool> interrupted{false};
// A signal handler may touch an atomic only when it is lock-free; the assertion stops the build
// where this one is not.
static_assert(std::atomic<bool>::is_always_lock_free);
void interrupt(int) { interrupted = true; }

void tell(const QString& message) { std::fprintf(stderr, "reelnook: %s\n", message.toLocal8Bit().constData()); }

// The match is exact and case-sensitive, so "Death" gives nullopt and run exits with 2.
std::optional<ClipCutter::MarkKind> markKind(const QString& name) {
    using ClipCutter::MarkKind;
    if (name == QStringLiteral("all"))
        return MarkKind::all;
    if (name == QStringLiteral("mark"))
        return MarkKind::mark;
    if (name == QStringLiteral("death"))
        return MarkKind::death;
    if (name == QStringLiteral("death-f"))
        return MarkKind::deathF;
    if (name == QStringLiteral("death-e"))
        return MarkKind::deathE;
    return std::nullopt;
}

// An absent option gives the default of 5 seconds; text that is not a number, or is infinite, NaN
// or negative, gives nullopt. Example: "--before 2.5" gives 2.5, "--before -1" gives nullopt.
std::optional<double> seconds(const QCommandLineParser& parser, const QString& option) {
    if (!parser.isSet(option))
        return 5.0;
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// The name the library shows for the movie: the sidecar's "Start:" title, else the file's.
QString movieTitle(const QString& moviePath, const QUrl& sidecar) {
    // A sidecar that cannot be read, or whose title is absent or blank after trimming, falls back
    // to the file name without its last extension, e.g. "Trip.part1.mkv" gives "Trip.part1".
    const auto info = SubtitleSRT::shared().readInfo(sidecar);
    if (info && info->title && !info->title->trimmed().isEmpty())
        return *info->title;
    return QFileInfo(moviePath).completeBaseName();
}

}  // namespace

// The value names (MOVIE, KIND, S, DIR) make these options take a value; --exact has none and is a
// plain switch.
void addOptions(QCommandLineParser& parser) {
    parser.addOption({exportOption,
                      QStringLiteral("Write a clip around each mark of MOVIE's sidecar, print their paths and exit."),
                      QStringLiteral("MOVIE")});
    parser.addOption({kindOption,
                      QStringLiteral("Marks to cut with --export-clips: all (default), mark, death, "
                                     "death-f or death-e."),
                      QStringLiteral("KIND")});
    parser.addOption({beforeOption, QStringLiteral("Seconds before each mark (default 5)."), QStringLiteral("S")});
    parser.addOption({afterOption, QStringLiteral("Seconds after each mark (default 5)."), QStringLiteral("S")});
    parser.addOption({exactOption, QStringLiteral("Re-encode, so that clips start and end on the asked times "
                                                  "(slower; without it clips start on the key frame before).")});
    parser.addOption(
        {outOption, QStringLiteral("Folder of the clips (default: beside the movie)."), QStringLiteral("DIR")});
}

// Only --export-clips decides; the other clip options given without it are parsed and then
// ignored.
bool requested(const QCommandLineParser& parser) { return parser.isSet(exportOption); }

int run(const QCommandLineParser& parser) {
    // Without --kind the kind is "all"; an unknown word exits with 2 before any file is looked at.
    const auto kind = markKind(parser.isSet(kindOption) ? parser.value(kindOption) : QStringLiteral("all"));
    if (!kind) {
        tell(QStringLiteral("--kind %1: not one of all, mark, death, death-f, death-e").arg(parser.value(kindOption)));
        return 2;
    }
    const auto before = seconds(parser, beforeOption);
    const auto after = seconds(parser, afterOption);
    if (!before || !after) {
        tell(QStringLiteral("--before and --after take a number of seconds, 0 or more"));
        return 2;
    }
    // "--before 0 --after 0" would ask for clips of no length; 0 and 3 is still allowed.
    if (*before + *after <= 0) {
        tell(QStringLiteral("--before and --after leave nothing to cut"));
        return 2;
    }

    const QFileInfo movie(parser.value(exportOption));
    const QString moviePath = movie.absoluteFilePath();
    if (!movie.isFile()) {
        tell(QStringLiteral("%1: %2").arg(
            moviePath, movie.exists() ? QStringLiteral("not a regular file") : QStringLiteral("no such file")));
        return 1;
    }
    // The sidecar path comes from the movie's path; a missing sidecar counts as a failure (1), not
    // as "no marks" (0).
    const QUrl sidecar = SubtitleSRT::sidecarURL(QUrl::fromLocalFile(moviePath));
    if (!QFileInfo(sidecar.toLocalFile()).isFile()) {
        tell(QStringLiteral("%1: no sidecar with marks (%2)").arg(moviePath, sidecar.toLocalFile()));
        return 1;
    }
    // A movie whose probe fails, or that has only tracks other than video and audio, is refused
    // before any clip is tried.
    const auto tracks = MediaProbe::tracks(moviePath);
    const bool playable = tracks && std::any_of(tracks->begin(), tracks->end(), [](const MediaProbe::Track& t) {
                              return t.type == MediaProbe::MediaType::video || t.type == MediaProbe::MediaType::audio;
                          });
    if (!playable) {
        tell(QStringLiteral("%1: cannot be read as a movie").arg(moviePath));
        return 1;
    }
    // The folder must already exist and be writable; it is never created here.
    const QString folder =
        parser.isSet(outOption) ? QFileInfo(parser.value(outOption)).absoluteFilePath() : movie.absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !folderInfo.isWritable()) {
        tell(QStringLiteral("%1: %2").arg(
            folder, folderInfo.isDir() ? QStringLiteral("folder not writable") : QStringLiteral("no such folder")));
        return 1;
    }

    QString refusal;
    const auto items = SubtitleSRT::shared().readAll(sidecar, &refusal);
    // A read with no result and no refusal text counts as an empty sidecar and ends below with the
    // "no marks" message and 0; only a stated refusal ends with 1.
    if (!items && !refusal.isEmpty()) {
        tell(QStringLiteral("%1: %2").arg(sidecar.toLocalFile(), refusal));
        return 1;
    }
    QList<SubtitleItem> marks;
    // Each item is copied so that its color can be set from its text; a text with no annotation
    // counts as white.
    for (SubtitleItem item : items.value_or(QList<SubtitleItem>{})) {
        // The kind is in the text, as the marks list reads it.
        item.color = SubtitleSRT::shared().annotationColor(item.text).value_or(ItemColor::white);
        if (ClipCutter::matches(*kind, item.color))
            marks << item;
    }
    // Nothing selected is not a failure, so the exit code is 0; an empty --kind never gets here,
    // because markKind refused it earlier.
    if (marks.isEmpty()) {
        tell(QStringLiteral("%1: no marks of kind %2")
                 .arg(sidecar.toLocalFile(),
                      parser.value(kindOption).isEmpty() ? QStringLiteral("all") : parser.value(kindOption)));
        return 0;
    }

    // The handlers are installed only now, so a signal during the checks above ends the process
    // the default way; from here on a signal only sets the flag.
    std::signal(SIGINT, &interrupt);
    std::signal(SIGTERM, &interrupt);
    const auto mode = parser.isSet(exactOption) ? ClipCutter::Mode::exact : ClipCutter::Mode::fast;
    int failures = 0;
    for (const ClipCutter::Request& request :
         ClipCutter::aroundMarks(moviePath, movieTitle(moviePath, sidecar), marks, *before, *after, mode, folder)) {
        const ClipCutter::Result result = ClipCutter::cut(request, &interrupted);
        // The flag is checked as well as the result, since a signal can arrive just after a clip
        // ended; 130 is 128 + 2, the shell's code for SIGINT, and is used for SIGTERM too.
        if (result.cancelled || interrupted) {
            tell(QStringLiteral("interrupted; %1 not written").arg(request.outputPath));
            return 130;
        }
        // A failed clip is told and the loop goes on; the exit code becomes 1 only at the end.
        if (!result.ok()) {
            // A reason about the movie names the clip it stopped as well.
            tell(result.error.contains(request.outputPath)
                     ? result.error
                     : QStringLiteral("%1: %2").arg(request.outputPath, result.error));
            ++failures;
            continue;
        }
        // Each path is flushed as it is written, so a process reading stdout sees each clip at
        // once.
        std::printf("%s\n", QFile::encodeName(result.path).constData());
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace ClipCommand
