// The live tab against the demo service, with the service's clock and the
// screen's own clock set to the same instant (Wednesday 28 February 2024,
// 11:10 local time): the day's lists in both columns, the interview
// category, reminders with the push service and across a restart, clicks on
// the rows, the calendar in several time zones, and the empty day.
#include "tests/ui/browse/browse_fixture.h"

#include "app/content/Utility.h"
#include "app/services/PushService.h"
#include "app/store/DatabaseHelper.h"
#include "platform/SystemBrowser.h"
#include "ui/browse/cells/CatalogView.h"
#include "ui/browse/detail/RelativeVideoView.h"
#include "ui/browse/live/LeftLiveCellView.h"
#include "ui/browse/live/LiveCalendar.h"
#include "ui/browse/live/LiveReminder.h"
#include "ui/browse/live/LiveViewController.h"
#include "ui/shell/MPTabBarController.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>

#include <ctime>
#include <mutex>

namespace {

// The wall-clock time is read in the process's current time zone. Under each TZ set by
// LiveCalendarZones, the same arguments therefore give a different instant, each meaning that
// local time.
int64_t localInstant(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime).toSecsSinceEpoch();
}

// Every widget of the application is searched. The first visible QLabel whose text matches exactly
// is returned, or null if none matches.
QLabel* shownText(const QString& text) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* label = qobject_cast<QLabel*>(w); label && label->isVisible() && label->text() == text)
            return label;
    return nullptr;
}

// The application's screens with the detail screen and the full-screen
// player replaced by recorders of what they were given.
struct Recorded {
    // detailed and played keep their calls in order. openers gets one entry for every call of
    // either kind.
    VideoList detailed;
    VideoList played;
    // QPointer turns null if the opening controller is destroyed, so a later read never dangles.
    QList<QPointer<ViewController>> openers;
};

class RecordingScreens : public ApplicationScreens {
public:
    explicit RecordingScreens(Recorded* recorded) : _recorded(recorded) {}
    // The video and its opener are recorded. A plain ViewController marked with the detailPanel
    // property stands in the detail screen's place.
    ViewController* createVideoInfo(const VideoPtr& video, ViewController* parentViewController) override {
        _recorded->detailed.push_back(video);
        _recorded->openers.append(parentViewController);
        auto* screen = new ViewController;
        screen->setProperty("detailPanel", true);
        return screen;
    }
    bool playVideo(const VideoPtr& video, ViewController* parentViewController) override {
        _recorded->played.push_back(video);
        _recorded->openers.append(parentViewController);
        return true;
    }

private:
    // This points at the fixture's _recorded member.
    Recorded* _recorded;
};

class LiveFixture : public BrowseFixture {
protected:
    // The service and the screen are given this same instant. Because it is built in local time,
    // it means the same wall-clock time under every zone the calendar suite sets.
    static int64_t suiteNow() { return localInstant(2024, 2, 28, 11, 10); }

    static void SetUpTestSuite() {
        // The demo service is started once for the whole suite. It gets the instant as "--now
        // @<seconds>", so its idea of "today" matches the screen's.
        service() = std::make_unique<DemoService>();
        ASSERT_TRUE(service()->Start("", "", {"--now", "@" + std::to_string(suiteNow())}))
            << "demo service did not start";
    }

    void SetUp() override {
        // The clock and the browser opener are set before BrowseFixture::SetUp, so the application
        // built there already reads the fixed clock.
        LiveViewController::setNow(suiteNow());
        platform::setBrowserOpener([this](const std::string& url) {
            // _opened is also read through opened() under this same lock.
            std::lock_guard<std::mutex> lock(_openedLock);
            _opened.push_back(url);
            return true;
        });
        BrowseFixture::SetUp();
    }

    void TearDown() override {
        // The application is torn down first. The opener and the fixed clock are reset only after
        // nothing can call them any more.
        BrowseFixture::TearDown();
        platform::setBrowserOpener({});
        LiveViewController::setNow(std::nullopt);
    }

    std::unique_ptr<ApplicationScreens> makeScreens() override {
        // _recordScreens must already be true when makeScreens is called; LiveRows sets it before
        // calling SetUp.
        if (_recordScreens)
            return std::make_unique<RecordingScreens>(&_recorded);
        return BrowseFixture::makeScreens();
    }

    LiveViewController* screen() const { return tab<LiveViewController>(); }

    // Shows the live tab and waits for its lists.
    void open() {
        // Tab 3 is the live tab. The wait holds until its first load has finished.
        _delegate->tabBarController()->setSelectedIndex(3);
        ASSERT_NE(screen(), nullptr);
        ASSERT_TRUE(waitFor([&] { return !screen()->isLoading(); }));
    }

    void chooseInterviews() {
        // Row 0 of the catalog must have exactly two buttons; the second one chooses the interview
        // lists.
        QList<QPushButton*> buttons = screen()->catalogView()->buttons(0);
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons[1]->text(), QStringLiteral("嘉宾访谈"));
        click(buttons[1]);
        ASSERT_TRUE(waitFor([&] { return !screen()->isLoading(); }));
    }

    // Titles are read from each row's programme, not from its label, so cut or wrapped titles
    // still compare whole.
    static QStringList titles(const QList<LeftLiveCellView*>& rows) {
        QStringList out;
        for (LeftLiveCellView* row : rows)
            out << QString::fromStdString(textOrEmpty(row->liveVideo()->title));
        return out;
    }
    static QStringList states(const QList<LeftLiveCellView*>& rows) {
        QStringList out;
        for (LeftLiveCellView* row : rows)
            out << row->infoLabel()->text();
        return out;
    }
    // Returns the first row whose programme has this title, or null. Callers assert on the result
    // before using it.
    LeftLiveCellView* row(const QList<LeftLiveCellView*>& rows, const QString& title) const {
        for (LeftLiveCellView* r : rows)
            if (QString::fromStdString(textOrEmpty(r->liveVideo()->title)) == title)
                return r;
        return nullptr;
    }

    // What the service kept of this device's reminders, and every reminder
    // request it saw from this device.
    nlohmann::json reminders(const char* kind = "reminders") const {
        // The service records requests from every device. Only entries carrying this device's
        // token are kept. kind chooses between the reminders the service still holds and every
        // reminder request it received.
        nlohmann::json mine = nlohmann::json::array();
        for (const auto& r : control(std::string("/control/received?kind=") + kind))
            if (r.value("token", "") == _delegate->deviceToken())
                mine.push_back(r);
        return mine;
    }

    std::vector<std::string> opened() {
        // A copy is returned, so the caller can iterate it without holding the lock.
        std::lock_guard<std::mutex> lock(_openedLock);
        return _opened;
    }

    // Read by makeScreens during SetUp, so it has to be set before LiveFixture::SetUp runs.
    bool _recordScreens = false;
    Recorded _recorded;
    std::mutex _openedLock;
    std::vector<std::string> _opened;
};

class LiveScreen : public LiveFixture {};

TEST_F(LiveScreen, TodaysSportsFillBothColumnsWithTheirStatesAndTheHotItem) {
    open();
    EXPECT_EQ(screen()->currentModifyDate(), QDate(2024, 2, 28));
    // The sports lists are fetched once for the single day, with begin and end both set to it. The
    // interview lists are not fetched until that category is chosen.
    EXPECT_EQ(received("/sports_all/client_api", {"begin=2024-02-28", "end=2024-02-28"}).size(), 1u);
    EXPECT_TRUE(received("/video_pc_client/program_list").empty());

    // 11:10: the NBA game ended at 11:00, the table tennis final is on air.
    EXPECT_EQ(titles(screen()->leftRows()),
              (QStringList{"CBA联赛 广东 vs 北京", "中超 山东 vs 上海", "全国田径锦标赛 男子百米决赛", "英超 曼联 vs 切尔西"}))
        << "in the order of the day";
    // Left rows are only upcoming programmes, each with its notify button and no state label.
    for (LeftLiveCellView* left : screen()->leftRows()) {
        EXPECT_EQ(left->liveCellDirection(), LeftLiveCellView::kLeftDirection);
        EXPECT_FALSE(left->notifyButton()->isHidden());
        EXPECT_TRUE(left->infoLabel()->isHidden());
        EXPECT_EQ(left->width(), 400);
    }
    EXPECT_EQ(screen()->leftRows().first()->time2Label()->text(), QStringLiteral("12:30 - 14:30"));

    // The right column lists every programme of the day: the one on air, the upcoming ones and the
    // ended one, each with its state text.
    EXPECT_EQ(titles(screen()->rightRows()),
              (QStringList{"正在直播 乒乓球公开赛 决赛", "CBA联赛 广东 vs 北京", "中超 山东 vs 上海",
                           "全国田径锦标赛 男子百米决赛", "英超 曼联 vs 切尔西", "NBA常规赛 湖人 vs 凯尔特人"}));
    EXPECT_EQ(states(screen()->rightRows()),
              (QStringList{"进行中", "即将开始", "即将开始", "即将开始", "即将开始", "已结束"}));
    for (LeftLiveCellView* right : screen()->rightRows()) {
        EXPECT_EQ(right->width(), 460);
        EXPECT_TRUE(right->notifyButton()->isHidden());
        // A right row can be tapped unless its state is the ended one, the last state in the list
        // above.
        EXPECT_EQ(right->isTappable(), right->infoLabel()->text() != QStringLiteral("已结束"));
    }
    // Right rows are stacked from the top without gaps.
    EXPECT_EQ(screen()->rightRows()[1]->y(), screen()->rightRows()[0]->y() + LeftLiveCellView::kHeight);

    EXPECT_TRUE(screen()->todayNoHotLabel()->isHidden());
    EXPECT_EQ(screen()->todayHotNameLabel()->text(), QStringLiteral("正在直播 乒乓球公开赛 决赛"));
    // Only the fixed prefix and the first digit of the minute are pinned.
    EXPECT_TRUE(screen()->todayHotTimeLabel()->text().startsWith(QStringLiteral("今日热点 10:4")))
        << screen()->todayHotTimeLabel()->text().toStdString();
    EXPECT_TRUE(screen()->rightNodataButton()->isHidden());
}

TEST_F(LiveScreen, TheInterviewCategoryListsOnlyInterviews) {
    open();
    chooseInterviews();
    // Choosing the interviews switches the live type to 2. It also fetches the interview programme
    // list, from the day to the next day.
    EXPECT_EQ(screen()->getLiveType(), 2);
    EXPECT_EQ(received("/video_pc_client/program_list", {"sdate=20240228", "edate=20240229"}).size(), 1u);
    EXPECT_EQ(titles(screen()->rightRows()),
              (QStringList{"名人访谈 对话青年导演", "嘉宾在线聊天室", "科技前沿 人工智能与未来生活", "文化沙龙 作家谈新书创作",
                           "财经早班车 专家解读本周经济形势"}));
    EXPECT_EQ(states(screen()->rightRows()), (QStringList{"进行中", "进行中", "即将开始", "即将开始", "已结束"}));
    // Every interview row carries the same programmeName.
    for (LeftLiveCellView* right : screen()->rightRows())
        EXPECT_EQ(textOrEmpty(right->liveVideo()->programName), "嘉聊");
    EXPECT_EQ(titles(screen()->leftRows()), (QStringList{"科技前沿 人工智能与未来生活", "文化沙龙 作家谈新书创作"}));
    EXPECT_EQ(screen()->todayHotTimeLabel()->text(), QStringLiteral("今日热点 10:30 - 12:00"));
    // Two programmes are on air here, matching the two rows with the first state in the list
    // above.
    EXPECT_EQ(screen()->videoNowLiveList().size(), 2u);
}

TEST_F(LiveScreen, AReminderIsSentWithTheDeviceTokenKeptAcrossARestartAndCancelledByASecondClick) {
    open();
    LeftLiveCellView* evening = row(screen()->leftRows(), QStringLiteral("英超 曼联 vs 切尔西"));
    ASSERT_TRUE(evening);
    const int id = evening->liveVideo()->livecastId;
    // The reminder key falls back to livecastId, so it must be positive.
    ASSERT_GT(id, 0);
    ASSERT_FALSE(evening->isReminderSelected());
    click(evening->notifyButton());
    // The push request is asynchronous; the success alert shows only after the service answers.
    ASSERT_TRUE(waitFor([&] { return visibleAlert(QStringLiteral("订阅成功")) != nullptr; }, 30));
    EXPECT_TRUE(evening->isReminderSelected());
    // The reminder is also kept in the local database, keyed by the same id. After a restart the
    // row's state is read back from there.
    EXPECT_TRUE(DatabaseHelper().checkLiveStateById(id));

    nlohmann::json kept = reminders();
    ASSERT_EQ(kept.size(), 1u) << kept.dump();
    EXPECT_EQ(kept[0].value("appid", ""), PushService::kAppId);
    // The device token is sent as 64 characters.
    EXPECT_EQ(kept[0].value("token", "").size(), 64u);
    EXPECT_EQ(kept[0].value("time", ""), "20:00:00") << "a 20:00 programme is reminded at 20:00, not 08:00";
    EXPECT_EQ(kept[0].value("interval", ""), "0");
    // days holds the programme's month then day, two digits each.
    EXPECT_EQ(kept[0].value("days", ""), "0228");
    EXPECT_EQ(kept[0].value("type", ""), "1");
    EXPECT_EQ(kept[0].value("stage_id", ""), std::to_string(id));
    EXPECT_EQ(kept[0].value("message", ""), "订阅了某节目,确认进入app吗?");
    EXPECT_EQ(kept[0].value("platform", ""), "apns");

    // After the relaunch, the selected reminder comes from the database only; no new request is
    // sent.
    relaunch();
    open();
    evening = row(screen()->leftRows(), QStringLiteral("英超 曼联 vs 切尔西"));
    ASSERT_TRUE(evening);
    EXPECT_TRUE(evening->isReminderSelected()) << "the reminder survives a restart";
    EXPECT_FALSE(row(screen()->leftRows(), QStringLiteral("CBA联赛 广东 vs 北京"))->isReminderSelected());
    click(evening->notifyButton());
    ASSERT_TRUE(waitFor([&] { return visibleAlert(QStringLiteral("取消订阅成功")) != nullptr; }, 30));
    EXPECT_FALSE(evening->isReminderSelected());
    EXPECT_FALSE(DatabaseHelper().checkLiveStateById(id));
    // After the cancel the service keeps nothing for this device. It did see both requests: the
    // add, then the cancel with type "0".
    EXPECT_TRUE(reminders().empty());
    nlohmann::json requests = reminders("reminder_requests");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].value("type", ""), "0");
}

TEST_F(LiveScreen, AFailingPushServiceSaysOperationFailedAndChangesNothing) {
    open();
    LeftLiveCellView* cast = row(screen()->leftRows(), QStringLiteral("CBA联赛 广东 vs 北京"));
    ASSERT_TRUE(cast);
    const int id = cast->liveVideo()->livecastId;
    struct Fault {
        const char* rule;
    };
    // Each fault rule breaks exactly one request (times=1), so the loop's two clicks each meet one
    // failure.
    for (const Fault& fault : {Fault{"demo_fail=500"}, Fault{"demo_drop=0"}}) {
        SCOPED_TRACE(fault.rule);
        control(std::string("/control/fault?match=/api/remind/add&times=1&") + fault.rule);
        click(cast->notifyButton());
        ASSERT_TRUE(waitFor([&] { return visibleAlert(QStringLiteral("操作失败")) != nullptr; }, 30));
        // The alert is dismissed so that the next round waits for a new one. An alert left showing
        // would satisfy that wait at once.
        visibleAlert(QStringLiteral("操作失败"))->dismissWithClickedButtonIndex(0, false);
        EXPECT_FALSE(cast->isReminderSelected());
        // After a failure the button is enabled again, so the user can retry.
        EXPECT_TRUE(cast->notifyButton()->isEnabled());
        EXPECT_FALSE(DatabaseHelper().checkLiveStateById(id));
    }
    // A failed cancel keeps the reminder too.
    DatabaseHelper().insertLiveState(id, Text(std::string()));
    relaunch();
    open();
    cast = row(screen()->leftRows(), QStringLiteral("CBA联赛 广东 vs 北京"));
    ASSERT_TRUE(cast && cast->isReminderSelected());
    // A cancel goes to the same /api/remind/add path, so this rule makes the cancel fail.
    control("/control/fault?match=/api/remind/add&times=1&demo_fail=500");
    click(cast->notifyButton());
    ASSERT_TRUE(waitFor([&] { return visibleAlert(QStringLiteral("操作失败")) != nullptr; }, 30));
    EXPECT_TRUE(cast->isReminderSelected());
    EXPECT_TRUE(DatabaseHelper().checkLiveStateById(id)) << "a failed cancel keeps the reminder";
}

TEST(LiveReminderKey, TheStageIdWhenNumericElseTheCastIdElseNone) {
    struct Case {
        const char* stageId;
        int livecastId;
        int id;
        const char* sent;
    };
    const Case cases[] = {
        {"2024022802", 0, 2024022802, "2024022802"},
        {"s1024", 77, 77, "77"},       // a stage id that is no number shares no key
        {"12ab", 78, 78, "78"},
        {"", 79, 79, "79"},
        {nullptr, 80, 80, "80"},
        {"99999999999", 81, 81, "81"},  // beyond the row's integer
        {"0", 0, 0, nullptr},
        {"abc", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stageId ? c.stageId : "(null)");
        LiveVideo programme;
        // For the null case stageId is left unset rather than set to an empty text.
        if (c.stageId)
            programme.stageId = std::string(c.stageId);
        programme.livecastId = c.livecastId;
        // keyOf uses stageId when all of it parses as a positive number that fits the row's
        // integer. Otherwise it uses a positive livecastId, otherwise no key. For example, "s1024"
        // with cast id 77 gives id 77, sent as "77". "0" with cast id 0 gives no key.
        auto key = LiveReminder::keyOf(programme);
        // A null sent value means no key is expected at all.
        if (!c.sent) {
            EXPECT_FALSE(key.has_value());
            continue;
        }
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->id, c.id);
        EXPECT_EQ(key->stageId, c.sent);
    }
}

class LiveRows : public LiveFixture {
protected:
    void SetUp() override {
        // This is set before the parent's SetUp, so makeScreens returns the recording screens.
        _recordScreens = true;
        LiveFixture::SetUp();
    }
};

TEST_F(LiveRows, UpcomingOpensItsPageLiveOpensItsDetailFinishedDoesNothing) {
    open();
    QList<LeftLiveCellView*> rows = screen()->rightRows();
    LeftLiveCellView* upcoming = row(rows, QStringLiteral("CBA联赛 广东 vs 北京"));
    LeftLiveCellView* live = row(rows, QStringLiteral("正在直播 乒乓球公开赛 决赛"));
    LeftLiveCellView* finished = row(rows, QStringLiteral("NBA常规赛 湖人 vs 凯尔特人"));
    ASSERT_TRUE(upcoming && live && finished);

    // An upcoming programme opens its topicUrl in the browser and never reaches the detail screen.
    click(upcoming);
    ASSERT_TRUE(waitFor([&] { return !opened().empty(); }, 10));
    EXPECT_EQ(opened().front(), textOrEmpty(upcoming->liveVideo()->topicUrl));
    EXPECT_NE(opened().front().find("/movie/detail/cast_"), std::string::npos);
    EXPECT_TRUE(_recorded.detailed.empty());

    click(finished);
    // Nothing should open for an ended programme, so a fixed wait stands in for a condition. The
    // open count stays at the one page from before.
    settle(0.5);
    EXPECT_EQ(opened().size(), 1u);
    EXPECT_TRUE(_recorded.detailed.empty());
    EXPECT_TRUE(_recorded.played.empty());

    // A programme on air goes to createVideoInfo, with the live screen as its opener.
    click(live);
    ASSERT_TRUE(waitFor([&] { return !_recorded.detailed.empty(); }, 10));
    EXPECT_EQ(_recorded.detailed.front(), live->liveVideo());
    EXPECT_EQ(_recorded.openers.front(), screen());
    EXPECT_TRUE(BrowseHost::isVideoInfoViewOpen());
    EXPECT_TRUE(_recorded.played.empty());
    // The detail view is closed so that the next click starts from the list again.
    _delegate->dismissVideoInfoView(false);
    settle();

    // With "autoFullScreen" on, a live programme plays at once.
    DatabaseHelper().setSetting("autoFullScreen", 1);
    // The setting is read when the key is pressed. The same row now plays at once, and the detail
    // count stays at the single earlier call.
    QTest::keyClick(live, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !_recorded.played.empty(); }, 10));
    EXPECT_EQ(_recorded.played.front(), live->liveVideo());
    EXPECT_EQ(_recorded.detailed.size(), 1u);
}

TEST_F(LiveRows, AClickIsDecidedByTheClockWhenItHappens) {
    open();
    LeftLiveCellView* cast = row(screen()->rightRows(), QStringLiteral("CBA联赛 广东 vs 北京"));
    ASSERT_TRUE(cast);
    ASSERT_EQ(cast->infoLabel()->text(), QStringLiteral("即将开始"));
    // The list stays open past 12:30: the game has begun.
    LiveViewController::setNow(localInstant(2024, 2, 28, 12, 40));
    click(cast);
    ASSERT_TRUE(waitFor([&] { return !_recorded.detailed.empty(); }, 10));
    EXPECT_TRUE(opened().empty()) << "a programme on air opens no web page";
    EXPECT_EQ(cast->infoLabel()->text(), QStringLiteral("进行中"));
    _delegate->dismissVideoInfoView(false);
    settle();
    // And past its end nothing opens.
    LiveViewController::setNow(localInstant(2024, 2, 28, 15, 0));
    click(cast);
    settle(0.5);
    EXPECT_EQ(_recorded.detailed.size(), 1u);
    EXPECT_TRUE(opened().empty());
}

// The real detail screen and player: the programme whose room has stopped
// broadcasting is refused, and its stream is never asked for.
TEST_F(LiveScreen, AProgrammeWhoseBroadcastEndedSaysSoAndDoesNotPlay) {
    open();
    chooseInterviews();
    LeftLiveCellView* ended = row(screen()->rightRows(), QStringLiteral("名人访谈 对话青年导演"));
    ASSERT_TRUE(ended);
    // rid 4 names the room. Its stream address is asked for with rid=4, but no request under
    // /live/4/ may follow.
    ASSERT_EQ(ended->liveVideo()->rid, 4);
    click(ended);
    // The real detail screen and player are used here, so the wait allows up to 60 seconds.
    ASSERT_TRUE(waitFor([&] { return shownText(QStringLiteral("直播已结束")) != nullptr; }, 60));
    EXPECT_FALSE(received("/client4/port/get_m3u8.json", {"rid=4"}).empty());
    // The wait gives the player time to request the stream, if it were going to, before its
    // absence is asserted.
    settle(1.0);
    EXPECT_TRUE(received("/live/4/").empty()) << "the ended stream is not played";

    // Beside it, the detail lists what is on air in the guide.
    const size_t onAir = screen()->videoNowLiveList().size();
    ASSERT_GT(onAir, 0u);
    // Counts the RelativeVideoView children of the widget named relatedListContent, or 0 while
    // that widget does not exist.
    auto relatedRows = [] {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QStringLiteral("relatedListContent"))
                return static_cast<size_t>(w->findChildren<RelativeVideoView*>().size());
        return size_t{0};
    };
    EXPECT_TRUE(waitFor([&] { return relatedRows() == onAir; }, 10)) << relatedRows() << " of " << onAir;
}

TEST_F(LiveScreen, AnEmptyOrFailedDayShowsTheReloadButton) {
    struct Case {
        const char* rule;
        QString text;
    };
    const Case cases[] = {{"demo_fail=500", QStringLiteral("暂无节目，点击重新加载")},
                          {"demo_drop=0", QStringLiteral("加载失败，点击重新加载")}};
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        control(std::string("/control/fault?match=/sports_all/client_api&times=1&") + c.rule);
        // F5 reloads the day. Only that reload meets the fault, because the rule applies times=1.
        QTest::keyClick(screen(), Qt::Key_F5);
        ASSERT_TRUE(waitFor([&] { return !screen()->isLoading(); }));
        EXPECT_TRUE(screen()->rightRows().isEmpty());
        EXPECT_TRUE(screen()->leftRows().isEmpty());
        EXPECT_FALSE(screen()->rightNodataButton()->isHidden());
        EXPECT_EQ(screen()->rightNodataButton()->text(), c.text);
        EXPECT_FALSE(screen()->todayNoHotLabel()->isHidden());
        EXPECT_TRUE(screen()->todayHotNameLabel()->isHidden());

        // The reload button fetches again with no fault left, so all six right rows come back.
        click(screen()->rightNodataButton());
        ASSERT_TRUE(waitFor([&] { return !screen()->isLoading(); }));
        EXPECT_EQ(screen()->rightRows().size(), 6);
        EXPECT_TRUE(screen()->rightNodataButton()->isHidden());
    }
}

// The calendar in several zones, among them two west of UTC-4 where days
// built from a noon in UTC+8 fall on the previous local date.
struct Zone {
    const char* name;
    // Compared with the real offset below, to prove that the TZ change took effect.
    int februaryOffsetHours;  // from UTC, to see the zone is in effect
};

class LiveCalendarZones : public LiveFixture, public ::testing::WithParamInterface<Zone> {
protected:
    void SetUp() override {
        // The current TZ is saved and replaced before the application is built, so both the app
        // and localInstant see the chosen zone. TearDown restores or removes TZ after the app is
        // gone.
        const char* zone = std::getenv("TZ");
        _savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", GetParam().name, 1);
        // tzset makes the C library reread TZ; without it, local-time conversions could keep the
        // old zone.
        tzset();
        LiveFixture::SetUp();
    }
    void TearDown() override {
        LiveFixture::TearDown();
        if (_savedZone)
            setenv("TZ", _savedZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    size_t dayRequests() const { return received("/sports_all/client_api").size(); }

    // blanks is the weekday of the month's first day, counting Sunday as 0. A month beginning on a
    // Thursday gives 4, on a Friday 5, on a Sunday 0, on a Wednesday 3.
    void expectDay(const QDate& day, const char* dateText, int blanks) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(screen()->currentModifyDate(), day);
        EXPECT_EQ(screen()->calendarDayLabel()->text(), QString::number(day.day()));
        EXPECT_EQ(screen()->calendarDateLabel()->text(), QString::fromUtf8(dateText));
        EXPECT_EQ(screen()->calendarYearLabel()->text(), QString::number(day.year()));
        EXPECT_EQ(screen()->calendarBlankCells(), blanks);
        QList<QLabel*> cells = screen()->calendarDayCells();
        // The calendar has one cell per day of the month. Only the shown day is expected to carry
        // the chosen property.
        ASSERT_EQ(cells.size(), day.daysInMonth());
        EXPECT_TRUE(cells[day.day() - 1]->property("chosen").toBool());
    }

    void step(bool forward) {
        // The arrow buttons move one day. Each move starts a load that is waited for.
        forward ? click(screen()->arrowRightButton()) : click(screen()->arrowLeftButton());
        ASSERT_TRUE(waitFor([&] { return !screen()->isLoading(); }));
    }

    // The screen's clock jumps, and the tab is shown again.
    void showTabAt(int64_t instant) {
        // Switching to tab 0 and back makes the live tab read the moved clock again.
        LiveViewController::setNow(instant);
        _delegate->tabBarController()->setSelectedIndex(0);
        settle(0.1);
        open();
    }

    std::optional<std::string> _savedZone;
};

TEST_P(LiveCalendarZones, DaysStepByOneThroughMonthAndYearEndsAndNeverBeforeToday) {
    const int64_t instant = localInstant(2024, 2, 28, 11, 10);
    // The offset proves the zone is in effect. localDate must still give the same local date,
    // whatever the zone.
    ASSERT_EQ(QDateTime::fromSecsSinceEpoch(instant, Qt::LocalTime).offsetFromUtc(),
              GetParam().februaryOffsetHours * 3600);
    ASSERT_EQ(LiveCalendar::localDate(instant), QDate(2024, 2, 28));
    open();
    expectDay(QDate(2024, 2, 28), "2月28日 星期三", 4);

    // Before today there is nothing to see: only the calendar is redrawn.
    const size_t before = dayRequests();
    // Neither the left arrow button nor the Left key may move before today, so the request count
    // stays the same.
    click(screen()->arrowLeftButton());
    QTest::keyClick(screen(), Qt::Key_Left);
    settle(0.5);
    EXPECT_EQ(dayRequests(), before);
    expectDay(QDate(2024, 2, 28), "2月28日 星期三", 4);

    step(true);  // a leap February has its 29th
    expectDay(QDate(2024, 2, 29), "2月29日 星期四", 4);
    EXPECT_EQ(received("/sports_all/client_api", {"begin=2024-02-29"}).size(), 1u);
    step(true);
    expectDay(QDate(2024, 3, 1), "3月1日 星期五", 5);
    EXPECT_EQ(received("/sports_all/client_api", {"begin=2024-03-01"}).size(), 1u);
    step(false);
    expectDay(QDate(2024, 2, 29), "2月29日 星期四", 4);
    // The Left key moves back a day when the earlier day is not before today.
    QTest::keyClick(screen(), Qt::Key_Left);
    ASSERT_TRUE(waitFor([&] { return !screen()->isLoading(); }));
    expectDay(QDate(2024, 2, 28), "2月28日 星期三", 4);

    // Left open over midnight, the screen moves on to the new day, and a
    // past day is never shown: ← from it goes to today and loads it.
    LiveViewController::setNow(localInstant(2024, 2, 29, 0, 5));
    // The clock is now past midnight, so returnToToday loads the new day. That day has been
    // requested three times: by the first step forward, by the step back, and now.
    screen()->returnToToday();
    ASSERT_TRUE(waitFor([&] { return !screen()->isLoading(); }));
    expectDay(QDate(2024, 2, 29), "2月29日 星期四", 4);
    EXPECT_EQ(received("/sports_all/client_api", {"begin=2024-02-29"}).size(), 3u);
    LiveViewController::setNow(localInstant(2024, 3, 1, 0, 5));
    // The shown day is now in the past. Left goes to the new today and loads it; this is that
    // day's second request, after the earlier step forward.
    click(screen()->arrowLeftButton());
    ASSERT_TRUE(waitFor([&] { return !screen()->isLoading(); }));
    expectDay(QDate(2024, 3, 1), "3月1日 星期五", 5);
    EXPECT_EQ(received("/sports_all/client_api", {"begin=2024-03-01"}).size(), 2u);

    // Shown again on another day, the tab returns to that day.
    showTabAt(localInstant(2024, 12, 31, 23, 50));
    expectDay(QDate(2024, 12, 31), "12月31日 星期二", 0);
    EXPECT_EQ(received("/sports_all/client_api", {"begin=2024-12-31"}).size(), 1u);
    step(true);
    expectDay(QDate(2025, 1, 1), "1月1日 星期三", 3);
    EXPECT_EQ(received("/sports_all/client_api", {"begin=2025-01-01"}).size(), 1u);

    // A February without a 29th: stepping forward goes straight to the next month's 1st.
    showTabAt(localInstant(2023, 2, 28, 9, 0));
    expectDay(QDate(2023, 2, 28), "2月28日 星期二", 3);
    step(true);  // no 29th in 2023
    expectDay(QDate(2023, 3, 1), "3月1日 星期三", 3);
}

INSTANTIATE_TEST_SUITE_P(Zones, LiveCalendarZones,
                         ::testing::Values(Zone{"UTC", 0}, Zone{"Asia/Shanghai", 8}, Zone{"America/Los_Angeles", -8},
                                           Zone{"Pacific/Pago_Pago", -11}),
                         [](const ::testing::TestParamInfo<Zone>& zone) {
                             // googletest test names may use only letters, digits and underscores,
                             // so each '/' in a zone name becomes '_'.
                             std::string name = zone.param.name;
                             for (char& c : name)
                                 if (c == '/')
                                     c = '_';
                             return name;
                         });

}  // namespace

// A long title takes a second line of its row before anything is cut.
TEST(LiveRowTitles, ALongTitleTakesTwoLinesBeforeItIsCut) {
    struct Case {
        const char* title;
        int lines;
        bool cut;
    };
    const Case cases[] = {
        {"短标题", 1, false},
        {"中国男子篮球联赛 广东 vs 北京", 2, false},
        {"2012年中国男子篮球职业联赛常规赛第二十轮 广东 vs 北京 现场直播 赛后采访 精彩回放 全场集锦", 2, true},
    };
    // Both row directions must wrap and cut titles the same way.
    for (int direction : {LeftLiveCellView::kLeftDirection, LeftLiveCellView::kRightDirection})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            LeftLiveCellView row;
            row.setLiveCellDirection(direction);
            auto programme = std::make_shared<LiveVideo>();
            programme->title = std::string(c.title);
            row.showLiveVideo(programme);
            // The shown text is read from the row's nameLabel child.
            const QString shown = row.findChild<QLabel*>(QStringLiteral("nameLabel"))->text();
            // Line count is the number of newlines plus one.
            EXPECT_EQ(shown.count(QLatin1Char('\n')) + 1, c.lines) << qPrintable(shown);
            // A cut title ends with the ellipsis character U+2026.
            EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut) << qPrintable(shown);
            // With newlines and ellipsis removed, the shown text must be a prefix of the title.
            // Wrapping only inserts breaks and never drops or replaces characters in the middle.
            EXPECT_EQ(QString(shown).remove(QLatin1Char('\n')).remove(QChar(0x2026)),
                      QString::fromUtf8(c.title).left(QString(shown).remove(QLatin1Char('\n')).remove(QChar(0x2026)).size()));
        }
}
