/*
 * Builds the first tab on top of VideoListScreen: a scrollable navigation column of NaviCellView
 * entries (two fixed entries, one per stored channel row, then an add button) beside the list
 * area, where tapping an entry highlights it and switches the channel type. Only for the
 * recommendation type, requestExtras fetches the focus list tagged with the generation it is
 * given, and answers from an older generation are dropped. Once answered, showExtras builds a
 * carousel block as the grid's top block and fetches each page's picture, which refreshImage
 * paints in by page index. The column is rebuilt whenever kChannelAddChanged is posted, and a page
 * click opens a web page, a live stream or the video.
 */
#include "ui/browse/firstpage/FirstPageViewController.h"

#include "app/content/Notifications.h"
#include "app/content/Utility.h"
#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"
#include "app/store/DatabaseHelper.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemBrowser.h"
#include "ui/browse/cells/ImageReceiver.h"
#include "ui/browse/cells/PagedGrid.h"
#include "ui/browse/channels/ChannelViewController.h"
#include "ui/browse/firstpage/NaviCellView.h"
#include "ui/browse/history/SearchHistoryViewController.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/AppScreens.h"
#include "ui/kit/BrowseHost.h"
#include "ui/kit/Kit.h"
#include "ui/kit/PagedCarousel.h"
#include "ui/kit/RequestReceiver.h"
#include "ui/microblog/LogInButton.h"
#include "ui/kit/ScreenHost.h"

#include <QApplication>
#include <QLabel>
#include <QWheelEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kNaviTop = 20;
constexpr int kNaviPitch = 106;
constexpr int kNaviLeft = 10;
constexpr int kButtonsHeight = 96;
constexpr int kFocusBlockHeight = 330;
const QSize kFocusPageSize(675, 255);
// A focus page as the carousel shows it: the picture filling the page, with
// the "hot" badge in its top-left corner.
QPixmap focusPage(const QPixmap& picture) {
    // The page is filled with the same dark brown as the band behind the carousel, so a null
    // picture leaves only this fill and the badge.
    QPixmap page(kFocusPageSize);
    page.fill(QColor(0x3b, 0x2f, 0x25));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!picture.isNull()) {
        // Expanding scale covers the whole page and the centre is cropped: a 900×300 picture
        // scales by 0.85 to 765×255, and the source offset is x (765−675)/2 = 45, y 0.
        const QPixmap scaled = picture.scaled(kFocusPageSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawPixmap(0, 0, scaled, (scaled.width() - kFocusPageSize.width()) / 2,
                           (scaled.height() - kFocusPageSize.height()) / 2, kFocusPageSize.width(),
                           kFocusPageSize.height());
    }
    // Drawn last and unscaled, so the badge sits on top of the picture.
    painter.drawPixmap(0, 0, kit::picture(QStringLiteral("focus_hot_image")));
    return page;
}

}  // namespace

FirstPageViewController::FirstPageViewController(QWidget* parent) : VideoListScreen(parent) {
    kit::nameWidget(this, QStringLiteral("firstPage"), QStringLiteral("首页"));
    setTitle(QStringLiteral("首页"));
    resize(948, 724);

    _leftNaviScrollView = new QScrollArea(this);
    kit::nameWidget(_leftNaviScrollView, QStringLiteral("leftNaviScrollView"), QStringLiteral("频道导航"));
    _leftNaviScrollView->setFrameShape(QFrame::NoFrame);
    _leftNaviScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _leftNaviScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _leftNaviScrollView->setWidget(new QWidget);
    _leftNaviScrollView->viewport()->setAutoFillBackground(false);
    _leftNaviScrollView->widget()->setAutoFillBackground(false);

    _loginButton = new LogInButton(QStringLiteral("登录"), QStringLiteral("注销"), this);
    _playHistoryButton = new QPushButton(QStringLiteral("播放记录"), this);
    kit::nameWidget(_playHistoryButton, QStringLiteral("playHistoryButton"), QStringLiteral("播放记录"));
    connect(_playHistoryButton, &QPushButton::clicked, this, [this] {
        SearchHistoryViewController::present(SearchHistoryViewController::kPlayHistory, this, _playHistoryButton);
    });
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    _loginButton->setFont(kit::font(14));
    _loginButton->setCursor(Qt::PointingHandCursor);
    _loginButton->setStyleSheet(QStringLiteral("QPushButton { color: #5a3a1e; background: #fbf7f0; border: 1px solid #d8ccbc; border-radius: 6px; }"
                                               "QPushButton:focus { border-color: #e8740c; }"));

    // Removing first leaves at most one registration of this object for the notification before
    // adding the rebuild handler.
    createWaitingView(listArea().center(), WaitingView::White);
    platform::NotificationCenter::defaultCenter().removeObserver(this, Notifications::kChannelAddChanged);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Notifications::kChannelAddChanged, [this](const platform::Notification&) { showLeftNvaiListView(); });
    // The type is set before the column is built, because each entry's highlight is compared
    // against getChannelType() as it is added.
    setChannelType(kRecommendation);
    showLeftNvaiListView();
}

FirstPageViewController::~FirstPageViewController() {
    // Drops every observation of this object, so the handler capturing this cannot run after
    // destruction.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The list starts 10 px right of the column and fills the rest: at 948 wide it is x 126, width
// 822.
QRect FirstPageViewController::listArea() const { return QRect(kNaviWidth + 10, 0, width() - kNaviWidth - 10, height()); }

void FirstPageViewController::resizeEvent(QResizeEvent* event) {
    VideoListScreen::resizeEvent(event);
    placeNaviColumn();
    placeViews();
}

void FirstPageViewController::placeNaviColumn() {
    // The column leaves kButtonsHeight free at the bottom for the two 36-high buttons: at height
    // 724 it is 628 high, with log-in at y 638 and history at y 680.
    _leftNaviScrollView->setGeometry(0, 0, kNaviWidth, height() - kButtonsHeight);
    _loginButton->setGeometry(kNaviLeft, height() - kButtonsHeight + 10, 96, 36);
    _playHistoryButton->setGeometry(kNaviLeft, height() - kButtonsHeight + 52, 96, 36);
    QWidget* column = _leftNaviScrollView->widget();
    int count = 0;
    // Counts every widget child, cells and add button alike; old children being rebuilt were
    // detached first, so they are not counted.
    for (QObject* child : column->children())
        if (qobject_cast<QWidget*>(child))
            ++count;
    // The column always scrolls a little, as the entries expect.
    column->resize(kNaviWidth, std::max(kNaviTop + count * kNaviPitch, _leftNaviScrollView->height() + 1));
}

QList<NaviCellView*> FirstPageViewController::naviCells() const {
    // Direct children of type NaviCellView only, so the add button is left out.
    return _leftNaviScrollView->widget()->findChildren<NaviCellView*>(QString(), Qt::FindDirectChildrenOnly);
}

void FirstPageViewController::showLeftNvaiListView() {
    QWidget* column = _leftNaviScrollView->widget();
    // Old entries are hidden and detached at once so lookups and the count ignore them
    // immediately; the deletion itself is deferred to the event loop.
    for (QWidget* child : column->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    // Cleared so addButton() never returns the button being deleted.
    _addButton = nullptr;
    int top = kNaviTop;
    // Places each entry at the current top and advances by kNaviPitch; the tap handler highlights
    // only the tapped entry and switches the list to its type.
    auto add = [&](NaviCellView* cell) {
        cell->setParent(column);
        cell->move(kNaviLeft, top);
        cell->setHighlighted(cell->channelType() == getChannelType());
        cell->setTapHandler([this](NaviCellView* tapped) {
            for (NaviCellView* other : naviCells())
                other->setHighlighted(other == tapped);
            setChannelType(tapped->channelType());
        });
        cell->show();
        top += kNaviPitch;
    };
    auto* recommendation = new NaviCellView;
    recommendation->showEntry(kRecommendation, QStringLiteral("精品"), QStringLiteral("推荐"));
    add(recommendation);
    auto* ranking = new NaviCellView;
    ranking->showEntry(kRanking, QStringLiteral("TOP"), QStringLiteral("榜单"));
    add(ranking);
    // When no rows come back, the column holds just the two fixed entries and the add button.
    if (auto rows = DatabaseHelper().getChannelAdds()) {
        for (const ChannelAddPtr& row : *rows) {
            auto* cell = new NaviCellView;
            cell->showChannelAdd(row->channelTopicType, QString::fromStdString(textOrEmpty(row->channelName)));
            add(cell);
        }
    }
    // Created after the entries so it takes the next free slot: with 2 fixed and 3 channel
    // entries, top is 20 + 5×106 = 550.
    _addButton = new QPushButton(column);
    kit::nameWidget(_addButton, QStringLiteral("naviPlusButton"), QStringLiteral("添加频道"));
    _addButton->setIcon(kit::picture(QStringLiteral("navi_plus")));
    _addButton->setIconSize(QSize(NaviCellView::kSize, NaviCellView::kSize));
    _addButton->setFlat(true);
    _addButton->setCursor(Qt::PointingHandCursor);
    _addButton->setGeometry(kNaviLeft, top, NaviCellView::kSize, NaviCellView::kSize);
    _addButton->setStyleSheet(QStringLiteral("QPushButton { border: none; } QPushButton:focus { border: 2px solid #e8740c; border-radius: 8px; }"));
    connect(_addButton, &QPushButton::clicked, this, &FirstPageViewController::openChannelChooser);
    _addButton->show();
    // Resizes the column for the new number of entries.
    placeNaviColumn();
}

void FirstPageViewController::openChannelChooser() {
    auto* chooser = new ChannelViewController;
    chooser->setEditable(true);
    BrowseHost::showVideoListView(chooser, true);
}

void FirstPageViewController::setChannelType(int channelType) {
    // The base switches the list; re-highlighting here keeps the column in step when the type is
    // set by anything other than a tap.
    VideoListScreen::setChannelType(channelType);
    for (NaviCellView* cell : naviCells())
        cell->setHighlighted(cell->channelType() == channelType);
}

void FirstPageViewController::resetExtras() {
    _focusList.clear();
    _isFocusDataCompleted = false;
    _focusPictures.clear();
    _countIndex = 0;
    // Only the pointers are cleared; the block holding these widgets is replaced as the grid's top
    // block in showExtras.
    _carousel = nullptr;
    _focusNameLabel = nullptr;
}

bool FirstPageViewController::requestExtras(int generation) {
    // Returning false tells the caller this type has no extras to wait for.
    if (getChannelType() != kRecommendation)
        return false;
    // Both handlers compare their captured generation with this field, so an answer to a
    // superseded request changes nothing.
    _focusGeneration = generation;
    _isFocusDataCompleted = false;
    auto receiver = RequestReceiver<FirstPageViewController>::make(
        this,
        [generation](FirstPageViewController* self, const RequestResult& result, int) {
            if (generation != self->_focusGeneration)
                return;
            // A result that is not a VideoList counts as an empty list, which shows no carousel.
            const auto* list = std::get_if<VideoList>(&result);
            self->_focusList = list ? *list : VideoList();
            // The service sends five; a carousel of hundreds would be one
            // indicator dot per page across the screen and a picture each.
            if (self->_focusList.size() > kMaxFocusPages)
                self->_focusList.resize(kMaxFocusPages);
            // The success and error paths both mark the extras answered and ask for the list to be
            // shown again.
            self->_isFocusDataCompleted = true;
            self->showListView();
        },
        [generation](FirstPageViewController* self, const Text& error, int) {
            if (generation != self->_focusGeneration)
                return;
            // An error also leaves the focus list empty, so showExtras returns without a carousel.
            platform::logLine("show focus video list error: " + textOrEmpty(error));
            self->_focusList.clear();
            self->_isFocusDataCompleted = true;
            self->showListView();
        });
    WebApi::getRecommendVideoImageHD(receiver, kFocusContext);
    return true;
}

void FirstPageViewController::showExtras() {
    // Rebuilds from nothing each time: counters, pictures and the old top block are cleared before
    // the type and list are checked.
    _countIndex = 0;
    _focusPictures.clear();
    grid()->setTopBlock(nullptr);
    _carousel = nullptr;
    _focusNameLabel = nullptr;
    if (getChannelType() != kRecommendation || _focusList.empty())
        return;
    auto* block = new QWidget;
    block->resize(listArea().width(), kFocusBlockHeight);
    // A dark band behind the carousel: its page indicator is drawn light.
    auto* band = new QWidget(block);
    band->setObjectName(QStringLiteral("focusSuperView"));
    band->setAutoFillBackground(true);
    QPalette dark = band->palette();
    dark.setColor(QPalette::Window, QColor(0x3b, 0x2f, 0x25));
    band->setPalette(dark);
    // The band is 255 + 45 = 300 high, covering the carousel (y 10 to 295) and reaching the name
    // label at y 300.
    band->setGeometry(0, 0, block->width(), kFocusPageSize.height() + 45);
    _carousel = new PagedCarousel(kFocusPageSize, block);
    kit::nameWidget(_carousel, QStringLiteral("focusCarousel"), QStringLiteral("焦点图"));
    _carousel->setGeometry(0, 10, block->width(), kFocusPageSize.height() + 30);
    _focusNameLabel = new QLabel(block);
    _focusNameLabel->setObjectName(QStringLiteral("focusNameLabel"));
    _focusNameLabel->setFont(kit::font(18, true));
    _focusNameLabel->setStyleSheet(QStringLiteral("color: #5a3a1e;"));
    _focusNameLabel->setAlignment(Qt::AlignCenter);
    _focusNameLabel->setGeometry(0, kFocusPageSize.height() + 45, block->width(), 28);
    QStringList titles;
    for (const VideoPtr& item : _focusList)
        titles << QString::fromStdString(textOrEmpty(item->title));
    _carousel->setWraps(true);
    _carousel->setPages(titles);
    // Every page starts as the placeholder, so _focusPictures holds an entry per page before
    // refreshImage assigns one by index.
    const QPixmap placeholder = kit::picture(QStringLiteral("gallery_default"));
    for (int i = 0; i < _carousel->count(); ++i) {
        _focusPictures.append(placeholder);
        _carousel->setPicture(i, focusPage(placeholder));
    }
    // The name label follows the current page; out-of-range indexes leave it unchanged.
    connect(_carousel, &PagedCarousel::currentIndexChanged, this, [this](int index) {
        if (_focusNameLabel && index >= 0 && index < static_cast<int>(_focusList.size()))
            _focusNameLabel->setText(QString::fromStdString(textOrEmpty(_focusList[index]->title)));
    });
    connect(_carousel, &PagedCarousel::pageClicked, this, &FirstPageViewController::focusPageClicked);
    _carousel->installEventFilter(this);
    // Starts on the middle page: 5 items give (5−1)/2 = 2, the third; 4 items give 1.
    const int middle = (static_cast<int>(_focusList.size()) - 1) / 2;
    _carousel->setCurrentIndex(middle);
    _focusNameLabel->setText(titles.value(middle));
    grid()->setTopBlock(block);
    // Each page shows its picture as soon as it arrives, whatever the count.
    for (int i = 0; i < static_cast<int>(_focusList.size()); ++i) {
        // Each request is tagged with its page index i, which comes back as index; the guarded
        // carousel must still be the current one, so pictures for a carousel replaced by a later
        // showExtras are dropped.
        WebImageApi::downloadImage(_focusList[i]->thumbnailUrl,
                                   ImageReceiver<FirstPageViewController>::make(
                                       this, [carousel = QPointer<PagedCarousel>(_carousel)](
                                                 FirstPageViewController* self, const QImage& image, int index) {
                                           if (carousel && carousel == self->_carousel)
                                               self->refreshImage(index, image);
                                       },
                                       kit::PictureFit{kFocusPageSize, Qt::KeepAspectRatioByExpanding}),
                                   i);
    }
}

bool FirstPageViewController::eventFilter(QObject* watched, QEvent* event) {
    // An up-and-down wheel over the carousel scrolls the list it sits in;
    // only a sideways wheel turns its pages.
    if (watched == _carousel && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A wheel of (0,120) goes to the grid's viewport; (120,0), or equal magnitudes, falls
        // through to the carousel.
        if (qAbs(wheel->angleDelta().y()) > qAbs(wheel->angleDelta().x())) {
            QApplication::sendEvent(grid()->viewport(), wheel);
            return true;
        }
    }
    return VideoListScreen::eventFilter(watched, event);
}

void FirstPageViewController::refreshImage(int index, const QImage& image) {
    // Indexes outside the current carousel are ignored; each accepted picture counts towards
    // focusPicturesArrived().
    if (!_carousel || index < 0 || index >= _carousel->count())
        return;
    ++_countIndex;
    const QPixmap picture = QPixmap::fromImage(image);
    // The raw picture is kept for focusPicture(), while the page shows it composed with the badge.
    _focusPictures[index] = picture;
    _carousel->setPicture(index, focusPage(picture));
}

QString FirstPageViewController::focusName() const { return _focusNameLabel ? _focusNameLabel->text() : QString(); }

void FirstPageViewController::focusPageClicked(int index) {
    // Without a network only the alert shows, whatever page was clicked.
    if (!Utility::checkNetwork()) {
        (new AlertView(QString(), QStringLiteral("未连上网，请观看离线视频!"), {}, QStringLiteral("确定")))->show();
        return;
    }
    if (index < 0 || index >= static_cast<int>(_focusList.size()))
        return;
    const VideoPtr item = _focusList[index];
    if (item->isManual()) {
        // An editorial item opens its web page; the live item has none and
        // plays its live stream instead; an item with neither does nothing.
        if (!isEmptyText(item->shareUrl)) {
            platform::openInBrowser(*item->shareUrl);
        } else if (!isEmptyText(item->playUrl)) {
            // The play URL is copied into m3u8File when that is empty, before the item goes to the
            // player.
            if (isEmptyText(item->m3u8File))
                item->m3u8File = item->playUrl;
            // This screen is set as the host's parent controller before the list view is hidden
            // and playback starts.
            if (ScreenHost* host = BrowseHost::host())
                host->setParentViewController(this);
            BrowseHost::hideVideoListView();
            if (!BrowseHost::screens() || !BrowseHost::screens()->playVideo(item, this))
                platform::logLine("no player to play the video");
        }
        return;
    }
    // Any item that is not manual opens through the normal video route, with this screen as
    // opener.
    BrowseHost::openVideo(item, this);
}

QPushButton* FirstPageViewController::loginButton() const { return _loginButton; }

void FirstPageViewController::loginButtonClick() { _loginButton->logInOrOut(); }
