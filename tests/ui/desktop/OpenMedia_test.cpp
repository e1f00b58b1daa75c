// Opening from the window as a user does: files and links dropped on it,
// Ctrl+O answered in the file dialog, Ctrl+L with a typed address served by a
// local HTTP server. What plays opens in the player; what cannot (a damaged
// file, another scheme, a missing path, a folder) ends in the failure alert,
// and a video already playing is not disturbed by a refused drop.
#include "tests/support/range_file_server.h"
#include "tests/ui/player/player_fixture.h"

#include "ui/desktop/AddressDialog.h"
#include "ui/desktop/DesktopSession.h"
#include "ui/desktop/MediaInput.h"
#include "ui/desktop/OpenMediaActions.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>

#include <random>

#include <unistd.h>

namespace {

struct DropResult {
    bool entered = false;  // the drag was taken on entering
    bool dropped = false;  // the drop was taken
};

// A drag from another application reaching `target` and let go there, as the
// window system hands it over; `target` may be any widget in the window.
DropResult dropOn(QWidget* target, QMimeData* mime)
{
    DropResult result;
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    result.entered = enter.isAccepted();
    if (!result.entered)
        return result;
    QDragMoveEvent move(at + QPoint(1, 1), Qt::CopyAction | Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at + QPoint(1, 1)), Qt::CopyAction | Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    result.dropped = drop.isAccepted();
    return result;
}

QMimeData* urlsMime(const QList<QUrl>& urls)
{
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

QMimeData* textMime(const QString& text)
{
    auto* mime = new QMimeData;
    mime->setText(text);
    return mime;
}

bool failureAlertShown()
{
    for (AlertView* alert : AlertView::visibleAlerts())
        if (alert->title() == QStringLiteral("播放失败") && !alert->isDismissed())
            return true;
    return false;
}

}  // namespace

class OpenMediaTest : public PlayerScreenTest {
protected:
    void SetUp() override
    {
        PlayerScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        setenv("VEXA_MPV_AO", "null", 1);
        _media = std::make_unique<TempDir>();
        const std::string clip = TestMediaMp4(20);
        ASSERT_FALSE(clip.empty());
        std::filesystem::copy_file(clip, _media->file("clip.mp4"));
        // Bytes no demuxer makes sense of, under a name that promises video.
        std::mt19937 random(7);
        std::string noise(256 * 1024, '\0');
        for (char& c : noise)
            c = char(random());
        ASSERT_TRUE(WriteFileBytes(_media->file("damaged.mp4"), noise));
        std::filesystem::create_directory(_media->file("folder.mp4"));
        _server = std::make_unique<RangeFileServer>(_media->path());

        // As the application makes it, on no bus: only the window matters.
        DesktopSession::Host host;
        host.openMedia = [this](const QString& media) {
            _opened.append(media);
            return _screens->openMedia(media);
        };
        _session = std::make_unique<DesktopSession>(*_screens, _window.get(), std::move(host),
                                                    QDBusConnection(QStringLiteral("never-connected")));
        _actions = _session->openMediaActions();
        ASSERT_NE(_actions, nullptr);
        activate();
    }

    // Shortcuts act in the active window only. With no window manager on the
    // test display nobody hands the activation back after a dialog closed or
    // the first GL view made Qt re-create the window, so the test does.
    void activate()
    {
        _window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(_window.get()));
    }

    void TearDown() override
    {
        _session.reset();
        PlayerScreenTest::TearDown();
        _server.reset();
        _media.reset();
    }

    QString file(const char* name) const { return QString::fromStdString(_media->file(name)); }
    QString served(const char* name) const { return QString::fromStdString(_server->url(std::string("/") + name)); }

    // Waits for the outcome of an open: a player whose video opened, or the
    // failure alert. Either way the application is still answering.
    enum class Outcome { Played, Alert, Nothing };
    Outcome outcome(double seconds = 40)
    {
        Outcome seen = Outcome::Nothing;
        waitFor(
            [&] {
                if (failureAlertShown())
                    seen = Outcome::Alert;
                else if (player() && player()->hasOpened())
                    seen = Outcome::Played;
                return seen != Outcome::Nothing;
            },
            seconds);
        return seen;
    }

    // Leaves the alert and the player behind, as the user would.
    void reset()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        _screens->closePlayer();
        waitFor([&] { return player() == nullptr; }, 10);
        _opened.clear();
    }

    // The widget a pointer over the middle of the window is over.
    QWidget* underPointer() const
    {
        QWidget* at = _window->childAt(_window->rect().center());
        return at ? at : _window.get();
    }

    std::unique_ptr<TempDir> _media;
    std::unique_ptr<RangeFileServer> _server;
    std::unique_ptr<DesktopSession> _session;
    OpenMediaActions* _actions = nullptr;
    QStringList _opened;
};

TEST(MediaInput, TellsWhatCanPlayBeforeAnyPlayerStarts)
{
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.file("a b.mp4"), "x"));
    struct Case {
        QUrl url;
        QString expected;  // empty: refused
    } cases[] = {
        {QUrl(QStringLiteral("http://127.0.0.1:1/v.mp4")), QStringLiteral("http://127.0.0.1:1/v.mp4")},
        {QUrl(QStringLiteral("HTTPS://a.example/live.m3u8?x=1")), QStringLiteral("https://a.example/live.m3u8?x=1")},
        {QUrl(QStringLiteral("http:///v.mp4")), {}},
        {QUrl(QStringLiteral("ftp://a.example/v.mp4")), {}},
        {QUrl(QStringLiteral("rtmp://a.example/live")), {}},
        {QUrl::fromLocalFile(QString::fromStdString(dir.file("a b.mp4"))), QString::fromStdString(dir.file("a b.mp4"))},
        {QUrl::fromLocalFile(QString::fromStdString(dir.file("missing.mp4"))), {}},
        {QUrl::fromLocalFile(QString::fromStdString(dir.path())), {}},
        {QUrl(QStringLiteral("file://elsewhere/tmp/v.mp4")), {}},
        {QUrl(QStringLiteral("v.mp4")), {}},
        {QUrl(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        EXPECT_EQ(MediaInput::playable(c.url), c.expected);
    }
    // A file its owner may not read (root reads everything, so only then).
    if (geteuid() != 0) {
        ASSERT_TRUE(WriteFileBytes(dir.file("locked.mp4"), "x"));
        std::filesystem::permissions(dir.file("locked.mp4"), std::filesystem::perms::none);
        EXPECT_EQ(MediaInput::playable(QUrl::fromLocalFile(QString::fromStdString(dir.file("locked.mp4")))), QString());
    }

    // Links a drag carries: its list without subtitle files, or its text when
    // that is one absolute link or path.
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/v/a.SRT")), QUrl::fromLocalFile(QStringLiteral("/v/a.mkv")),
                  QUrl(QStringLiteral("https://a.example/b.mp4"))});
    EXPECT_EQ(MediaInput::droppedLinks(&urls),
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/v/a.mkv")), QUrl(QStringLiteral("https://a.example/b.mp4"))}));
    struct TextCase {
        const char* text;
        QList<QUrl> expected;
    } texts[] = {
        {"  https://a.example/b.m3u8\n", {QUrl(QStringLiteral("https://a.example/b.m3u8"))}},
        {"/home/u/v.mp4", {QUrl::fromLocalFile(QStringLiteral("/home/u/v.mp4"))}},
        {"ftp://a.example/v.mp4", {QUrl(QStringLiteral("ftp://a.example/v.mp4"))}},
        {"some words", {}},
        {"http://a.example/1\nhttp://a.example/2", {}},
        {"/home/u/v.ass", {}},
    };
    for (const TextCase& t : texts) {
        SCOPED_TRACE(t.text);
        QMimeData mime;
        mime.setText(QString::fromUtf8(t.text));
        EXPECT_EQ(MediaInput::droppedLinks(&mime), t.expected);
    }
}

TEST_F(OpenMediaTest, DropsPlayWhatCanPlayAndTellWhatCannot)
{
    struct Case {
        const char* name;
        std::function<QMimeData*()> mime;
        Outcome expected;
        bool reachesPlayer;  // the player was asked (else refused before it)
    };
    const Case cases[] = {
        {"local file", [&] { return urlsMime({QUrl::fromLocalFile(file("clip.mp4"))}); }, Outcome::Played, true},
        {"served address", [&] { return urlsMime({QUrl(served("clip.mp4"))}); }, Outcome::Played, true},
        {"address as text", [&] { return textMime(served("clip.mp4")); }, Outcome::Played, true},
        {"damaged file", [&] { return urlsMime({QUrl::fromLocalFile(file("damaged.mp4"))}); }, Outcome::Alert, true},
        {"other scheme", [&] { return urlsMime({QUrl(QStringLiteral("ftp://127.0.0.1/clip.mp4"))}); }, Outcome::Alert,
         false},
        {"missing file", [&] { return urlsMime({QUrl::fromLocalFile(file("missing.mp4"))}); }, Outcome::Alert, false},
        {"folder", [&] { return urlsMime({QUrl::fromLocalFile(file("folder.mp4"))}); }, Outcome::Alert, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> mime(c.mime());
        const DropResult result = dropOn(_window.get(), mime.get());
        EXPECT_TRUE(result.entered);
        EXPECT_TRUE(result.dropped);
        EXPECT_EQ(outcome(), c.expected);
        EXPECT_EQ(!_opened.isEmpty(), c.reachesPlayer) << _opened.join(' ').toStdString();
        if (c.expected == Outcome::Alert && !c.reachesPlayer) {
            EXPECT_EQ(player(), nullptr) << "a player started for what cannot play";
        }
        reset();
    }

    // Text that names nothing is not taken at all.
    std::unique_ptr<QMimeData> text(textMime(QStringLiteral("hello")));
    EXPECT_FALSE(dropOn(_window.get(), text.get()).entered);
    // A subtitle file with no video playing is taken, and never played.
    std::unique_ptr<QMimeData> subtitle(urlsMime({QUrl::fromLocalFile(file("clip.srt"))}));
    EXPECT_TRUE(dropOn(_window.get(), subtitle.get()).dropped);
    PumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(player(), nullptr);
    EXPECT_TRUE(_opened.isEmpty());
    EXPECT_FALSE(failureAlertShown());
}

TEST_F(OpenMediaTest, ASubtitleFileDroppedOnThePlayingVideoShowsWithIt)
{
    // Lines every half second for the whole clip.
    std::string srt;
    for (int n = 0; n < 38; n++) {
        char cue[96];
        snprintf(cue, sizeof(cue), "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\n拖入 %d\n\n", n + 1, n / 2, n % 2 * 500,
                 n / 2, n % 2 * 500 + 450, n);
        srt += cue;
    }
    ASSERT_TRUE(WriteFileBytes(_media->file("clip.srt"), srt));
    auto lineShows = [&] {
        return waitFor(
            [&] {
                QLabel* label = player() ? player()->overlay()->subtitleLabel() : nullptr;
                return label && label->isVisible() && label->text().startsWith(QStringLiteral("拖入"));
            },
            10);
    };

    std::unique_ptr<QMimeData> video(urlsMime({QUrl::fromLocalFile(file("clip.mp4"))}));
    ASSERT_TRUE(dropOn(_window.get(), video.get()).dropped);
    ASSERT_EQ(outcome(), Outcome::Played);
    KavoMovieViewController* playing = player();
    // On the video's widgets, as the pointer finds them.
    std::unique_ptr<QMimeData> subtitle(urlsMime({QUrl::fromLocalFile(file("clip.srt"))}));
    const DropResult result = dropOn(underPointer(), subtitle.get());
    EXPECT_TRUE(result.entered);
    EXPECT_TRUE(result.dropped);
    EXPECT_TRUE(lineShows());
    EXPECT_EQ(player(), playing) << "the subtitle file was played instead of loaded";
    EXPECT_FALSE(playing->isClosed());
    EXPECT_EQ(_opened.size(), 1);
    EXPECT_EQ(playing->subtitleFile(), file("clip.srt"));
    reset();

    // A video with its subtitles, dropped together: both.
    std::unique_ptr<QMimeData> both(
        urlsMime({QUrl::fromLocalFile(file("clip.srt")), QUrl::fromLocalFile(file("clip.mp4"))}));
    ASSERT_TRUE(dropOn(_window.get(), both.get()).dropped);
    ASSERT_EQ(outcome(), Outcome::Played);
    EXPECT_EQ(_opened, QStringList({file("clip.mp4")}));
    EXPECT_TRUE(lineShows());
    EXPECT_FALSE(failureAlertShown());
}

TEST_F(OpenMediaTest, ADropOnThePlayingVideoReplacesItOrLeavesItPlaying)
{
    std::unique_ptr<QMimeData> first(urlsMime({QUrl::fromLocalFile(file("clip.mp4"))}));
    ASSERT_TRUE(dropOn(_window.get(), first.get()).dropped);
    ASSERT_EQ(outcome(), Outcome::Played);
    KavoMovieViewController* playing = player();

    // Refused on top of a video: the alert, and the video plays on.
    std::unique_ptr<QMimeData> refused(urlsMime({QUrl(QStringLiteral("ftp://127.0.0.1/clip.mp4"))}));
    ASSERT_NE(underPointer(), _window.get());
    EXPECT_TRUE(dropOn(underPointer(), refused.get()).dropped) << "the player's widgets kept the drop from the window";
    EXPECT_TRUE(waitFor(failureAlertShown, 10));
    EXPECT_EQ(player(), playing);
    EXPECT_FALSE(playing->isClosed());
    for (AlertView* alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);

    // Several links: the first plays, in place of the video.
    std::unique_ptr<QMimeData> next(urlsMime({QUrl(served("clip.mp4")), QUrl::fromLocalFile(file("clip.mp4"))}));
    EXPECT_TRUE(dropOn(underPointer(), next.get()).dropped);
    EXPECT_TRUE(waitFor([&] { return player() && player() != playing && player()->hasOpened(); }, 40));
    EXPECT_EQ(_opened.last(), served("clip.mp4"));
    EXPECT_FALSE(failureAlertShown());
}

TEST_F(OpenMediaTest, CtrlOAnsweredInTheFileDialog)
{
    struct Case {
        const char* name;
        QString answer;  // empty: the dialog is cancelled
        Outcome expected;
    };
    const Case cases[] = {
        {"video", file("clip.mp4"), Outcome::Played},
        {"damaged", file("damaged.mp4"), Outcome::Alert},
        {"cancelled", QString(), Outcome::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        activate();
        QTest::keyClick(_window.get(), Qt::Key_O, Qt::ControlModifier);
        QFileDialog* dialog = _actions->fileDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }, 5));
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->nameFilters().size(), 2);
        // A second Ctrl+O brings the same dialog back rather than another.
        _actions->openFile();
        EXPECT_EQ(_actions->fileDialog(), dialog);
        if (c.answer.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // Typed into the file name field, as a user does, and Enter.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(c.answer);
            QTest::keyClick(name, Qt::Key_Return);
        }
        EXPECT_TRUE(waitFor([&] { return _actions->fileDialog() == nullptr; }, 5)) << "the dialog stayed";
        EXPECT_EQ(outcome(c.expected == Outcome::Nothing ? 1 : 40), c.expected);
        reset();
    }

    // The next dialog opens in the folder of the last file chosen.
    activate();
    QTest::keyClick(_window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_NE(_actions->fileDialog(), nullptr);
    EXPECT_EQ(_actions->fileDialog()->directory().absolutePath(), QString::fromStdString(_media->path()));
    _actions->fileDialog()->reject();
}

TEST_F(OpenMediaTest, CtrlLTakesOnlyWebAddresses)
{
    // Pressed while a video plays and its controls have the keys: the dialog
    // opens and the player's own L (the screen lock) is not touched.
    ASSERT_TRUE(_screens->openMedia(file("clip.mp4")));
    ASSERT_EQ(outcome(), Outcome::Played);
    KavoMovieViewController* playing = player();
    activate();
    QTest::keyClick(playing->overlay(), Qt::Key_L, Qt::ControlModifier);
    AddressDialog* dialog = _actions->addressDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }, 5));
    EXPECT_FALSE(playing->overlay()->screenLocked());

    // Typed texts that are no web address keep the play button off, and
    // Enter on them does nothing.
    const QStringList notAddresses = {QString(), QStringLiteral("ftp://127.0.0.1/clip.mp4"),
                                      QStringLiteral("127.0.0.1/clip.mp4"), QStringLiteral("http://"), file("clip.mp4")};
    for (const QString& text : notAddresses) {
        SCOPED_TRACE(text.toStdString());
        dialog->addressEdit()->setText(text);
        EXPECT_FALSE(dialog->playButton()->isEnabled());
    }
    QTest::keyClick(dialog->addressEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());

    dialog->addressEdit()->clear();
    QTest::keyClicks(dialog->addressEdit(), served("clip.mp4"));
    EXPECT_TRUE(dialog->playButton()->isEnabled());
    QTest::mouseClick(dialog->playButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return _actions->addressDialog() == nullptr; }, 5));
    EXPECT_TRUE(waitFor([&] { return player() && player() != playing && player()->hasOpened(); }, 40));
    EXPECT_EQ(_opened, QStringList{served("clip.mp4")});
    EXPECT_FALSE(failureAlertShown());

    // An address the server does not have fails in the player, with the
    // alert, and the application answers on.
    activate();
    QTest::keyClick(_window.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_NE(_actions->addressDialog(), nullptr);
    _actions->addressDialog()->addressEdit()->setText(served("gone.mp4"));
    QTest::keyClick(_actions->addressDialog()->addressEdit(), Qt::Key_Return);
    EXPECT_TRUE(waitFor(failureAlertShown, 60));
}
