// The settings tab against the demo service: sections, the two switches
// across a restart, feedback by Return and by the button, its refusals and
// failures, and the feedback text surviving a click away.
#include "tests/ui/browse/browse_fixture.h"

#include "app/store/DatabaseHelper.h"
#include "ui/browse/settings/SettingController.h"
#include "ui/shell/MPTabBarController.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Drives the settings tab, selected at index 5, and checks its widgets, the stored settings and
// the feedback bodies the demo service recorded. sendByReturn() switches to section 4, focuses the
// feedback editor, replaces its text and presses Return, so each feedback test sends exactly the
// text it set. feedbackReceived() reads those bodies back through the service's control endpoint,
// and relaunch() checks that the switches come back from the store.
class Settings : public BrowseFixture {
protected:
    SettingController* screen() const { return tab<SettingController>(); }
    void open() {
        _delegate->tabBarController()->setSelectedIndex(5);
        ASSERT_NE(screen(), nullptr);
    }
    static nlohmann::json feedbackReceived() { return control("/control/received?kind=feedback"); }
    void sendByReturn(const QString& text) {
        screen()->showView(4);
        screen()->feedbackView()->setFocus();
        screen()->feedbackView()->setPlainText(text);
        QTest::keyClick(screen()->feedbackView(), Qt::Key_Return);
    }
};

TEST_F(Settings, SectionsShowOnePageWithTheirTitle) {
    open();
    const char* titles[] = {"播放器", "关于我们", "版本新特性", "用户反馈"};
    // Section tags run from 1 to 4, and button tag - 1 must show page tag - 1 alone, under the
    // matching title.
    for (int tag = 1; tag <= 4; ++tag) {
        click(screen()->sectionButtons()[tag - 1]);
        EXPECT_EQ(screen()->nameLabel()->text(), QString::fromUtf8(titles[tag - 1]));
        for (int page = 0; page < 4; ++page)
            EXPECT_EQ(screen()->pages()[page]->isVisible(), page == tag - 1) << tag << " " << page;
    }
    // Tag 7 names no section, so the current section stays at 4, the last one clicked.
    screen()->showView(7);
    EXPECT_EQ(screen()->currentSection(), 4) << "an unknown section changes nothing";
}

TEST_F(Settings, SwitchesAreStoredAtOnceAndSurviveARestartAlsoWithoutTheirRow) {
    open();
    // A database that lost one of its rows still keeps the choice.
    DatabaseHelper().executeNonQuery("delete from Setting where SettingType = ?", {std::string("autoFullScreen")});
    ASSERT_TRUE(screen()->playNextSwitch()->isChecked()) << "on by default";
    // Each click is stored at once, read back by new helpers, and the relaunch then proves that
    // the switches load from the store.
    click(screen()->playNextSwitch());
    click(screen()->fullScreenSwitch());
    EXPECT_FALSE(DatabaseHelper().getSettingStats("autoPlayNext"));
    EXPECT_TRUE(DatabaseHelper().getSettingStats("autoFullScreen"));
    relaunch();
    open();
    EXPECT_FALSE(screen()->playNextSwitch()->isChecked());
    EXPECT_TRUE(screen()->fullScreenSwitch()->isChecked());
}

TEST_F(Settings, FeedbackSentWithReturnArrivesByteForByteWithTheVersion) {
    open();
    // Edge spaces and the &, = and + characters would change under trimming or unescaped form
    // encoding, so an unchanged arrival proves a byte-for-byte send.
    const QString text = QStringLiteral("  你好 & a=b+c  ");
    sendByReturn(text);
    EXPECT_EQ(screen()->feedbackView()->toPlainText(), text) << "Return adds no line break";
    // Return sends instead of adding a line break, and isSending marks the request in flight.
    EXPECT_TRUE(screen()->isSending());
    QTest::keyClick(screen()->feedbackView(), Qt::Key_Return);  // ignored while the first is on its way
    ASSERT_TRUE(waitFor([&] { return visibleAlert(QStringLiteral("提交成功，感谢你的支持！")) != nullptr; }));
    nlohmann::json got = feedbackReceived();
    ASSERT_TRUE(got.is_array());
    // A single recorded body proves that the second Return sent nothing.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value("c", ""), text.toStdString());
    EXPECT_EQ(got[0].value("v", ""), std::string(VEXA_VERSION));
    EXPECT_EQ(screen()->feedbackView()->toPlainText(), text) << "the text stays";
}

TEST_F(Settings, BlankFeedbackIsRefusedAndFailuresAreNotSuccess) {
    open();
    // Whitespace-only text and the prompt text itself are both refused, and neither reaches the
    // feedback endpoint.
    sendByReturn(QStringLiteral(" \n\t "));
    EXPECT_NE(visibleAlert(QStringLiteral("请填写意见或建议")), nullptr);
    sendByReturn(SettingController::kPrompt);
    settle();
    EXPECT_EQ(received("/admin/page/feedback-iphone.php").size(), 0u);

    struct Fault {
        const char* rule;
    };
    // One fault answers 500 and one drops the connection, each once, and both must end in the
    // failure alert with sending cleared.
    const Fault faults[] = {{"demo_fail=500"}, {"demo_drop=0"}};
    for (const Fault& fault : faults) {
        // Alerts left from the previous round are dismissed, so visibleAlert sees only this
        // round's.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        control(std::string("/control/fault?match=/admin/page/feedback-iphone.php&times=1&") + fault.rule);
        sendByReturn(QStringLiteral("意见"));
        EXPECT_TRUE(waitFor([&] { return visibleAlert(QStringLiteral("提交失败,请检查网络!")) != nullptr; }))
            << fault.rule;
        EXPECT_EQ(visibleAlert(QStringLiteral("提交成功，感谢你的支持！")), nullptr) << fault.rule;
        EXPECT_FALSE(screen()->isSending());
    }
}

TEST_F(Settings, HalfWrittenFeedbackSurvivesClickingAwayAndBack) {
    open();
    click(screen()->sectionButtons()[3]);
    click(screen()->feedbackView());
    QTest::keyClicks(screen()->feedbackView(), QStringLiteral("half"));
    // Clicking a type box moves focus away; the text must stay and the box's flag must toggle.
    click(screen()->typeBoxes()[0]);
    EXPECT_TRUE(screen()->feedbackFlag(0));
    click(screen()->feedbackView());
    EXPECT_EQ(screen()->feedbackView()->toPlainText(), QStringLiteral("half"));
    // Switching to another section and back keeps the unsent text, and a second click unchecks the
    // flag.
    click(screen()->sectionButtons()[0]);
    click(screen()->sectionButtons()[3]);
    EXPECT_EQ(screen()->feedbackView()->toPlainText(), QStringLiteral("half"));
    click(screen()->typeBoxes()[0]);
    EXPECT_FALSE(screen()->feedbackFlag(0));
}

}  // namespace
