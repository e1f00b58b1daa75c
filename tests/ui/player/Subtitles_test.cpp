// Subtitles as the user chooses them: the overlay's menu lists the video's
// own tracks, choosing one (or none) or loading a file changes the line on
// screen; a file named like a local video shows by itself; the choice holds
// when the same video opens again in the run.
#include "tests/ui/player/player_fixture.h"

#include "engine/pipeline/player_core.h"
#include "ui/player/SubtitleChoices.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

#include <cmath>

namespace {

// Formats a time in seconds as an SRT timestamp "00:MM:SS,mmm", rounded to the nearest
// millisecond. The hours field is always 00, so minutes are whole minutes: 61.25 s gives ms 61250,
// which prints as "00:01:01,250".
std::string SrtTime(double seconds)
{
    const int ms = int(std::lround(seconds * 1000));
    char text[32];
    snprintf(text, sizeof(text), "00:%02d:%02d,%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

// A line every half second, each up for 0.45 s: "<prefix> <n>".
std::string Cues(const std::string& prefix, double seconds)
{
    std::string srt;
    int n = 0;
    // Cue n runs from 0.1+0.5n to 0.55+0.5n, and the loop stops before a cue would end at or past
    // `seconds`. For 30 s the starts run 0.1 … 29.1, so there are 59 cues. The SRT index is n+1,
    // but the shown text carries n, counted from 0.
    for (double start = 0.1; start + 0.45 < seconds; start += 0.5, n++)
        srt += std::to_string(n + 1) + "\n" + SrtTime(start) + " --> " + SrtTime(start + 0.45) + "\n" + prefix + " " +
               std::to_string(n) + "\n\n";
    return srt;
}

// Returns the first action whose objectName matches, or nullptr. Callers that call trigger()
// straight on the result rely on the menu holding that action.
QAction* actionNamed(QMenu* menu, const QString& name)
{
    for (QAction* action : menu->actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

}  // namespace

// The fixture clears SubtitleChoices before and after each test, so a choice remembered in one
// test cannot change what the next one shows. _media holds the cue files and any clips made from
// them.
class SubtitlesTest : public PlayerScreenTest {
protected:
    void SetUp() override
    {
        PlayerScreenTest::SetUp();
        // A fatal failure in the base SetUp leaves no player screens, so nothing more is prepared.
        if (HasFatalFailure())
            return;
        SubtitleChoices::clear();
        _media = std::make_unique<TempDir>();
        // Each file gets its own prefix, so the text on screen tells which source is showing.
        ASSERT_TRUE(WriteFileBytes(_media->file("a.srt"), Cues("甲", 30)));
        ASSERT_TRUE(WriteFileBytes(_media->file("b.srt"), Cues("Bee", 30)));
        ASSERT_TRUE(WriteFileBytes(_media->file("loaded.srt"), Cues("载入", 30)));
    }

    void TearDown() override
    {
        // The base teardown runs first; the remembered choices and the media folder are removed
        // only after it.
        PlayerScreenTest::TearDown();
        SubtitleChoices::clear();
        _media.reset();
    }

    // A clip with two subtitle tracks: 甲 (Chinese, the default) and Bee
    // (English, titled).
    std::string twoTrackClip()
    {
        // Muxes the 30 s test stream with a.srt as subtitle stream s:0 (chi, default) and b.srt as
        // s:1 (eng, titled "English", default cleared). It returns an empty string if ffmpeg
        // fails, and callers assert on that.
        const std::string out = _media->file("two.mkv");
        const std::string cmd = "ffmpeg -nostdin -y -v error -i '" + TestMediaTs(30) + "' -i '" + _media->file("a.srt") +
                                "' -i '" + _media->file("b.srt") +
                                "' -map 0:v -map 0:a -map 1 -map 2 -c:v copy -c:a copy -c:s srt"
                                " -metadata:s:s:0 language=chi -metadata:s:s:1 language=eng"
                                " -metadata:s:s:1 title=English -disposition:s:0 default -disposition:s:1 0 '" +
                                out + "'";
        return RunCommand(cmd) == 0 ? out : std::string();
    }

    ::testing::AssertionResult open(const std::string& path)
    {
        // Returns an AssertionResult so the failure message names the path and says which step
        // failed: no player was made, or the player did not report opened within 30 s.
        if (!_screens->openMedia(QString::fromStdString(path)))
            return ::testing::AssertionFailure() << "no player for " << path;
        if (!waitFor([&] { return player() && player()->hasOpened(); }, 30))
            return ::testing::AssertionFailure() << "did not open " << path;
        return ::testing::AssertionSuccess();
    }

    // Waits for a subtitle line starting with `prefix` on screen.
    bool lineShows(const QString& prefix, double seconds = 10)
    {
        return waitFor(
            [&] {
                // player() can be null between screens, so the label is looked up on every poll.
                QLabel* label = player() ? player()->overlay()->subtitleLabel() : nullptr;
                return label && label->isVisible() && label->text().startsWith(prefix);
            },
            seconds);
    }

    // No line at all for `seconds` of playing.
    bool staysQuiet(double seconds)
    {
        // Passes only if the label never became visible, so a passing call always takes the full
        // `seconds`.
        return !waitFor(
            [&] {
                QLabel* label = player() ? player()->overlay()->subtitleLabel() : nullptr;
                return label && label->isVisible();
            },
            seconds);
    }

    // Any menu left open is closed, and the code waits until it is gone, so the S press opens a
    // fresh menu. Focus must be on the overlay for the key to reach it. The result can be null if
    // no menu appeared within 5 s.
    QMenu* openMenu()
    {
        OverlayViewController* overlay = player()->overlay();
        if (QMenu* open = overlay->subtitleMenu())
            open->close();
        PumpUntil([&] { return overlay->subtitleMenu() == nullptr; }, 2);
        overlay->setFocus();
        QTest::keyClick(overlay, Qt::Key_S);
        PumpUntil([&] { return overlay->subtitleMenu() && overlay->subtitleMenu()->isVisible(); }, 5);
        return overlay->subtitleMenu();
    }

    int engineSelection() const
    {
        auto* native = qobject_cast<NativeMovieViewController*>(player());
        // -100 marks a player that is not the engine's native one.
        return native ? native->glviewcontroller()->subtitleSelection() : -100;
    }

    std::unique_ptr<TempDir> _media;
};

TEST_F(SubtitlesTest, TheMenuListsTheTracksAndEachChoiceChangesTheLineShown)
{
    const std::string clip = twoTrackClip();
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(open(clip));
    // The input's own choice plays first.
    ASSERT_TRUE(lineShows(QStringLiteral("甲")));

    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The menu's accessible name is checked apart from its entries.
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("字幕"));
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    // The expected order is off, then the tracks, then "load file". A track with only a language
    // shows the language name; a titled track shows the title and then the language in full-width
    // brackets (see trackName below).
    EXPECT_EQ(texts, QStringList({QStringLiteral("关闭字幕"), QStringLiteral("中文"), QStringLiteral("English（英文）"),
                                  QStringLiteral("加载字幕文件…")}));
    // The object names carry the stream index: video is 0 and audio is 1, so the subtitle streams
    // are 2 and 3. engineSelection reports the same 3 once English is chosen.
    QAction* chinese = actionNamed(menu, QStringLiteral("subtitleTrack2"));
    QAction* english = actionNamed(menu, QStringLiteral("subtitleTrack3"));
    ASSERT_TRUE(chinese && english);
    EXPECT_TRUE(chinese->isChecked());
    EXPECT_FALSE(english->isChecked());
    snapshot("subtitle_menu");

    // Arrows and Enter in the menu, as from the keyboard: the English track.
    menu->setActiveAction(english);
    // Return on the active action triggers it the way keyboard use does.
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(lineShows(QStringLiteral("Bee")));
    EXPECT_EQ(engineSelection(), 3);
    snapshot("subtitle_english");

    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(actionNamed(menu, QStringLiteral("subtitleTrack3"))->isChecked());
    // Turning subtitles off must reach the engine as FFP_SUBTITLE_NONE and leave the screen empty
    // for 1.5 s.
    actionNamed(menu, QStringLiteral("subtitleOff"))->trigger();
    EXPECT_EQ(engineSelection(), FFP_SUBTITLE_NONE);
    EXPECT_TRUE(staysQuiet(1.5));

    // A file from the dialog takes the place of the tracks.
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    actionNamed(menu, QStringLiteral("loadSubtitleFile"))->trigger();
    OverlayViewController* overlay = player()->overlay();
    // The dialog is polled for because it does not appear at once.
    ASSERT_TRUE(waitFor([&] { return overlay->subtitleDialog() && overlay->subtitleDialog()->isVisible(); }, 5));
    QFileDialog* dialog = overlay->subtitleDialog();
    // Both paths are made canonical, so a temp folder reached through a symlink still compares
    // equal.
    EXPECT_EQ(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(QString::fromStdString(_media->path())).canonicalFilePath())
        << "the dialog opens beside the video";
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("加载字幕文件"));
    snapshot("subtitle_dialog");
    // Typed into the file name field, as a user does, and Enter.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // A bare name resolves against the dialog's folder, which is _media.
    name->setText(QStringLiteral("loaded.srt"));
    QTest::keyClick(name, Qt::Key_Return);
    // The dialog going away shows that the typed name was accepted.
    EXPECT_TRUE(waitFor([&] { return overlay->subtitleDialog() == nullptr; }, 5)) << "the dialog stayed";
    ASSERT_TRUE(lineShows(QStringLiteral("载入")));
    EXPECT_EQ(engineSelection(), FFP_SUBTITLE_FILE);
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // Once a file is loaded, the menu gains a checked entry named after the file.
    QAction* shown = actionNamed(menu, QStringLiteral("subtitleFileShown"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("字幕文件：loaded.srt"));
    EXPECT_TRUE(shown->isChecked());
    menu->close();

    // The same video again in this run: the file chosen, not the default track.
    _screens->closePlayer();
    ASSERT_TRUE(waitFor([&] { return player() == nullptr; }, 10));
    ASSERT_TRUE(open(clip));
    EXPECT_TRUE(lineShows(QStringLiteral("载入")));
    EXPECT_EQ(engineSelection(), FFP_SUBTITLE_FILE);
}

TEST_F(SubtitlesTest, AFileNamedLikeTheVideoShowsUnlessTheUserChoseOtherwise)
{
    // The copy is named movie.mp4 so that movie.srt in the same folder counts as its sidecar.
    const std::string video = _media->file("movie.mp4");
    std::filesystem::copy_file(TestMediaMp4(20), video);
    ASSERT_TRUE(WriteFileBytes(_media->file("movie.srt"), Cues("旁", 20)));
    ASSERT_TRUE(open(video));
    ASSERT_TRUE(lineShows(QStringLiteral("旁")));
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QAction* shown = actionNamed(menu, QStringLiteral("subtitleFileShown"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("字幕文件：movie.srt"));
    // Turning subtitles off records a choice for this video.
    actionNamed(menu, QStringLiteral("subtitleOff"))->trigger();
    EXPECT_TRUE(staysQuiet(1.0));

    // Opened again, the choice (nothing) holds over the file beside it.
    _screens->closePlayer();
    ASSERT_TRUE(waitFor([&] { return player() == nullptr; }, 10));
    ASSERT_TRUE(open(video));
    // The remembered "off" wins over the sidecar found beside the video.
    EXPECT_TRUE(staysQuiet(1.5));
    EXPECT_EQ(engineSelection(), FFP_SUBTITLE_NONE);
}

TEST_F(SubtitlesTest, ABadFileShowsNothingAndTheVideoPlaysOn)
{
    const std::string video = _media->file("clip.mp4");
    std::filesystem::copy_file(TestMediaMp4(20), video);
    // A fixed byte pattern (i·37 mod 253) fills 8 KiB and is not SRT text.
    std::string noise(8192, '\0');
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = char(i * 37 % 253);
    ASSERT_TRUE(WriteFileBytes(_media->file("noise.srt"), noise));
    ASSERT_TRUE(open(video));
    // The junk file still loads as far as loadSubtitleFile's result goes. What is checked is that
    // no line shows, the position moves on by more than 0.5 s during the 1.5 s wait, and the
    // player stays open.
    ASSERT_TRUE(player()->loadSubtitleFile(QString::fromStdString(_media->file("noise.srt"))));
    const double before = player()->mediaPosition();
    EXPECT_TRUE(staysQuiet(1.5));
    EXPECT_GT(player()->mediaPosition(), before + 0.5);
    EXPECT_FALSE(player()->isClosed());
    // Another file still loads afterwards.
    ASSERT_TRUE(player()->loadSubtitleFile(QString::fromStdString(_media->file("loaded.srt"))));
    EXPECT_TRUE(lineShows(QStringLiteral("载入")));
}

// From the cases: a file with the exact base name wins over language variants, and the suffix
// match ignores case. .zh is preferred over other languages, and another language's file is taken
// when neither exists. Names that only share a prefix, have two parts before the suffix, or are
// not subtitle types give nothing.
TEST(SubtitleChoices, FindsTheFileBesideALocalVideo)
{
    struct Case {
        const char* name;
        std::vector<const char*> files;  // beside "m.mp4"
        const char* expected;            // "" for none
    };
    const Case cases[] = {
        {"same name", {"m.srt", "m.en.srt"}, "m.srt"},
        {"upper-case suffix", {"m.ASS"}, "m.ASS"},
        {"Chinese first", {"m.en.srt", "m.zh.srt"}, "m.zh.srt"},
        {"any language", {"m.en.ass", "m.fr.srt"}, "m.en.ass"},
        {"another video's", {"n.srt", "mm.srt"}, ""},
        {"two parts between", {"m.cut.en.srt"}, ""},
        {"not a subtitle", {"m.txt", "m.nfo"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so files from an earlier case cannot match.
        TempDir dir;
        ASSERT_TRUE(WriteFileBytes(dir.file("m.mp4"), "video"));
        for (const char* file : c.files)
            ASSERT_TRUE(WriteFileBytes(dir.file(file), "1\n00:00:01,000 --> 00:00:02,000\nx\n"));
        // An empty `expected` stands for "no sidecar", which is compared as an empty path.
        const std::string expected = *c.expected ? dir.file(c.expected) : std::string();
        EXPECT_EQ(SubtitleChoices::sidecarFor(dir.file("m.mp4")), expected);
    }
    // A web address never gets a sidecar.
    EXPECT_EQ(SubtitleChoices::sidecarFor("http://127.0.0.1/m.mp4"), "");
    // trackName(title, language, number): a language alone gives its name, a title and language
    // give "title（language）", and "und" without a title falls back to "字幕 n" using the number
    // passed.
    EXPECT_EQ(SubtitleChoices::trackName(QString(), QStringLiteral("chi"), 1), QStringLiteral("中文"));
    EXPECT_EQ(SubtitleChoices::trackName(QStringLiteral("导演评论"), QStringLiteral("chi"), 1),
              QStringLiteral("导演评论（中文）"));
    EXPECT_EQ(SubtitleChoices::trackName(QString(), QStringLiteral("und"), 2), QStringLiteral("字幕 2"));
}

TEST_F(SubtitlesTest, AServiceVideoShowsAFileFollowingItsPositionAndSeeks)
{
    ASSERT_TRUE(playPastAdvertisement(demoVideo()));
    // A playlist has no tracks of its own to offer; a file it takes.
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList names;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            names << action->objectName();
    // A playlist offers only "off" and "load file": there are no track entries and no file entry
    // yet.
    EXPECT_EQ(names, QStringList({QStringLiteral("subtitleOff"), QStringLiteral("loadSubtitleFile")}));
    menu->close();
    ASSERT_TRUE(player()->loadSubtitleFile(QString::fromStdString(_media->file("loaded.srt"))));
    EXPECT_EQ(engineSelection(), FFP_SUBTITLE_FILE);
    ASSERT_TRUE(lineShows(QStringLiteral("载入")));

    // After a seek the lines are those of the new place.
    player()->seekTo(6);
    // Cue n shows from 0.1+0.5n s, so at 6 s cue 11 (5.6–6.05) or cue 12 (6.1–6.55) is due.
    // Waiting for a number of 11 or more skips lines left over from before the seek, and the limit
    // of 14 allows about a second of play.
    int shownAt6 = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            QLabel* label = player()->overlay()->subtitleLabel();
            if (!label->isVisible() || !label->text().startsWith(QStringLiteral("载入 ")))
                return false;
            // mid(3) skips the two-character prefix and its space.
            shownAt6 = label->text().mid(3).toInt();
            return shownAt6 >= 11;
        },
        10));
    EXPECT_LE(shownAt6, 14) << "the line of 6 s (11 or 12), or just after";

    // kSubtitleOff must reach the engine as FFP_SUBTITLE_NONE, even with a file loaded.
    ASSERT_TRUE(player()->chooseSubtitleTrack(OverlayPlayer::kSubtitleOff));
    EXPECT_EQ(engineSelection(), FFP_SUBTITLE_NONE);
    EXPECT_TRUE(staysQuiet(1.5));
}
