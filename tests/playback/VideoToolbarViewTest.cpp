/*
 * Drives VideoToolbarView only through the notify() signals: videoSelected sets the movie length,
 * videoLoaded hands over a Player or null, and videoCursorChanged moves the play time. The players
 * are real ones without picture or sound, playing generated clips, so seeks and track choices take
 * effect and are read back from the player. The stored settings for placement and volume are
 * cleared before each test, so a bar begins with the defaults unless a test stores values first.
 * Other tests cover the pure helpers volumeIcon and trackLabel, the volume popup and its timer,
 * timeline marks, and the subtitle menu's track entries.
 */
#include "PlaybackFixtures.h"

#include "core/AppState.h"
#include "core/Events.h"
#include "models/SubtitlesViewModel.h"
#include "playback/Player.h"
#include "playback/VideoSlider.h"
#include "playback/VideoToolbarView.h"

#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

class VideoToolbarViewTest : public PlaybackTest {
protected:
    // The defaults checked later, bottom placement and full volume, hold only when neither key is
    // stored.
    void SetUp() override {
        user().remove("subtitleStyle");
        user().remove("volume");
    }

    // The toolbar takes its length from this item. A length of 0 stands for a movie without a
    // length.
    static void select(double duration) {
        Q_EMIT notify().videoSelected(VideoItem(QUrl::fromLocalFile(QStringLiteral("/movies/a.mp4")),
                                                QStringLiteral(""), QStringLiteral("a"), QStringLiteral(""),
                                                ItemColor::white, duration));
    }
    static void announce(Player* player) { Q_EMIT notify().videoLoaded(player); }
    static void cursor(double seconds) { Q_EMIT notify().videoCursorChanged(seconds); }

    // A player without picture or sound, with `seconds` of clip open.
    std::unique_ptr<Player> openPlayer(double seconds) {
        auto player = std::make_unique<Player>(Player::Options{false, false});
        // The spy is attached before the item is replaced, so the first position report is not
        // missed.
        QSignalSpy reported(player.get(), &Player::positionReported);
        player->replaceCurrentItem(getPlayerItem(
            QUrl::fromLocalFile(clip(QStringLiteral("bar-%1.mp4").arg(seconds), {.seconds = seconds})), seconds));
        // Waits up to ten seconds for the clip to load and for at least one position report.
        EXPECT_TRUE(waitUntil([&] { return player->isLoaded() && !reported.isEmpty(); }, 10000));
        return player;
    }

    // Waits until `player` has settled after a seek.
    // The position once the seek under way has landed: reported, and no longer the player's
    // seek target, which the next step would start from.
    static double settledTime(Player& player) {
        QSignalSpy reported(&player, &Player::positionReported);
        // The wait uses waitUntil's default timeout and does not check its result. If the seek
        // never settles, the caller's EXPECT_NEAR on the returned time fails instead.
        waitUntil([&] { return !reported.isEmpty() && !player.seekTarget(); });
        return player.currentTime();
    }
};

// doubleValue is the target as a percentage of the 20 s length. Going back from 12 s lands on 7 s,
// which is 35. Going back from 3.2 s is clamped to 0, and going forward from 18 s is clamped to 20
// s, which is 100.
TEST_F(VideoToolbarViewTest, SkipsFiveSecondsWithinTheMovie) {
    auto player = openPlayer(20);
    VideoToolbarView bar;
    select(20);
    announce(player.get());
    const struct {
        double playTime;
        bool forward;
        double target;
        double doubleValue;
    } cases[] = {
        {3.2, false, 0, 0},
        {12, false, 7, 35},
        {5, true, 10, 50},
        {18, true, 20, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playTime);
        cursor(c.playTime);
        bar.skipBy(c.forward ? VideoToolbarView::skipSeconds : -VideoToolbarView::skipSeconds);
        EXPECT_DOUBLE_EQ(bar.doubleValue(), c.doubleValue);
        EXPECT_DOUBLE_EQ(bar.playTime(), c.playTime);  // left to the next position report
        EXPECT_NEAR(settledTime(*player), c.target, 0.1);
    }
}

// A timeline value of 25 is 25% of 20 s, so the player seeks to 5 s.
TEST_F(VideoToolbarViewTest, TheTimelineSeeksToItsShareOfTheMovie) {
    auto player = openPlayer(20);
    VideoToolbarView bar;
    select(20);
    announce(player.get());
    auto* timeline = bar.findChild<VideoSlider*>(QStringLiteral("timeline"));
    ASSERT_TRUE(timeline);
    timeline->onValueChanged(25);
    EXPECT_NEAR(settledTime(*player), 5.0, 0.05);
    EXPECT_EQ(bar.doubleValue(), 0);  // moved by the next report only

    // Only the cursor report moves the bar and the slider, and 5 s of 20 shows as 25.
    cursor(5.0);
    EXPECT_DOUBLE_EQ(bar.doubleValue(), 25);
    EXPECT_EQ(timeline->value(), 25);
}

// The "play.slash" icon marks a bar without a player. Skips, play and timeline changes must then
// leave the state alone.
TEST_F(VideoToolbarViewTest, WithoutAWorkingPlayerTheControlsAreHarmless) {
    VideoToolbarView bar;
    select(20);
    cursor(10);
    EXPECT_EQ(bar.playIcon(), QStringLiteral("play.slash"));
    bar.skipBy(-VideoToolbarView::skipSeconds);
    bar.skipBy(VideoToolbarView::skipSeconds);
    bar.togglePlay();
    bar.findChild<VideoSlider*>(QStringLiteral("timeline"))->onValueChanged(50);
    // 50 is the cursor's 10 s of 20, and nothing above changed it.
    EXPECT_DOUBLE_EQ(bar.doubleValue(), 50);

    // A player whose movie is missing.
    Player player(Player::Options{false, false});
    QSignalSpy finished(&player, &Player::loadFinished);
    player.replaceCurrentItem(getPlayerItem(QUrl::fromLocalFile(folder_.filePath(QStringLiteral("gone.mp4"))), 20));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 10000));
    // Once the load has failed, the announced player still counts as the bar's player: the icon
    // becomes "play". Play and skip, however, leave its rate at 0.
    announce(&player);
    bar.togglePlay();
    bar.skipBy(VideoToolbarView::skipSeconds);
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(bar.playIcon(), QStringLiteral("play"));
}

// The stored value 1 reads back as top placement, and the stored volume comes before any player
// exists.
TEST_F(VideoToolbarViewTest, AnAnnouncedPlayerIsPausedAndGetsTheVolume) {
    user().setValue("volume", 0.3);
    user().setValue("subtitleStyle", 1);
    VideoToolbarView bar;
    EXPECT_EQ(bar.subtitleStyle(), SubtitlePlacement::top);
    EXPECT_DOUBLE_EQ(bar.volumeValue(), 0.3);

    auto player = openPlayer(6);
    // The player is started before it is announced, so the rate of 0 below shows that announcing
    // pauses it.
    player->play();
    announce(player.get());
    EXPECT_EQ(player->rate(), 0);
    EXPECT_FLOAT_EQ(player->volume(), 0.3f);
    // Announcing applies the volume but leaves the stored placement untouched.
    EXPECT_EQ(user().value("subtitleStyle").toInt(), 1);
    EXPECT_EQ(bar.playIcon(), QStringLiteral("play"));

    bar.togglePlay();
    EXPECT_EQ(bar.playIcon(), QStringLiteral("pause"));
    EXPECT_EQ(bar.findChild<QToolButton*>(QStringLiteral("playButton"))->property("symbol").toString(),
              QStringLiteral("pause"));
    bar.togglePlay();
    EXPECT_EQ(player->rate(), 0);

    // A player that goes away leaves the bar without one.
    player.reset();
    EXPECT_EQ(bar.playIcon(), QStringLiteral("play.slash"));
    bar.togglePlay();
}

TEST_F(VideoToolbarViewTest, ANullPlayerAnnouncementChangesNothing) {
    VideoToolbarView bar;
    select(100);
    cursor(40);
    // A null announcement keeps the length, the time and the empty player slot from before.
    announce(nullptr);
    EXPECT_DOUBLE_EQ(bar.duration(), 100);
    EXPECT_DOUBLE_EQ(bar.playTime(), 40);
    EXPECT_DOUBLE_EQ(bar.doubleValue(), 40);
    EXPECT_EQ(bar.player(), nullptr);
    EXPECT_EQ(bar.playIcon(), QStringLiteral("play.slash"));
}

// Times under an hour show as mm:ss with a minimum width of 40. From one hour on they show as
// hh:mm:ss with a minimum width of 60. Seconds round to the nearest whole second: 61.5 shows as
// 01:02 and 3599.4 as 59:59.
TEST_F(VideoToolbarViewTest, TimeTextsAndTheirWidths) {
    VideoToolbarView bar;
    auto* elapsed = bar.findChild<QLabel*>(QStringLiteral("elapsedTime"));
    auto* total = bar.findChild<QLabel*>(QStringLiteral("totalTime"));
    select(5400);
    EXPECT_EQ(total->text(), QStringLiteral("01:30:00"));
    EXPECT_EQ(total->minimumWidth(), 60);
    const struct {
        double seconds;
        QString text;
        int width;
    } cases[] = {{0, QStringLiteral("00:00"), 40},
                 {61.5, QStringLiteral("01:02"), 40},
                 {3599.4, QStringLiteral("59:59"), 40},
                 {3600, QStringLiteral("01:00:00"), 60}};
    for (const auto& c : cases) {
        cursor(c.seconds);
        EXPECT_EQ(elapsed->text(), c.text) << c.seconds;
        EXPECT_EQ(elapsed->minimumWidth(), c.width) << c.seconds;
    }

    // A movie without a length keeps the timeline at 0.
    select(0);
    cursor(12);
    EXPECT_EQ(bar.doubleValue(), 0);
    EXPECT_EQ(total->minimumWidth(), 40);
}

// Each boundary is checked on both sides. 0.05, 0.4 and 0.7 still show the lower icon, while 0.06,
// 0.41 and 0.71 show the next one.
TEST(VolumeIcon, Thresholds) {
    const struct {
        double volume;
        QString icon;
    } cases[] = {{0, QStringLiteral("speaker.slash")},    {0.05, QStringLiteral("speaker.slash")},
                 {0.06, QStringLiteral("speaker")},       {0.1, QStringLiteral("speaker")},
                 {0.4, QStringLiteral("speaker.wave.1")}, {0.41, QStringLiteral("speaker.wave.2")},
                 {0.7, QStringLiteral("speaker.wave.2")}, {0.71, QStringLiteral("speaker.wave.3")},
                 {1.0, QStringLiteral("speaker.wave.3")}};
    for (const auto& c : cases)
        EXPECT_EQ(VideoToolbarView::volumeIcon(c.volume), c.icon) << c.volume;
}

// The language follows the number after a colon. A title comes in brackets after the language, or
// stands alone after the colon when there is no language. With neither, only the number is shown.
TEST(TrackLabel, NumberThenLanguageThenTitle) {
    const struct {
        Player::Track track;
        QString label;
    } cases[] = {
        {{1, {}, QStringLiteral("eng")}, QStringLiteral("1: eng")},
        {{2, QStringLiteral("Commentary"), QStringLiteral("eng")}, QStringLiteral("2: eng (Commentary)")},
        {{3, QStringLiteral("Director"), {}}, QStringLiteral("3: Director")},
        {{4, {}, {}}, QStringLiteral("4")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoToolbarView::trackLabel(c.track), c.label);
}

// The inner block is the first run. The second bar, built after that block ends, must read back
// what the first one stored.
TEST_F(VideoToolbarViewTest, SubtitleChoiceAndVolumeSurviveARestart) {
    {
        // A first run: full volume, subtitles at the bottom.
        VideoToolbarView bar;
        EXPECT_EQ(bar.subtitleStyle(), SubtitlePlacement::bottom);
        EXPECT_EQ(bar.subtitleIcon(), QStringLiteral("text.below.photo"));
        EXPECT_EQ(bar.volumeValue(), 1.0);
        EXPECT_EQ(bar.volumeIcon(), QStringLiteral("speaker.wave.3"));
        auto* menu = bar.findChild<QMenu*>(QStringLiteral("subtitleMenu"));
        ASSERT_TRUE(menu);
        QStringList labels;
        for (QAction* action : menu->actions())
            labels << action->text();
        EXPECT_EQ(labels, (QStringList{QStringLiteral("Subtitle None"), QStringLiteral("Subtitle Top"),
                                       QStringLiteral("Subtitle Bottom")}));
        // The placement in use is the one checked entry.
        const auto checked = [menu] {
            QStringList names;
            for (QAction* action : menu->actions())
                if (action->isCheckable() && action->isChecked())
                    names << action->text();
            return names;
        };
        EXPECT_EQ(checked(), QStringList{QStringLiteral("Subtitle Bottom")});
        // Entry 1 is "Subtitle Top". Choosing it stores the value 1 at once, with no player
        // announced.
        menu->actions()[1]->trigger();  // before any movie: stored for the first one
        EXPECT_EQ(user().value("subtitleStyle").toInt(), 1);
        EXPECT_EQ(checked(), QStringList{QStringLiteral("Subtitle Top")});
        bar.setSubtitleStyle(SubtitlePlacement::none);  // as another window's key would
        EXPECT_EQ(checked(), QStringList{QStringLiteral("Subtitle None")});
        // Top is set last, and the second run below expects top.
        bar.setSubtitleStyle(SubtitlePlacement::top);

        bar.setShowVolume(true);
        auto* volume = bar.findChild<QSlider*>(QStringLiteral("volumeSlider"));
        ASSERT_TRUE(volume);
        // The slider works on a 0..100 scale, so the default volume of 1.0 shows as 100.
        EXPECT_EQ(volume->value(), 100);
        volume->setSliderDown(true);
        volume->setValue(60);
        // Releasing the slider closes the popup. The value 60 must also have been stored, since
        // the second run reads back 0.6.
        volume->setSliderDown(false);
        EXPECT_FALSE(bar.showVolume());
    }
    VideoToolbarView again;
    EXPECT_EQ(again.subtitleStyle(), SubtitlePlacement::top);
    EXPECT_EQ(again.subtitleIcon(), QStringLiteral("text.below.photo"));
    EXPECT_DOUBLE_EQ(again.volumeValue(), 0.6);
    EXPECT_EQ(again.volumeIcon(), QStringLiteral("speaker.wave.2"));
}

// A setValue made while the slider is up is a whole edit and reaches the player at once. While the
// slider is held, only the icon follows, and the player and the stored volume wait for the
// release.
TEST_F(VideoToolbarViewTest, PlayerVolumeFollowsTheSliderWhenADragStartsAndEnds) {
    auto player = openPlayer(6);
    VideoToolbarView bar;
    announce(player.get());
    EXPECT_FLOAT_EQ(player->volume(), 1.0f);  // nothing stored yet: full volume
    bar.setShowVolume(true);
    auto* volume = bar.findChild<QSlider*>(QStringLiteral("volumeSlider"));
    volume->setValue(20);  // not a drag: a whole edit
    EXPECT_FLOAT_EQ(player->volume(), 0.2f);
    EXPECT_TRUE(bar.showVolume());

    volume->setSliderDown(true);
    volume->setValue(50);
    EXPECT_FLOAT_EQ(player->volume(), 0.2f);
    EXPECT_EQ(bar.volumeIcon(), QStringLiteral("speaker.wave.2"));
    volume->setValue(90);
    volume->setSliderDown(false);
    EXPECT_FLOAT_EQ(player->volume(), 0.9f);
    EXPECT_DOUBLE_EQ(user().value("volume").toDouble(), 0.9);
}

// The popup is a child of the top window, not of the bar. This is why it is looked up from the
// window.
TEST_F(VideoToolbarViewTest, TheVolumePopupClosesByItselfAfterThreeSecondsUnlessHeld) {
    QWidget window;
    auto* bar = new VideoToolbarView(&window);
    window.resize(800, 200);
    window.show();
    auto* button = bar->findChild<QToolButton*>(QStringLiteral("volumeButton"));
    auto* popup = window.findChild<QFrame*>(QStringLiteral("volumePopup"));
    ASSERT_TRUE(button && popup);

    button->click();
    EXPECT_TRUE(bar->showVolume());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->parentWidget(), &window);
    button->click();  // the button also closes it
    EXPECT_FALSE(popup->isVisible());

    // It closes by itself three seconds after it opened: the timer is armed for that, and its
    // firing closes it (fired here, so that the test does not depend on the machine's speed).
    auto* hideTimer = bar->findChild<QTimer*>(QStringLiteral("volumeHideTimer"));
    ASSERT_NE(hideTimer, nullptr);
    const auto threeSecondsPass = [&] {
        EXPECT_TRUE(hideTimer->isActive());
        EXPECT_EQ(hideTimer->interval(), 3000);
        hideTimer->stop();
        // Invokes the timer's timeout signal directly, so the test need not wait the real three
        // seconds.
        QMetaObject::invokeMethod(hideTimer, "timeout");
    };
    button->click();
    threeSecondsPass();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(bar->showVolume());
    // Opening and closing the popup without moving the slider stores no volume.
    EXPECT_FALSE(user().contains("volume"));

    // Never from under a held slider: a slow drag keeps it open; the release closes it.
    button->click();
    auto* slider = popup->findChild<QSlider*>(QStringLiteral("volumeSlider"));
    ASSERT_NE(slider, nullptr);
    slider->setSliderDown(true);
    threeSecondsPass();
    EXPECT_TRUE(popup->isVisible());
    // A timeout during a drag leaves the timer running, so the popup can still close on its own
    // later.
    EXPECT_TRUE(hideTimer->isActive()) << "it would never close";
    slider->setSliderDown(false);
    EXPECT_FALSE(popup->isVisible());
}

// A mark at 30 s of 300 lands on tick 10. A plain cue adds nothing. Selecting another movie clears
// the marks.
TEST_F(VideoToolbarViewTest, MarksAddedAndRemovedShowAtOnceAndANewMovieStartsWithout) {
    VideoToolbarView bar;
    select(300);
    EXPECT_TRUE(bar.cell().list.isEmpty());

    const SubtitleItem mark(30, 32, QStringLiteral("Mark: here"), ItemColor::gray, 300);
    bar.addTimelineMark(mark);
    EXPECT_EQ(bar.cell().list, (QList<VideoSliderCell::Mark>{{10, VideoSliderCell::gray}}));
    bar.addTimelineMark(SubtitleItem(150, 152, QStringLiteral("just text"), ItemColor::white, 300));
    EXPECT_EQ(bar.cell().list.size(), 1);
    bar.removeTimelineMark(mark);
    EXPECT_TRUE(bar.cell().list.isEmpty());

    // A new movie starts without marks until its own list is read.
    bar.addTimelineMark(mark);
    select(100);
    EXPECT_TRUE(bar.cell().list.isEmpty());
}

// The track entries of the subtitle menu as it opens: section titles, then each entry's text,
// "*" before the checked ones.
QStringList trackEntries(QMenu& menu) {
    // The menu is opened before it is read because its entries are built for the state at the
    // moment it opens. Only actions with a "track" property are listed.
    menu.popup(QPoint(0, 0));
    QStringList entries;
    for (QAction* action : menu.actions())
        if (action->property("track").isValid())
            entries << (action->isChecked() ? QStringLiteral("*") : QString()) + action->text();
    menu.hide();
    return entries;
}

// Opens the menu so that its entries exist, triggers the first track entry with that exact text,
// then closes the menu.
void choose(QMenu& menu, const QString& entry) {
    menu.popup(QPoint(0, 0));
    for (QAction* action : menu.actions())
        if (action->property("track").isValid() && action->text() == entry) {
            action->trigger();
            break;
        }
    menu.hide();
}

// Each clip has two audio tracks and a subtitle track of its own. With marks written beside the
// clip, the marks' subtitles stay on and the movie's own entry is "None". Without marks, the
// movie's own "1: deu" is checked. After the two choices, audio track 2 and the chosen subtitle
// entry are checked.
TEST_F(VideoToolbarViewTest, TheSubtitleMenuListsTheMoviesTracksAndAChoiceReachesMpv) {
    // The movie's own subtitle track shows beside the marks' subtitles, which stay, or without
    // marks in their place; mpv picks it by itself then, as the file's default.
    const struct {
        QString name;
        bool marks;
        QString choice;
        qint64 shownAfter;
        QStringList checkedAfter;
    } cases[] = {
        {QStringLiteral("marked.mkv"),
         true,
         QStringLiteral("1: deu"),
         1,
         {QStringLiteral("*2: fra (Commentary)"), QStringLiteral("*1: deu")}},
        {QStringLiteral("unmarked.mkv"),
         false,
         QStringLiteral("None"),
         0,
         {QStringLiteral("*2: fra (Commentary)"), QStringLiteral("*None")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString movie = folder_.filePath(c.name);
        ASSERT_TRUE(makeClipWithTracks(movie, QStringLiteral("OWN")));
        if (c.marks)
            writeSubtitles(movie);
        Player player(Player::Options{false, false});
        player.replaceCurrentItem(getPlayerItem(QUrl::fromLocalFile(movie), 4));
        ASSERT_TRUE(waitUntil([&] { return player.isLoaded(); }, 10000));
        VideoToolbarView bar;
        announce(&player);
        auto* menu = bar.findChild<QMenu*>(QStringLiteral("subtitleMenu"));
        ASSERT_TRUE(menu);
        EXPECT_EQ(trackEntries(*menu),
                  (QStringList{QStringLiteral("Audio Track"), QStringLiteral("*1: eng"),
                               QStringLiteral("2: fra (Commentary)"), QStringLiteral("Movie Subtitles"),
                               c.marks ? QStringLiteral("*None") : QStringLiteral("None"),
                               c.marks ? QStringLiteral("1: deu") : QStringLiteral("*1: deu")}));

        // Each choice is told over the picture.
        QSignalSpy told(&player, &Player::messageShown);
        choose(*menu, QStringLiteral("2: fra (Commentary)"));
        choose(*menu, c.choice);
        // Each choice brings one message, so the test waits for at least two messages before
        // reading them.
        ASSERT_TRUE(waitUntil([&] { return told.size() >= 2; }, 10000));
        EXPECT_EQ(told[0][0].toString(), QStringLiteral("Audio Track: 2: fra (Commentary)"));
        EXPECT_EQ(told[1][0].toString(), QStringLiteral("Movie Subtitles: ") + c.choice);
        EXPECT_EQ(player.audioTrack(), 2);
        EXPECT_EQ(player.movieSubtitleTrack(), c.shownAfter);
        // The marks' subtitles count as shown when an external subtitle track is selected.
        const auto marksShown = [&] {
            const QList<Player::Track> subtitles = player.subtitleTracks();
            return std::any_of(subtitles.begin(), subtitles.end(),
                               [](const auto& t) { return t.external && t.selected; });
        };
        EXPECT_EQ(marksShown(), c.marks);
        QStringList checked = trackEntries(*menu).filter(QStringLiteral("*"));
        EXPECT_EQ(checked, c.checkedAfter);

        // Opened again where it is (a new length): the choices stay.
        player.setLength(3.9);
        ASSERT_TRUE(waitUntil([&] { return player.isLoaded(); }, 10000));
        EXPECT_EQ(player.audioTrack(), 2);
        EXPECT_EQ(player.movieSubtitleTrack(), c.shownAfter);
        EXPECT_EQ(marksShown(), c.marks);
    }

    // One audio track and no subtitles of the movie's own: nothing to choose, nothing listed.
    auto plain = openPlayer(6);
    VideoToolbarView bar;
    announce(plain.get());
    EXPECT_TRUE(trackEntries(*bar.findChild<QMenu*>(QStringLiteral("subtitleMenu"))).isEmpty());
}

}  // namespace
