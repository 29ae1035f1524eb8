/*
 * Tests for VideoPlayerView, the surface that draws a Player's movie. Each fixture test makes a
 * shown view and opens clips from the PlaybackTest helpers. It waits on framesRendered and on
 * player reports, then checks a grabbed framebuffer row by row against a plain or all-black
 * picture to see whether, and where, the movie, cues and messages are drawn. SetUp records every
 * videoLoaded announcement and every videoCursorChanged position, so tests can check how many came
 * and in what order. Subtitle placement is set through a static call on a Player.
 */
#include "PlaybackFixtures.h"

#include "core/Events.h"
#include "models/SidecarLoader.h"
#include "playback/Player.h"
#include "playback/VideoPlayerView.h"

#include <QImage>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// The surface is 480x270, the same as the clips' frame size.
constexpr int viewWidth = 480;
constexpr int viewHeight = 270;
// A 4-second 480x270 clip; its seconds is also the duration passed to setMovie.
const ClipShape picture{.seconds = 4, .size = QStringLiteral("480x270")};

class VideoPlayerViewTest : public PlaybackTest {
protected:
    void SetUp() override {
        // Direct connections fill the lists while the signal is emitted, so a test can check
        // announced_ right after setMovie without running the event loop.
        QObject::connect(
            &notify(), &ApplicationEvents::videoLoaded, &observer_, [this](Player* player) { announced_ << player; },
            Qt::DirectConnection);
        QObject::connect(
            &notify(), &ApplicationEvents::videoCursorChanged, &observer_,
            [this](double seconds) { positions_ << seconds; }, Qt::DirectConnection);
    }

    // A shown surface without sound.
    std::unique_ptr<VideoPlayerView> surface() {
        auto view = std::make_unique<VideoPlayerView>(Player::Options{true, false});
        view->resize(viewWidth, viewHeight);
        // The view is shown so it is exposed and draws; the tests wait on framesRendered.
        view->show();
        return view;
    }

    // Opens `movie` and waits for its picture at `seconds` to be drawn, paused there.
    static void openAt(VideoPlayerView& view, const QString& movie, double seconds) {
        // Counting from before setMovie makes the wait need a picture of this movie, not one drawn
        // earlier when openAt runs twice on one view.
        const int before = view.framesRendered();
        view.setMovie(QUrl::fromLocalFile(movie), picture.seconds);
        ASSERT_TRUE(waitUntil([&] { return view.player()->isLoaded() && view.framesRendered() > before; }, 10000));
        // The spy exists before the seek, so the seek's report cannot be missed.
        QSignalSpy reported(view.player(), &Player::positionReported);
        // Taken after loading, so the last wait needs a picture drawn after the seek.
        const int drawn = view.framesRendered();
        view.player()->seek(seconds);
        ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 10000));
        ASSERT_TRUE(waitForPictureAfter(view, drawn));
    }

    // Waits until the view drew a new picture after it had drawn `drawn` of them.
    static bool waitForPictureAfter(const VideoPlayerView& view, int drawn) {
        return waitUntil([&] { return view.framesRendered() > drawn; }, 10000);
    }

    QObject observer_;
    QList<Player*> announced_;
    QList<double> positions_;
};

// Rows of `image` whose pixels differ from `other`'s in the same place.
QList<int> differingRows(const QImage& image, const QImage& other) {
    QList<int> rows;
    // Both images are converted to RGB32 so each scanline can be read as QRgb, whatever format the
    // grab has.
    const QImage a = image.convertToFormat(QImage::Format_RGB32);
    const QImage b = other.convertToFormat(QImage::Format_RGB32);
    // A size mismatch gives {-1}, which is not empty, so callers that test isEmpty count it as a
    // difference.
    if (a.size() != b.size())
        return {-1};
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        int differing = 0;
        for (int x = 0; x < a.width(); ++x) {
            // delta is the largest of the three channel differences; a pixel counts only above 48,
            // so small differences are ignored.
            const int delta =
                std::max({std::abs(qRed(lineA[x]) - qRed(lineB[x])), std::abs(qGreen(lineA[x]) - qGreen(lineB[x])),
                          std::abs(qBlue(lineA[x]) - qBlue(lineB[x]))});
            differing += delta > 48;
        }
        // A row is listed only when more than 2 of its pixels count; a row with 3 such pixels is
        // listed, a row with 2 is not.
        if (differing > 2)
            rows << y;
    }
    return rows;
}

// An all-black reference the size of a grab; an empty differingRows against it means the picture
// is black.
QImage black(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

TEST_F(VideoPlayerViewTest, EachUpdateAnnouncesTheSamePlayerAndDrawsTheMovie) {
    const QString movie = clip(QStringLiteral("announce.mp4"), picture);
    auto view = surface();
    EXPECT_TRUE(announced_.isEmpty());  // making the surface announces nothing

    view->setMovie(QUrl::fromLocalFile(movie), 4);
    // One setMovie gives exactly one announcement, carrying the view's own player.
    ASSERT_EQ(announced_, QList<Player*>{view->player()});
    ASSERT_TRUE(waitUntil([&] { return view->framesRendered() > 0; }, 10000));
    const QImage frame = view->grabFramebuffer();
    // The grab is in device pixels, so at ratio 2 it is 960x540.
    EXPECT_EQ(frame.size(), QSize(viewWidth, viewHeight) * view->devicePixelRatioF());
    EXPECT_FALSE(differingRows(frame, black(frame.size())).isEmpty()) << "the picture is black";

    // Setting the same movie again announces the same player again, and the 4-second duration
    // shows up as 4000.
    view->setMovie(QUrl::fromLocalFile(movie), 4);
    EXPECT_EQ(announced_, (QList<Player*>{view->player(), view->player()}));
    EXPECT_EQ(view->player()->currentItem()->range.duration.value, 4000);
}

TEST_F(VideoPlayerViewTest, PlayingReportsThePositionOnceForEachReportOfThePlayer) {
    const QString movie = clip(QStringLiteral("report.mp4"), picture);
    auto view = surface();
    view->setMovie(QUrl::fromLocalFile(movie), 4);
    view->setMovie(QUrl::fromLocalFile(movie), 4);  // a second update adds no second report
    ASSERT_TRUE(waitUntil([&] { return view->player()->isLoaded() && view->framesRendered() > 0; }, 10000));

    // Counted from the player's own reports: every one is announced, and only once.
    QList<double> reported;
    QObject context;
    QObject::connect(view->player(), &Player::positionReported, &context, [&](double seconds) { reported << seconds; });
    // Positions from loading are cleared, so only reports made during play are compared.
    positions_.clear();
    view->player()->play();
    ASSERT_TRUE(waitUntil([&] { return !positions_.isEmpty() && positions_.last() > 1.0; }, 10000));
    view->player()->pause();
    // Equal lists mean each of the player's reports was forwarded once, though setMovie ran twice.
    EXPECT_EQ(positions_, reported);
    for (int i = 1; i < positions_.size(); ++i)
        EXPECT_GE(positions_[i], positions_[i - 1]);
}

TEST_F(VideoPlayerViewTest, SubtitleStylesPlaceTheCueOrHideItAndKeepThePosition) {
    auto view = surface();
    // The same picture without any subtitle file, to compare with.
    openAt(*view, clip(QStringLiteral("plain.mp4"), picture), 1.0);
    const QImage plain = view->grabFramebuffer();

    const QString movie = clip(QStringLiteral("styled.mp4"), picture);
    writeSubtitles(movie, QStringLiteral("THE QUICK BROWN FOX"));
    openAt(*view, movie, 1.0);
    Player* player = view->player();
    // Kept to show that changing styles neither seeks (within 1 ms) nor starts playing.
    const double position = player->currentTime();
    const int height = plain.height();

    // A grab draws what mpv holds at that moment; a style applies as it is set.
    QList<int> rows;
    VideoPlayerView::setSubtitleStyle(player, SubtitlePlacement::top);
    EXPECT_TRUE(waitUntil([&] {
        rows = differingRows(view->grabFramebuffer(), plain);
        // The cue's lowest changed row lies in the top third, below 90 for a 270-row grab.
        return !rows.isEmpty() && rows.last() < height / 3;
    })) << "no cue drawn at the top: "
        << rows.size() << " rows";

    VideoPlayerView::setSubtitleStyle(player, SubtitlePlacement::bottom);
    EXPECT_TRUE(waitUntil([&] {
        rows = differingRows(view->grabFramebuffer(), plain);
        // The cue's highest changed row lies below two thirds, past row 180 for a 270-row grab.
        return !rows.isEmpty() && rows.first() > height * 2 / 3;
    })) << "no cue drawn at the bottom: "
        << rows.size() << " rows";

    VideoPlayerView::setSubtitleStyle(player, SubtitlePlacement::none);
    // With no placement, the grab is the plain picture again.
    EXPECT_TRUE(waitUntil([&] { return differingRows(view->grabFramebuffer(), plain).isEmpty(); }));

    EXPECT_NEAR(player->currentTime(), position, 0.001);
    EXPECT_EQ(player->rate(), 0);
}

TEST_F(VideoPlayerViewTest, AtTheTopCuesShowingAtOnceAreStackedDownward) {
    auto view = surface();
    openAt(*view, clip(QStringLiteral("plain-stack.mp4"), picture), 1.0);
    const QImage plain = view->grabFramebuffer();
    // The height the cues take at the top: one cue alone, then two that overlap in time.
    const auto cueRows = [&](const QString& name, const QString& cues) {
        // Each call opens a new clip with its own WebVTT file of CRLF-separated cues.
        const QString movie = clip(name, picture);
        const QString vtt = writeSubtitles(movie);
        EXPECT_TRUE(writeFile(vtt, "WEBVTT\r\n\r\n" + cues.toUtf8()));
        // The style holds for every movie the player opens: set first, it shows with the picture.
        VideoPlayerView::setSubtitleStyle(view->player(), SubtitlePlacement::top);
        openAt(*view, movie, 1.0);
        return differingRows(view->grabFramebuffer(), plain);
    };
    const QList<int> one =
        cueRows(QStringLiteral("one-cue.mp4"), QStringLiteral("00:00:00.000 --> 00:01:00.000\r\nFIRST CUE\r\n\r\n"));
    const QList<int> two = cueRows(QStringLiteral("two-cues.mp4"),
                                   QStringLiteral("00:00:00.000 --> 00:01:00.000\r\nFIRST CUE\r\n\r\n"
                                                  "00:00:00.500 --> 00:01:00.000\r\nMark: SECOND\r\n\r\n"));
    ASSERT_FALSE(one.isEmpty()) << "no cue drawn";
    ASSERT_FALSE(two.isEmpty()) << "no cue drawn";
    // Two cues must take more than one and a half times one cue's rows; with 21 rows for one, two
    // need at least 32.
    EXPECT_GT(two.size(), one.size() * 3 / 2) << "the second cue is not drawn beside the first";
    // The first cue keeps its top row, so the second is drawn below it.
    EXPECT_EQ(two.first(), one.first()) << "the first cue moved";
    // The stack stays above row 135.
    EXPECT_LT(two.last(), viewHeight / 2);
}

TEST_F(VideoPlayerViewTest, AMissingMovieLeavesTheSurfaceBlack) {
    auto view = surface();
    openAt(*view, clip(QStringLiteral("before.mp4"), picture), 1.0);
    // This file is never written, so the load fails.
    const QString missing = folder_.filePath(QStringLiteral("gone.mp4"));
    QSignalSpy finished(view->player(), &Player::loadFinished);
    view->setMovie(QUrl::fromLocalFile(missing), 4);
    // A failed movie is still announced, the second time for this view.
    EXPECT_EQ(announced_.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 10000));
    // loadFinished's first argument is false for the missing file.
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(waitUntil([&] {
        const QImage frame = view->grabFramebuffer();
        return differingRows(frame, black(frame.size())).isEmpty();
    })) << "not black";

    // Styling, playing and seeking after a failed load leave the rate at 0.
    VideoPlayerView::setSubtitleStyle(view->player(), SubtitlePlacement::top);
    view->player()->play();
    view->player()->seek(2);
    EXPECT_EQ(view->player()->rate(), 0);
}

TEST_F(VideoPlayerViewTest, KeepsDrawingAfterMovingToAnotherWindow) {
    auto view = surface();
    openAt(*view, clip(QStringLiteral("moved.mp4"), picture), 1.0);
    const double position = view->player()->currentTime();

    // A new top-level window takes the surface's own window along; the movie stays where it is
    // and its next pictures are drawn there.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the surface into the new top-level window.
    layout->addWidget(view.get());
    window.resize(viewWidth, viewHeight);
    window.show();
    // Drawing resumes only once the surface is exposed in its new window.
    ASSERT_TRUE(waitUntil([&] { return view->isExposed(); }, 10000));
    // Reparenting does not move the movie by more than 0.05 s.
    EXPECT_NEAR(view->player()->currentTime(), position, 0.05);
    const int before = view->framesRendered();
    // The seek forces a new picture, which must be drawn in the new window.
    view->player()->seek(position + 0.5);
    ASSERT_TRUE(waitUntil([&] { return view->framesRendered() > before; }, 10000));
    const QImage frame = view->grabFramebuffer();
    EXPECT_FALSE(differingRows(frame, black(frame.size())).isEmpty()) << "the picture is black";
    // window is destroyed before view and would delete its children, so the surface is taken out
    // first and stays owned only by the unique_ptr.
    layout->removeWidget(view.get());
    view->setParent(nullptr);
}

TEST_F(VideoPlayerViewTest, OpensTheMovieBeforeTheSurfaceIsOnScreen) {
    const QString movie = clip(QStringLiteral("hidden.mp4"), picture);
    // This view is never shown before the movie is opened.
    VideoPlayerView view(Player::Options{true, false});
    view.resize(viewWidth, viewHeight);
    view.setMovie(QUrl::fromLocalFile(movie), 4);
    view.player()->seek(2.0);
    // The movie opens while the window is still hidden, and mpv makes its picture at the
    // position asked for there; the picture waits for the screen.
    ASSERT_TRUE(waitUntil(
        [&] { return view.player()->isLoaded() && !view.player()->seekTarget() && view.pictureWaiting(); }, 10000));
    EXPECT_NEAR(view.player()->currentTime(), 2.0, 0.05);
    // Nothing is drawn while the window is hidden.
    EXPECT_EQ(view.framesRendered(), 0);
    EXPECT_EQ(announced_.size(), 1);

    // Showing the view draws the picture that was waiting, still at 2 s.
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.framesRendered() > 0; }, 10000));
    EXPECT_NEAR(view.player()->currentTime(), 2.0, 0.05);
    const QImage frame = view.grabFramebuffer();
    EXPECT_FALSE(differingRows(frame, black(frame.size())).isEmpty()) << "the picture is black";

    // A surface that was never shown goes away cleanly, with its player.
    auto unseen = std::make_unique<VideoPlayerView>(Player::Options{true, false});
    // A movie is set on a surface that is never shown, and then the surface is destroyed.
    unseen->setMovie(QUrl::fromLocalFile(movie), 4);
    unseen.reset();
}

TEST_F(VideoPlayerViewTest, TheMoviesOwnSubtitleShowsAtTheTopAndTheMarksStayAtTheBottom) {
    auto view = surface();
    const QString movie = folder_.filePath(QStringLiteral("own-track.mkv"));
    // The Matroska clip carries its own subtitle text, and a sidecar adds the marks cue.
    ASSERT_TRUE(makeClipWithTracks(movie, QStringLiteral("OWN SUBTITLE TEXT")));
    writeSubtitles(movie, QStringLiteral("THE MARKS CUE"));
    openAt(*view, movie, 1.0);
    Player* player = view->player();
    // A grab draws what mpv holds at that moment; a style applies as it is set.
    VideoPlayerView::setSubtitleStyle(player, SubtitlePlacement::none);
    const QImage plain = view->grabFramebuffer();
    const int height = plain.height();
    VideoPlayerView::setSubtitleStyle(player, SubtitlePlacement::bottom);
    ASSERT_TRUE(waitUntil([&] { return !differingRows(view->grabFramebuffer(), plain).isEmpty(); }))
        << "no marks drawn";
    // The picture with only the marks, to isolate what the movie's subtitle adds.
    const QImage marks = view->grabFramebuffer();

    player->setMovieSubtitleTrack(1);
    // The movie's subtitle at the top, and the marks still at the bottom.
    QList<int> added, overPlain;
    EXPECT_TRUE(waitUntil([&] {
        const QImage both = view->grabFramebuffer();
        added = differingRows(both, marks);
        overPlain = differingRows(both, plain);
        // Rows added over the marks lie in the top third, and rows changed from the plain picture
        // still reach the bottom third, so the marks stayed.
        return !added.isEmpty() && added.last() < height / 3 && !overPlain.isEmpty() &&
               overPlain.last() >= height * 2 / 3;
    })) << "the movie's subtitle is not drawn at the top, or the marks went: "
        << added.size() << " rows added";
}

TEST_F(VideoPlayerViewTest, AMessageShowsOverThePictureForAMoment) {
    auto view = surface();
    openAt(*view, clip(QStringLiteral("message.mp4"), picture), 1.0);
    const QImage plain = view->grabFramebuffer();
    QSignalSpy shown(view->player(), &Player::messageShown);
    // The message is asked to show for 1000.
    view->player()->showMessage(QStringLiteral("VOLUME 50 %"), 1000);
    ASSERT_TRUE(waitUntil([&] { return !differingRows(view->grabFramebuffer(), plain).isEmpty(); }))
        << "no message drawn";
    // The message is drawn in the top third.
    EXPECT_LT(differingRows(view->grabFramebuffer(), plain).last(), plain.height() / 3);
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    // messageShown carries the text that was shown.
    EXPECT_EQ(shown.first().first().toString(), QStringLiteral("VOLUME 50 %"));
    // After its time, the message leaves and the plain picture returns.
    EXPECT_TRUE(waitUntil([&] { return differingRows(view->grabFramebuffer(), plain).isEmpty(); }))
        << "the message stays";
}

TEST(VideoPlayerViewStyle, WithoutAnItemOrPlayerNothingHappens) {
    // A null player is accepted.
    VideoPlayerView::setSubtitleStyle(nullptr, SubtitlePlacement::top);
    Player player(Player::Options{false, false});
    VideoPlayerView::setSubtitleStyle(&player, SubtitlePlacement::top);
    // Styling a player that has no item does not give it one.
    EXPECT_FALSE(player.currentItem());
}

}  // namespace

TEST_F(VideoPlayerViewTest, ALargeSidecarsCueShowsOnceItsSubtitleFileIsWritten) {
    auto view = surface();
    openAt(*view, clip(QStringLiteral("plain-large.mp4"), picture), 1.0);
    const QImage plain = view->grabFramebuffer();

    const QString movie = clip(QStringLiteral("large.mp4"), picture);
    QByteArray srt = "1\r\n00:00:00,000 --> 00:00:03,900\r\nTHE QUICK BROWN FOX\r\n\r\n";
    // Cues at 20 minutes, past the 4-second movie, are added until the file exceeds
    // largeFileBytes; only the first cue falls within the clip.
    for (int i = 0; srt.size() <= SidecarLoader::largeFileBytes; ++i)  // after the movie's end
        srt += "1\r\n00:20:00,000 --> 00:20:01,000\r\nMark: later " + QByteArray::number(i) + "\r\n\r\n";
    ASSERT_TRUE(writeFile(folder_.filePath(QStringLiteral("large.srt")), srt));
    const QUrl url = QUrl::fromLocalFile(movie);
    // The path of the file the loader makes for the player goes into the fixture's written_ list.
    written_ << SidecarLoader::shared().playerFile(url).path;
    // As the window opens a movie: the sidecar first, then the surface.
    SidecarLoader::shared().open(url, picture.seconds);
    const int before = view->framesRendered();
    view->setMovie(url, picture.seconds);
    Player* player = view->player();
    // Right after setMovie the player reports it is not opening, so the seek below is made before
    // the movie opens.
    EXPECT_FALSE(player->isOpening());
    QSignalSpy reported(player, &Player::positionReported);
    player->seek(1.0);  // asked for before the movie opens

    // A longer timeout, since the movie opens only after the large sidecar.
    ASSERT_TRUE(waitUntil([&] { return player->isLoaded() && view->framesRendered() > before; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    // The early seek is honoured: the reported position is within 0.05 s of 1.0.
    EXPECT_NEAR(reported.last().first().toDouble(), 1.0, 0.05);
    EXPECT_TRUE(waitUntil([&] { return !differingRows(view->grabFramebuffer(), plain).isEmpty(); })) << "no cue drawn";
}
