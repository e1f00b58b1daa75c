/*
 * Runs the channel chooser: a bar with channel and topic select buttons (tags 0 and 1) and edit,
 * finish and close buttons, above a scrolling grid of ChannelButtonViews built from Setting's name
 * and code lists. While browsing, tapping a button opens a video list for its code. In edit mode,
 * taps toggle marks kept in _pendingMarks per select type, loaded from the database's channel-add
 * rows when a grid is first shown. Finish rewrites the rows of every loaded type and posts
 * kChannelAddChanged. A button's widget tag is its 1-based grid position, or its mark key in edit
 * mode.
 */
#include "ui/browse/channels/ChannelViewController.h"

#include "app/content/Notifications.h"
#include "app/content/Setting.h"
#include "app/store/DatabaseHelper.h"
#include "platform/NotificationCenter.h"
#include "ui/browse/channels/ChannelButtonView.h"
#include "ui/browse/lists/VideoListViewController.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <ctime>

namespace {

constexpr int kBarHeight = 60;

QString selectButtonStyle() {
    return QStringLiteral(
        "QPushButton { color: #5a3a1e; background: #fbf7f0; border: 1px solid #d8ccbc; border-radius: 6px; padding: 0 18px; }"
        "QPushButton:checked { color: white; background: #ff8c1a; border-color: #e8740c; }"
        "QPushButton:focus { border: 2px solid #5a3a1e; }");
}

QPushButton* barButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    kit::nameWidget(button, objectName, text);
    button->setFont(kit::font(16));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(selectButtonStyle());
    return button;
}

// The last mark key handed out. It is shared by every chooser in the program, so keys never repeat
// across screens.
int lastMarkKey = 0;

// Walks up the ancestors by class name, so a chooser inside a PanelView can be told apart from the
// tab's own chooser.
bool insidePanel(const QWidget* view) {
    for (const QWidget* w = view->parentWidget(); w; w = w->parentWidget())
        if (w->inherits("PanelView"))
            return true;
    return false;
}

}  // namespace

// Uses the clock's seconds, but at least one more than the last key, so keys strictly increase.
// Two taps in second 1000 get 1000 and 1001. If the clock goes back, the count simply continues
// from the last key.
int ChannelViewController::nextMarkKey() {
    const int now = static_cast<int>(std::time(nullptr));
    lastMarkKey = std::max(now, lastMarkKey + 1);
    return lastMarkKey;
}

ChannelViewController::ChannelViewController(QWidget* parent) : ViewController(parent) {
    kit::nameWidget(this, QStringLiteral("channelViewController"), QStringLiteral("频道"));
    setTitle(QStringLiteral("频道"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ChannelViewController { background: #f2ede4; }"));
    resize(948, 724);

    _topicSelectButtonView = new QWidget(this);
    _channelSelectButton = barButton(QStringLiteral("频道"), QStringLiteral("channelSelectButton"), _topicSelectButtonView);
    _topicSelectButton = barButton(QStringLiteral("专题"), QStringLiteral("topicSelectButton"), _topicSelectButtonView);
    kit::setTag(_topicSelectButton, 1);
    for (QPushButton* button : {_channelSelectButton, _topicSelectButton}) {
        button->setCheckable(true);
        // A click toggles the button's checked state by itself, and this resets it to whether the
        // button is the current type. With type 0 current, a click on the topic button unchecks
        // it, then channelButtonClick(1) checks it again.
        connect(button, &QPushButton::clicked, this, [this, button] {
            button->setChecked(kit::tagOf(button) == _selectType);
            channelButtonClick(kit::tagOf(button));
        });
    }
    _channelSelectButton->setChecked(true);
    _channelSelectButton->setGeometry(0, 0, 90, 40);
    _topicSelectButton->setGeometry(100, 0, 90, 40);

    _editButton = barButton(QStringLiteral("编辑"), QStringLiteral("editButton"), this);
    kit::setTag(_editButton, 1);
    connect(_editButton, &QPushButton::clicked, this, [this] { editSelectButtonClick(1); });
    _finishButton = barButton(QStringLiteral("完成"), QStringLiteral("finishButton"), this);
    kit::setTag(_finishButton, 3);
    connect(_finishButton, &QPushButton::clicked, this, [this] { finishButtonClick(3); });
    _closeButton = barButton(QStringLiteral("关闭"), QStringLiteral("closeButton"), this);
    kit::setTag(_closeButton, 0);
    connect(_closeButton, &QPushButton::clicked, this, [this] { editSelectButtonClick(0); });

    _channelScrollView = new QScrollArea(this);
    kit::nameWidget(_channelScrollView, QStringLiteral("channelScrollView"), QStringLiteral("频道列表"));
    _channelScrollView->setFrameShape(QFrame::NoFrame);
    _channelScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _channelScrollView->setWidget(new QWidget);
    _channelScrollView->viewport()->setAutoFillBackground(false);
    _channelScrollView->widget()->setAutoFillBackground(false);

    // The mode buttons are set before the grid is built, because the grid reads _editable.
    updateModeButtons();
    showChannelScrollView();
}

QPushButton* ChannelViewController::selectButton(int tag) const {
    return tag == 0 ? _channelSelectButton : tag == 1 ? _topicSelectButton : nullptr;
}

void ChannelViewController::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    _topicSelectButtonView->setGeometry(kButtonLeft, 12, 200, 40);
    // Close and edit share one place. updateModeButtons never shows both at once.
    _closeButton->setGeometry(width() - 100, 12, 80, 40);
    _finishButton->setGeometry(width() - 190, 12, 80, 40);
    _editButton->setGeometry(width() - 100, 12, 80, 40);
    _channelScrollView->setGeometry(0, kBarHeight, width(), height() - kBarHeight);
    relayoutVideoCell(false);
}

void ChannelViewController::updateModeButtons() {
    _editButton->setVisible(!_editable);
    _finishButton->setVisible(_editable);
    _closeButton->setVisible(_editable);
}

// Clearing the marks here drops any unsaved toggles on each switch of mode.
void ChannelViewController::setEditable(bool editable) {
    _editable = editable;
    _pendingMarks.clear();
    updateModeButtons();
    showChannelScrollView();
}

QList<ChannelButtonView*> ChannelViewController::channelButtons() const {
    QList<ChannelButtonView*> list;
    for (QObject* child : _channelScrollView->widget()->children()) {
        auto* button = qobject_cast<ChannelButtonView*>(child);
        // Hidden buttons and tags of 0 or below are left out. The children come in creation order,
        // which is code order.
        if (button && kit::tagOf(button) > 0 && !button->isHidden())
            list.append(button);
    }
    return list;
}

// Loads once per type in each edit session, so switching grids back and forth keeps unsaved
// toggles. For codes {5,7,9}, where 7 is stored with id 1700, the marks become 5:{false,1},
// 7:{true,1700} and 9:{false,3}.
void ChannelViewController::loadMarks(int selectType) {
    if (_pendingMarks.count(selectType))
        return;
    std::map<int, Mark>& marks = _pendingMarks[selectType];
    const std::vector<int> codes =
        selectType == 0 ? Setting::getTabSequenceHDValues() : Setting::getTabTopicTypesValues();
    // A stored mark keeps its key, so saving a grid again leaves its rows
    // (and the first page's column order) as they were.
    std::map<int, int> storedKeys;
    // Only rows that exist and belong to this select type are used.
    if (auto rows = DatabaseHelper().getChannelAdds())
        for (const auto& row : *rows)
            if (row && row->chanelSelectType == selectType)
                storedKeys.emplace(row->channelTopicType, row->channelAddId);
    for (size_t i = 0; i < codes.size(); ++i) {
        auto stored = storedKeys.find(codes[i]);
        marks[codes[i]] = stored != storedKeys.end() ? Mark{true, stored->second} : Mark{false, static_cast<int>(i) + 1};
    }
}

void ChannelViewController::showChannelScrollView() {
    if (_selectType != 0 && _selectType != 1)
        return;
    kit::cleanView(_channelScrollView, false);
    const std::vector<std::string> names =
        _selectType == 0 ? Setting::getTabSequenceHD() : Setting::getTabTopicTypes();
    const std::vector<int> codes =
        _selectType == 0 ? Setting::getTabSequenceHDValues() : Setting::getTabTopicTypesValues();
    if (_editable)
        loadMarks(_selectType);
    // The shorter of the two lists sets the count, so any extra names or codes get no button.
    for (size_t i = 0; i < names.size() && i < codes.size(); ++i) {
        auto* button = new ChannelButtonView(_channelScrollView->widget());
        button->setChannelTag(codes[i]);
        button->setEditable(_editable);
        button->showChannelView(QString::fromStdString(names[i]));
        // The 1-based position is the tag while browsing. Edit mode replaces it with the mark key.
        kit::setTag(button, static_cast<int>(i) + 1);
        if (_editable) {
            const Mark& mark = _pendingMarks[_selectType][codes[i]];
            button->setMarked(mark.marked);
            kit::setTag(button, mark.key);
        }
        button->setTapHandler([this](ChannelButtonView* tapped) { buttonTapped(tapped); });
        // The filter lets the arrow keys move focus across the grid.
        button->installEventFilter(this);
        button->show();
    }
    relayoutVideoCell(false);
}

void ChannelViewController::relayoutVideoCell(bool) {
    // Grid order is the order of the codes, whatever the buttons' keys.
    QList<ChannelButtonView*> list = channelButtons();
    QWidget* content = _channelScrollView->widget();
    int rows = 0;
    for (int i = 0; i < list.size(); ++i) {
        // Position i goes to column i % kColumns and row i / kColumns. The content is never
        // smaller than the viewport.
        list[i]->move(kButtonLeft + (i % kColumns) * kButtonPitchX, kButtonTop + (i / kColumns) * kButtonPitchY);
        rows = i / kColumns + 1;
    }
    content->resize(std::max(_channelScrollView->viewport()->width(), width()),
                    std::max(kButtonTop + rows * kButtonPitchY, _channelScrollView->viewport()->height()));
}

void ChannelViewController::channelButtonClick(int tag) {
    // Clicking the current type or an unknown tag changes nothing. Otherwise both select buttons
    // are set, so exactly one is checked.
    if (tag == _selectType || (tag != 0 && tag != 1))
        return;
    kit::cleanView(_channelScrollView, false);
    _channelSelectButton->setChecked(tag == 0);
    _topicSelectButton->setChecked(tag == 1);
    _selectType = tag;
    showChannelScrollView();
}

void ChannelViewController::buttonTapped(ChannelButtonView* button) {
    // While browsing, the list screen is shown first and is given the channel code afterwards.
    if (!_editable) {
        auto* list = new VideoListViewController;
        BrowseHost::showVideoListView(list, true);
        list->setChannelType(button->channelTag());
        return;
    }
    Mark& mark = _pendingMarks[_selectType][button->channelTag()];
    if (!button->isMarked()) {
        // Marking takes a fresh, larger key, so the new mark is saved after the older ones.
        // Unmarking keeps the key, but an unmarked channel is not saved.
        mark.marked = true;
        mark.key = nextMarkKey();
        kit::setTag(button, mark.key);
        button->setMarked(true);
    } else {
        mark.marked = false;  // the key stays as it was
        button->setMarked(false);
    }
}

void ChannelViewController::editSelectButtonClick(int tag) {
    // Edit (tag 1) starts with no loaded marks. Close (tag 0) drops the marks and closes the list
    // view. It leaves edit mode only for a chooser that is not inside a PanelView.
    if (tag == 1) {
        _editable = true;
        _pendingMarks.clear();
        updateModeButtons();
        showChannelScrollView();
        return;
    }
    if (tag == 0) {
        _pendingMarks.clear();
        BrowseHost::cancelAllRequests();
        BrowseHost::dismissVideoListView(true);
        if (_editable && !insidePanel(this)) {
            // The tab's own chooser goes back to browsing.
            _editable = false;
            updateModeButtons();
            showChannelScrollView();
        }
    }
}

void ChannelViewController::finishButtonClick(int tag) {
    if (tag != 3 || !_editable)
        return;
    DatabaseHelper database;
    const std::vector<int> channelCodes = Setting::getTabSequenceHDValues();
    const std::vector<int> topicCodes = Setting::getTabTopicTypesValues();
    // Only the types loaded in this session are rewritten. A type's grid that was never shown
    // keeps its stored rows. All rows of a type are deleted, then the marked codes are inserted in
    // code order with their keys as ids.
    for (const auto& [selectType, marks] : _pendingMarks) {
        const std::vector<std::string> names =
            selectType == 0 ? Setting::getTabSequenceHD() : Setting::getTabTopicTypes();
        const std::vector<int>& codes = selectType == 0 ? channelCodes : topicCodes;
        database.deleteChannelAdds(selectType);
        for (size_t i = 0; i < codes.size() && i < names.size(); ++i) {
            auto found = marks.find(codes[i]);
            if (found == marks.end() || !found->second.marked)
                continue;
            ChannelAdd row;
            row.channelAddId = found->second.key;
            // Code 34 is saved under the same fixed name its button shows.
            row.channelName = codes[i] == 34 ? std::string("明星") : names[i];
            row.channelTopicType = codes[i];
            row.chanelSelectType = selectType;
            database.insertChannelAdd(row, selectType);
        }
    }
    _pendingMarks.clear();
    platform::NotificationCenter::defaultCenter().post(Notifications::kChannelAddChanged);
    // The chooser stays in edit mode while a video info view is open.
    if (!BrowseHost::isVideoInfoViewOpen()) {
        _editable = false;
        updateModeButtons();
        showChannelScrollView();
    }
    BrowseHost::cancelAllRequests();
    BrowseHost::dismissVideoListView(true);
}

bool ChannelViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<ChannelButtonView*>(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        int step = 0;
        if (key == Qt::Key_Left)
            step = -1;
        else if (key == Qt::Key_Right)
            step = 1;
        else if (key == Qt::Key_Up)
            step = -kColumns;
        else if (key == Qt::Key_Down)
            step = kColumns;
        if (step) {
            const QList<ChannelButtonView*> list = channelButtons();
            const int index = list.indexOf(static_cast<ChannelButtonView*>(watched)) + step;
            // Left and Right move by one place, Up and Down by one row, in grid order. A move past
            // either end is still consumed, but focus stays where it is. Other keys, Enter among
            // them, go on to the button.
            if (index >= 0 && index < list.size()) {
                list[index]->setFocus(Qt::OtherFocusReason);
                _channelScrollView->ensureWidgetVisible(list[index]);
            }
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}
