/*
 * Builds the settings screen: four side buttons choose which of four stacked pages is shown, and
 * the title label follows the chosen section. The two player switches read their state from the
 * settings database at construction and write each toggle back through switchChanged. The feedback
 * page has four toggling type buttons with drawn ticks, a text view whose plain Return submits,
 * and a send button. sendFeedback turns the text and version into a URL and submits it, and
 * _sending blocks another submit until feedbackAnswered runs. The play-history button opens a
 * popover and first closes any earlier one.
 */
#include "ui/browse/settings/SettingController.h"

#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "app/content/WebApi.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Log.h"
#include "ui/browse/history/SearchHistoryViewController.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Popover.h"
#include "ui/kit/RequestReceiver.h"

#include <QCheckBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

// The same text serves as the placeholder and as a text that sendFeedback treats as empty.
const QString SettingController::kPrompt = QStringLiteral("请输入评论内容");

namespace {

// The feedback types' boxes, drawn at a size one can see and hit: a light
// frame, orange with a tick when chosen.
QIcon checkMark(bool checked) {
    // Drawn at 40 by 40 with a device pixel ratio of 2 (set below), so it shows at 20 by 20
    // logical pixels, the size that setIconSize asks for.
    QPixmap picture(40, 40);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(checked ? QColor(0xf3, 0xc9, 0x8f) : QColor(0xe8, 0xdc, 0xc4), 4));
    p.setBrush(checked ? QColor(0xd9, 0x82, 0x2b) : Qt::transparent);
    // The frame is inset by 3 so the 4-pixel pen, which spreads 2 to each side, stays inside the
    // picture: from 1 to 39.
    p.drawRoundedRect(QRectF(3, 3, 34, 34), 7, 7);
    if (checked) {
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(10, 21), QPointF(17, 28), QPointF(30, 12)}));
    }
    p.end();
    picture.setDevicePixelRatio(2);
    return QIcon(picture);
}
constexpr int kSideWidth = 180;
// Page content starts 40 pixels right of the 180-wide side column, at x 220.
constexpr int kPageLeft = kSideWidth + 40;
// Texts sit on the shell's dark background.
const QColor kTextColour(232, 220, 196);
const QColor kTitleColour(240, 160, 32);
const char* const kTitles[4] = {"播放器", "关于我们", "版本新特性", "用户反馈"};
const char* const kTypeNames[4] = {"播放问题", "内容问题", "界面问题", "其他建议"};
const QString kSelectedSection = QStringLiteral("background: #f0a020; color: white; border: none;");
const QString kPlainSection = QStringLiteral("background: transparent; color: #e8dcc4; border: none;");

QLabel* pageText(const QString& text, QWidget* page) {
    auto* label = new QLabel(text, page);
    label->setFont(kit::font(15));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(0, 0, 600, 400);
    label->setStyleSheet(QStringLiteral("color: #e8dcc4;"));
    return label;
}
}  // namespace

// Return or Enter with none of Shift, Ctrl or Alt is consumed and becomes returnPressed. With any
// of those modifiers, and for every other key, the key goes to QPlainTextEdit's own handling.
void FeedbackTextView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        Q_EMIT returnPressed();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

SettingController::SettingController(QWidget* parent) : ViewController(parent) {
    setTitle(QStringLiteral("设置"));
    resize(948, 724);

    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(kTitles[i]), this);
        // Rows are 60 apart and 48 tall, so each gap is 12: the buttons sit at y 60, 120, 180 and
        // 240, and each is 160 wide.
        button->setGeometry(20, 60 + i * 60, kSideWidth - 20, 48);
        button->setFont(kit::font(17));
        button->setCursor(Qt::PointingHandCursor);
        // Tags run from 1 to 4, the range that showView and selectIndex accept.
        kit::setTag(button, i + 1);
        kit::nameWidget(button, QStringLiteral("sectionButton%1").arg(i + 1), QString::fromUtf8(kTitles[i]));
        connect(button, &QPushButton::clicked, this, [this, i] { showView(i + 1); });
        _sectionButtons.append(button);
    }

    _nameLable = kit::createLabel(QString::fromUtf8(kTitles[0]), kit::font(22, true), kTitleColour, 36, kPageLeft, 14,
                                  this);
    _nameLable->setGeometry(kPageLeft, 14, 400, 36);
    _nameLable->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    kit::nameWidget(_nameLable, QStringLiteral("sectionTitle"), QStringLiteral("当前栏目"));

    _playHistoryButton = new QPushButton(QStringLiteral("播放记录"), this);
    // width() is 948 here because of the resize above, which puts the button at x 818.
    _playHistoryButton->setGeometry(width() - 130, 14, 110, 36);
    _playHistoryButton->setFont(kit::font(15));
    kit::nameWidget(_playHistoryButton, QStringLiteral("playHistoryButton"), QStringLiteral("播放记录"));
    connect(_playHistoryButton, &QPushButton::clicked, this, &SettingController::showPlayHistory);

    // With 948 by 724 this is x 220, y 70, 698 wide and 624 tall. All four pages share it, and
    // only the first starts visible, which matches _section = 1.
    const QRect pageRect(kPageLeft, 70, width() - kPageLeft - 30, height() - 100);
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget(this);
        page->setGeometry(pageRect);
        page->setObjectName(QStringLiteral("sectionPage%1").arg(i + 1));
        page->setVisible(i == 0);
        _pages.append(page);
    }

    // The player page.
    _fullScreenSwitch = new QCheckBox(QStringLiteral("点击视频直接全屏播放"), _pages[0]);
    _fullScreenSwitch->setGeometry(0, 10, 500, 40);
    _fullScreenSwitch->setFont(kit::font(17));
    kit::nameWidget(_fullScreenSwitch, QStringLiteral("fullScreenSwitch"), QStringLiteral("自动全屏"));
    _playNextSwitch = new QCheckBox(QStringLiteral("自动播放下一个视频"), _pages[0]);
    _playNextSwitch->setGeometry(0, 70, 500, 40);
    _playNextSwitch->setFont(kit::font(17));
    kit::nameWidget(_playNextSwitch, QStringLiteral("playNextSwitch"), QStringLiteral("自动播放下一个"));
    // A click counts on the box and its words only: keep the switch that size.
    for (QCheckBox* box : {_fullScreenSwitch, _playNextSwitch}) {
        // A box of its own size and colours: the platform's small grey one
        // reads as disabled on this dark ground.
        box->setStyleSheet(QStringLiteral("QCheckBox { color: #e8dcc4; spacing: 10px; }"
                                          "QCheckBox::indicator { width: 20px; height: 20px; border: 2px solid #e8dcc4;"
                                          " border-radius: 4px; background: transparent; }"
                                          "QCheckBox::indicator:checked { background: #d9822b; border-color: #f3c98f; }"
                                          "QCheckBox:focus { color: #ffffff; }"));
        // The height stays 40, and the width shrinks to the text's hint.
        box->resize(box->sizeHint().width(), 40);
    }

    // About and version notes.
    pageText(QStringLiteral("VexaVideo HD for Linux %1\n\n"
                            "看新闻、电视剧、电影、综艺和直播节目，下载后离线观看。\n\n"
                            "意见和建议请在“用户反馈”中告诉我们。")
                 .arg(QStringLiteral(VEXA_VERSION)),
             _pages[1]);
    pageText(QStringLiteral("· 搜索：热门榜单、筛选与排序、搜索历史\n"
                            "· 离线：下载进度实时显示，离线播放\n"
                            "· 设置：自动全屏、自动播放下一个、播放记录\n"
                            "· 全部功能支持鼠标和键盘操作"),
             _pages[2]);

    // Feedback.
    auto* typeLabel = kit::createLabel(QStringLiteral("反馈类型"), kit::font(15), kTextColour, 30, 0, 0, _pages[3]);
    typeLabel->setGeometry(0, 0, 100, 30);
    for (int i = 0; i < 4; ++i) {
        auto* box = new QPushButton(QString::fromUtf8(kTypeNames[i]), _pages[3]);
        // The boxes sit at x 100, 220, 340 and 460, each 112 wide, so there is an 8-pixel gap
        // between them.
        box->setGeometry(100 + i * 120, 0, 112, 30);
        box->setFont(kit::font(14));
        box->setIcon(checkMark(false));
        box->setIconSize(QSize(20, 20));
        box->setFlat(true);
        box->setStyleSheet(QStringLiteral("color: #e8dcc4; text-align: left;"));
        // These tags run from 0 to 3, the range of feedBackType and _flags, unlike the section
        // buttons' 1 to 4.
        kit::setTag(box, i);
        kit::nameWidget(box, QStringLiteral("feedbackType%1").arg(i), QString::fromUtf8(kTypeNames[i]));
        connect(box, &QPushButton::clicked, this, [this, i] { feedBackType(i); });
        _typeBoxes.append(box);
    }
    _feedbackView = new FeedbackTextView(_pages[3]);
    _feedbackView->setGeometry(0, 44, 600, 260);
    _feedbackView->setFont(kit::font(16));
    _feedbackView->setPlaceholderText(kPrompt);
    kit::nameWidget(_feedbackView, QStringLiteral("feedbackView"), QStringLiteral("反馈内容"));
    connect(_feedbackView, &FeedbackTextView::returnPressed, this, &SettingController::sendFeedback);
    _sendButton = new QPushButton(QStringLiteral("提交"), _pages[3]);
    _sendButton->setGeometry(500, 316, 100, 40);
    _sendButton->setFont(kit::font(16));
    kit::nameWidget(_sendButton, QStringLiteral("sendFeedbackButton"), QStringLiteral("提交"));
    connect(_sendButton, &QPushButton::clicked, this, &SettingController::sendFeedback);

    DatabaseHelper db;
    // The saved states are set before the toggled connections below, so loading them writes
    // nothing back to the database.
    _fullScreenSwitch->setChecked(db.getSettingStats("autoFullScreen"));
    _playNextSwitch->setChecked(db.getSettingStats("autoPlayNext"));
    connect(_fullScreenSwitch, &QCheckBox::toggled, this, [this](bool on) { switchChanged("autoFullScreen", on); });
    connect(_playNextSwitch, &QCheckBox::toggled, this, [this](bool on) { switchChanged("autoPlayNext", on); });
    // This only highlights the first button. Page visibility is already set, and showView is not
    // called, so no section takes focus.
    selectIndex(1);
}

// Out-of-range tags change nothing. For tag 4, focus goes to the feedback text so typing can start
// at once.
void SettingController::showView(int tag) {
    if (tag < 1 || tag > 4)
        return;
    _section = tag;
    selectIndex(tag);
    for (int i = 0; i < 4; ++i)
        _pages[i]->setVisible(i + 1 == tag);
    _nameLable->setText(QString::fromUtf8(kTitles[tag - 1]));
    if (tag == 4)
        _feedbackView->setFocus();
}

// This changes only the buttons' styles; pages and title are left to showView.
void SettingController::selectIndex(int index) {
    if (index < 1 || index > 4)
        return;
    for (int i = 0; i < 4; ++i)
        _sectionButtons[i]->setStyleSheet(i + 1 == index ? kSelectedSection : kPlainSection);
}

void SettingController::switchChanged(const char* name, bool on) {
    DatabaseHelper db;
    db.updataSetting(name, on ? 1 : 0);
    // An update without its row changes nothing: store the row then.
    if (db.getSettingStats(name) != on)
        db.setSetting(name, on ? 1 : 0);
}

// An index outside 0 to 3 reads as false instead of touching the array.
bool SettingController::feedbackFlag(int tag) const { return tag >= 0 && tag < 4 && _flags[tag]; }

void SettingController::feedBackType(int tag) {
    if (tag < 0 || tag > 3)
        return;
    // Each click flips the flag. The icon is redrawn from the new value, and the "checked"
    // property mirrors it.
    _flags[tag] = !_flags[tag];
    _typeBoxes[tag]->setIcon(checkMark(_flags[tag]));
    _typeBoxes[tag]->setProperty("checked", _flags[tag]);
}

void SettingController::sendFeedback() {
    // While a submission is waiting for its answer, Return and the button both do nothing.
    if (_sending)
        return;
    const QString text = _feedbackView->toPlainText();
    const QString trimmed = text.trimmed();
    // Text that is only whitespace, or equal to the prompt, gets an alert and is not sent. The
    // untrimmed text is what gets encoded.
    if (trimmed.isEmpty() || trimmed == kPrompt) {
        (new AlertView(QString(), QStringLiteral("请填写意见或建议"), {}, QStringLiteral("确定")))->show();
        return;
    }
    _feedbackView->clearFocus();
    const std::string url =
        Setting::getFeedbackUrl(Utility::URLEncodedString(text.toStdString()), std::string(VEXA_VERSION));
    platform::logLine("feedback=" + url);
    // Both are reset only in feedbackAnswered, which the success and failure callbacks each call.
    _sending = true;
    _sendButton->setEnabled(false);
    WebApi::submit(url, {}, kFeedbackDataType,
                   RequestReceiver<SettingController>::make(
                       this, [](SettingController* self, const RequestResult&, int) { self->feedbackAnswered(true); },
                       [](SettingController* self, const Text&, int) { self->feedbackAnswered(false); }),
                   kFeedbackContext);
}

void SettingController::feedbackAnswered(bool success) {
    _sending = false;
    _sendButton->setEnabled(true);
    (new AlertView(QString(), success ? QStringLiteral("提交成功，感谢你的支持！") : QStringLiteral("提交失败,请检查网络!"),
                   {}, QStringLiteral("确定")))
        ->show();
}

void SettingController::showPlayHistory() {
    // _popover is a QPointer, so it is null once the earlier popover is gone, and only a live one
    // is closed before the new one is presented.
    if (_popover)
        _popover->close();
    _popover = SearchHistoryViewController::present(SearchHistoryViewController::kPlayHistory, this,
                                                    _playHistoryButton);
}
