// The widget kit: clearing views by tag, the waiting indicator, the
// receiver that carries web answers to a widget, alerts and toasts.
#include "tests/ui/shell/ShellTestKit.h"

#include "app/content/WebApi.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/FormSheet.h"
#include "ui/kit/Kit.h"
#include "ui/kit/NavigationBar.h"
#include "ui/kit/PagedCarousel.h"
#include "ui/kit/PictureCache.h"
#include "ui/kit/PictureDecoder.h"
#include "ui/kit/Popover.h"
#include "ui/kit/RequestReceiver.h"
#include "ui/kit/Toast.h"
#include "ui/kit/ViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "tests/support/png_bytes.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// Encodes a solid image of `size` as JPEG, giving the decode cases a non-PNG input.
std::string jpegBytes(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.toStdString();
}

// Pictures from the network: decoded no larger than their box, and a
// picture claiming an absurd pixel count refused from its header alone.
TEST(Kit, PicturesAreDecodedNoLargerThanShownAndBombsAreRefused) {
    using kit::DecodedPicture;
    using kit::PictureFit;
    // The thumbnail fit ignores aspect ratio, so any large picture comes out exactly 160x100. The
    // focus fit expands: a 2000x2000 picture is scaled by the larger of 675/2000 and 255/2000 and
    // becomes 675x675.
    const PictureFit thumb{QSize(160, 100), Qt::IgnoreAspectRatio};
    const PictureFit focus{QSize(675, 255), Qt::KeepAspectRatioByExpanding};
    struct Case {
        const char* what;
        std::string bytes;
        PictureFit fit;
        DecodedPicture::Outcome outcome;
        QSize size;
    };
    // Expected outcomes: large pictures shrink to their box, a 120x90 picture is not enlarged, a
    // real 5600x5600 PNG and a 100000x100000 header are refused, and HTML or empty bytes are
    // unreadable.
    const Case cases[] = {
        {"2000x2000 PNG in a thumbnail", SolidPng(2000, 2000), thumb, DecodedPicture::Decoded, QSize(160, 100)},
        {"3000x2000 JPEG in a thumbnail", jpegBytes(QSize(3000, 2000)), thumb, DecodedPicture::Decoded, QSize(160, 100)},
        {"2000x2000 PNG in a focus page", SolidPng(2000, 2000), focus, DecodedPicture::Decoded, QSize(675, 675)},
        {"2000x2000 PNG, no box named", SolidPng(2000, 2000), PictureFit::window(), DecodedPicture::Decoded, QSize(768, 768)},
        {"small PNG kept as it is", SolidPng(120, 90), thumb, DecodedPicture::Decoded, QSize(120, 90)},
        {"5600x5600 PNG bomb", SolidPng(5600, 5600), thumb, DecodedPicture::Refused, QSize()},
        {"header claiming 100000x100000", PngHeaderOnly(100000, 100000), thumb, DecodedPicture::Refused, QSize()},
        {"not a picture", std::string("<html>404</html>"), thumb, DecodedPicture::Unreadable, QSize()},
        {"nothing", std::string(), thumb, DecodedPicture::Unreadable, QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedPicture picture = kit::decodePicture(c.bytes, c.fit);
        EXPECT_EQ(picture.outcome, c.outcome);
        // Only a decoded picture has a size to check; every other outcome must leave the image
        // null.
        if (c.outcome == DecodedPicture::Decoded)
            EXPECT_EQ(picture.image.size(), c.size);
        else
            EXPECT_TRUE(picture.image.isNull());
    }
    // A bomb is refused on what its header claims, before any pixel exists.
    EXPECT_EQ(kit::decodePicture(SolidPng(5600, 5600), thumb).claimedSize, QSize(5600, 5600));
}

TEST(Kit, ThePictureCacheKeepsTheMostRecentPicturesWithinItsBound) {
    // Room for three 64 KiB thumbnails.
    PictureCache cache(3 * 160 * 100 * 4);
    QPixmap thumb(160, 100);
    thumb.fill(Qt::blue);
    // Inserting 0, 1 and 2 fills the cache; looking up 0 at the third insert makes 1 the least
    // recently used, so inserting 3 evicts 1.
    for (int i = 0; i < 4; ++i) {
        cache.insert(QString::number(i), thumb);
        if (i == 2) {
            EXPECT_FALSE(cache.find(QStringLiteral("0")).isNull());  // 0 is now the most recently used
        }
    }
    EXPECT_EQ(cache.count(), 3);
    EXPECT_LE(cache.bytes(), cache.maxBytes());
    EXPECT_FALSE(cache.find(QStringLiteral("0")).isNull());
    EXPECT_TRUE(cache.find(QStringLiteral("1")).isNull());
    EXPECT_FALSE(cache.find(QStringLiteral("3")).isNull());
    // 2000*2000*4 = 16000000 bytes is over the whole bound, so the picture is not kept and the
    // three thumbnails stay.
    QPixmap huge(2000, 2000);
    huge.fill(Qt::red);
    cache.insert(QStringLiteral("huge"), huge);
    EXPECT_TRUE(cache.find(QStringLiteral("huge")).isNull());
    EXPECT_EQ(cache.count(), 3);
}

TEST(Kit, CleanViewKeepsHeadersAndFootersUnlessToldToRemoveAll) {
    for (bool removeAll : {false, true}) {
        SCOPED_TRACE(removeAll);
        QScrollArea area;
        area.resize(300, 200);
        auto* content = new QWidget;
        content->resize(300, 2000);
        area.setWidget(content);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        // Of these, 501 (twice) and 10 must go, while -1, 0 and -2 stay, in order, unless
        // removeAll.
        const int tags[] = {-1, 0, 501, 501, -2, 10};
        for (int tag : tags)
            kit::setTag(new QWidget(content), tag);
        // Scrolled away so the test can see cleanView rewind to the top and shrink the content to
        // the viewport.
        area.verticalScrollBar()->setValue(500);

        kit::cleanView(&area, removeAll);
        EXPECT_EQ(area.verticalScrollBar()->value(), 0);
        EXPECT_EQ(content->size(), area.viewport()->size());
        std::vector<int> left;
        for (QWidget* child : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            left.push_back(kit::tagOf(child));
        EXPECT_EQ(left, removeAll ? std::vector<int>{} : (std::vector<int>{-1, 0, -2}));
    }
}

TEST(Kit, CreateLabelAndButtonAreSizedToTheirText) {
    QFont font = kit::font(16);
    // Empty text gives zero width at the given position, with the given height of 30.
    QLabel* empty = kit::createLabel("", font, Qt::black, 30, 5, 6);
    EXPECT_EQ(empty->geometry(), QRect(5, 6, 0, 30));
    QLabel* label = kit::createLabel("频道", font, Qt::black, 30, 5, 6);
    EXPECT_GT(label->width(), 0);
    EXPECT_EQ(label->height(), 30);
    QPushButton* button = kit::createButton("", font, Qt::black, 30, 0, 0);
    EXPECT_EQ(button->width(), 20);
    delete empty;
    delete label;
    delete button;
}

TEST(Kit, ADisabledButtonGreysItsTitle) {
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette white = ground.palette();
    white.setColor(QPalette::Window, Qt::white);
    ground.setPalette(white);
    // A dark brown title on a white ground.
    QPushButton* button = kit::createButton("清空", kit::font(18), QColor(81, 58, 11), 30, 0, 0, &ground);
    ground.resize(button->size());
    // The darkest pixel of the title, as the sum of its channels.
    auto darkest = [&] {
        const QImage drawn = ground.grab().toImage();
        int least = 3 * 255;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                least = std::min(least, c.red() + c.green() + c.blue());
            }
        return least;
    };
    // Enabled, the darkest pixel lies within 60 of the title colour's channel sum of 150, so below
    // 210. Disabled, even the darkest pixel must exceed 510.
    EXPECT_LT(darkest(), 81 + 58 + 11 + 60);
    button->setEnabled(false);
    EXPECT_GT(darkest(), 3 * 170) << "a disabled title is drawn pale";
}

TEST(Kit, WaitingViewIsCreatedOnceAndHiddenWhenStopped) {
    ViewController screen;
    screen.resize(400, 300);
    screen.show();
    EXPECT_EQ(screen.getWaitingView(), nullptr);
    screen.showWaitingView(true);  // nothing to show yet
    EXPECT_FALSE(screen.isWaiting());
    screen.createWaitingView(QPoint(200, 150), WaitingView::White);
    WaitingView* spinner = screen.getWaitingView();
    ASSERT_NE(spinner, nullptr);
    // A second create is ignored: the same spinner keeps its first centre and colour.
    screen.createWaitingView(QPoint(10, 10), WaitingView::Gray);
    EXPECT_EQ(screen.getWaitingView(), spinner);
    // Centred on (200, 150) at 80x80, so its corner is at (160, 110).
    EXPECT_EQ(spinner->geometry(), QRect(160, 110, 80, 80));
    EXPECT_EQ(kit::tagOf(spinner), 1234567);
    EXPECT_FALSE(spinner->isVisible());
    screen.showWaitingView(true);
    EXPECT_TRUE(screen.isWaiting());
    EXPECT_TRUE(spinner->isVisible());
    screen.showWaitingView(false);
    EXPECT_FALSE(screen.isWaiting());
    EXPECT_FALSE(spinner->isVisible());
}

TEST(Kit, ReceiverDeliversOnTheMainThreadAndDropsAnswersForAGoneWidget) {
    auto* label = new QLabel;
    std::vector<int> delivered;
    bool onMain = false;
    auto receiver = RequestReceiver<QLabel>::make(
        label,
        [&](QLabel*, const RequestResult& result, int context) {
            onMain = platform::isMainThread();
            // Encodes both values: context 1 with result 7 gives 107, and the error with context 2
            // gives -2.
            delivered.push_back(context * 100 + std::get<int>(result));
        },
        [&](QLabel*, const Text&, int context) { delivered.push_back(-context); });
    // Both answers come from another thread and the thread is joined before the loop runs, so an
    // empty list here shows delivery is queued to the main thread.
    std::thread([&] {
        receiver->requestComplete(RequestResult(7), 1);
        receiver->requestError(Text("down"), 2);
    }).join();
    EXPECT_TRUE(delivered.empty());
    PumpUntil([&] { return delivered.size() == 2; }, 10);
    EXPECT_EQ(delivered, (std::vector<int>{107, -2}));
    EXPECT_TRUE(onMain);

    // The answer is queued, then the widget is deleted before the loop runs; a short pump shows it
    // is dropped.
    std::thread([&] { receiver->requestComplete(RequestResult(8), 3); }).join();
    delete label;
    PumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(delivered.size(), 2u);
}

TEST(Kit, RequestWithoutAnAddressFailsAtOnce) {
    std::vector<int> errors;
    QLabel label;
    auto receiver = RequestReceiver<QLabel>::make(
        &label, [](QLabel*, const RequestResult&, int) {},
        [&](QLabel*, const Text& description, int context) {
            EXPECT_TRUE(description.has_value());
            errors.push_back(context);
        });
    // The error must still arrive through the event loop, carrying context 55.
    WebApi::getChannelVideoList(999, 0, nullptr, 1, receiver, 55);  // no catalogue entry for code 999
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }, 10));
    EXPECT_EQ(errors, std::vector<int>{55});
}

TEST(Kit, AlertCoversTheHostAndAnswersItsDelegateOnce) {
    QWidget host;
    host.resize(1024, 768);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    AlertView::setHostWindow(&host);
    std::vector<int> clicks;
    // The cancel button answers index 0 and the first other button, alertButton1, answers 1.
    auto* alert = new AlertView("标题", "内容", [&](AlertView*, int index) { clicks.push_back(index); }, "取消",
                                {"好"});
    alert->setTag(7);
    QPointer<AlertView> guard(alert);
    alert->show();
    // The alert covers the whole host window.
    EXPECT_EQ(alert->geometry(), host.rect());
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1);
    QTest::mouseClick(alert->findChild<QWidget*>("alertButton1"), Qt::LeftButton);
    EXPECT_EQ(clicks, std::vector<int>{1});
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // After answering, the alert is scheduled for deletion; flushing deferred deletes lets the
    // QPointer show it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());

    // Esc answers with the cancel button.
    auto* second = new AlertView("", "只有取消", [&](AlertView*, int index) { clicks.push_back(10 + index); }, "取消");
    second->show();
    QTest::keyClick(second, Qt::Key_Escape);
    // Esc answers 0, recorded as 10 + 0 = 10.
    EXPECT_EQ(clicks, (std::vector<int>{1, 10}));
    AlertView::setHostWindow(nullptr);
}

TEST(Kit, ToastSitsAtItsPlaceAndGoesAfterASecond) {
    QWidget host;
    host.resize(1024, 768);
    host.show();
    struct Case {
        Toast::Position position;
        int top;     // expected top, -1 for centred
        int bottom;  // expected bottom edge + 1, -1 when not checked
    };
    // Top sits 80 from the top; Bottom ends at 768 - 80 = 688; Centre sits around y 384. Every
    // position is centred on x 512.
    for (Case c : {Case{Toast::Top, 80, -1}, Case{Toast::Bottom, -1, 768 - 80}, Case{Toast::Centre, -1, -1}}) {
        QPointer<QLabel> toast = Toast::show("提示", c.position, &host);
        ASSERT_TRUE(toast);
        EXPECT_NEAR(toast->geometry().center().x(), 512, 1);
        if (c.top >= 0) {
            EXPECT_EQ(toast->y(), c.top);
        }
        if (c.bottom >= 0) {
            EXPECT_EQ(toast->geometry().bottom() + 1, c.bottom);
        }
        if (c.position == Toast::Centre) {
            EXPECT_NEAR(toast->geometry().center().y(), 384, 1);
        }
        // Each toast deletes itself; the next case starts only after it is gone.
        ASSERT_TRUE(PumpUntil([&] { return toast.isNull(); }, 10));
    }
}

TEST(Kit, CarouselPagesByKeysAndReportsClicks) {
    // Three 300x200 pages in a 900-wide carousel.
    PagedCarousel carousel(QSize(300, 200));
    carousel.resize(900, 260);
    carousel.setPages({"一", "二", "三"});
    carousel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&carousel));
    std::vector<int> clicked;
    QObject::connect(&carousel, &PagedCarousel::pageClicked, [&](int index) { clicked.push_back(index); });
    QTest::keyClick(&carousel, Qt::Key_Right);
    QTest::keyClick(&carousel, Qt::Key_Right);
    QTest::keyClick(&carousel, Qt::Key_Right);  // stays on the last page
    EXPECT_EQ(carousel.currentIndex(), 2);
    // x 450 is the carousel's middle, on the current page, so the click reports page 2.
    QTest::mouseClick(&carousel, Qt::LeftButton, Qt::NoModifier, QPoint(450, 120));
    EXPECT_EQ(clicked, std::vector<int>{2});
    // A click on the left neighbour makes it current instead.
    QTest::mouseClick(&carousel, Qt::LeftButton, Qt::NoModifier, QPoint(200, 120));  // the left neighbour
    EXPECT_EQ(carousel.currentIndex(), 1);
}

TEST(Kit, FormSheetClosesOnEscape) {
    QWidget host;
    host.resize(1024, 768);
    host.show();
    auto* content = new QWidget;
    content->resize(450, 300);
    auto* sheet = new FormSheet(content, &host);
    bool dismissed = false;
    QObject::connect(sheet, &FormSheet::dismissed, [&] { dismissed = true; });
    sheet->present();
    EXPECT_EQ(sheet->geometry(), host.rect());
    // Centred in the host: (1024 - 450) / 2 = 287 and (768 - 300) / 2 = 234.
    EXPECT_EQ(content->geometry(), QRect(287, 234, 450, 300));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(dismissed);
}

// A shown window of the application's size with a button to open popovers under.
struct AnchoredHost {
    QWidget host;
    // Parented to the host, which owns and deletes it.
    QPushButton* anchor = new QPushButton("历史", &host);
    AnchoredHost() {
        host.resize(1024, 768);
        anchor->setGeometry(400, 100, 80, 30);
        host.show();
    }
};

TEST(Kit, PopoverOpensUnderItsAnchorAndClosesOnEscape) {
    AnchoredHost window;
    QWidget& host = window.host;
    QPushButton* anchor = window.anchor;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* list = new QLabel("一\n二");
    list->setFocusPolicy(Qt::StrongFocus);
    Popover popover(list, &host);
    bool closed = false;
    QObject::connect(&popover, &Popover::closed, [&] { closed = true; });
    popover.showUnder(anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    // The popover's top meets the anchor's bottom in global coordinates, and it is centred on the
    // anchor within 1 px.
    EXPECT_EQ(popover.geometry().top(), anchor->mapToGlobal(QPoint(0, anchor->height())).y());
    EXPECT_NEAR(popover.geometry().center().x(), anchor->mapToGlobal(anchor->rect().center()).x(), 1);
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(popover.isVisible());
}

TEST(Kit, APopoverWithNoRoomUnderItsAnchorOpensOverIt) {
    AnchoredHost window;
    // The anchor spans y 700 to 736 of a 768-high window, leaving 32 px below it for a 420-high
    // list.
    window.anchor->setGeometry(60, 700, 96, 36);  // a button at the window's foot
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.host));
    auto* list = new QLabel("一\n二");
    list->setFixedSize(300, 420);
    Popover popover(list, &window.host);
    popover.showUnder(window.anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    const QRect host(window.host.mapToGlobal(QPoint(0, 0)), window.host.size());
    EXPECT_TRUE(host.contains(popover.geometry())) << "all of it on the window";
    // With no room below, the popover's bottom meets the anchor's top.
    EXPECT_EQ(popover.geometry().bottom() + 1, window.anchor->mapToGlobal(QPoint(0, 0)).y());
    popover.close();
}

TEST(Kit, AnAlertRaisedWhileAPopoverIsOpenTakesTheFirstClick) {
    AnchoredHost window;
    QWidget& host = window.host;
    QPushButton* anchor = window.anchor;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    AlertView::setHostWindow(&host);
    auto* list = new QLabel("一\n二\n三\n四\n五\n六\n七\n八");
    list->setFixedSize(300, 420);
    Popover popover(list, &host);
    popover.showUnder(anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    std::vector<int> clicks;
    auto* alert = new AlertView("", "是否清空？", [&](AlertView*, int index) { clicks.push_back(index); }, "取消",
                                {"清空"});
    alert->show();
    // Sized and centred as over the window itself, not squeezed into the popover.
    auto* panel = alert->findChild<QWidget*>("alertPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 300);
    const QPoint panelCentre = panel->mapToGlobal(panel->rect().center());
    const QPoint windowCentre = host.mapToGlobal(host.rect().center());
    // The panel's centre is within 2 px (Manhattan) of the window's centre.
    EXPECT_LE((panelCentre - windowCentre).manhattanLength(), 2);
    auto* confirm = alert->findChild<QWidget*>("alertButton1");
    ASSERT_NE(confirm, nullptr);
    // Through the window system, as a user's click arrives: a click that
    // lands outside the open popover would only close it.
    QWidget* top = confirm->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    // The click goes to the confirm button's top-level window handle, at the button's centre
    // mapped into that window.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, confirm->mapTo(top, confirm->rect().center()));
    EXPECT_EQ(clicks, std::vector<int>{1});
    EXPECT_TRUE(popover.isVisible()) << "the popover stays for what follows the answer";
    AlertView::setHostWindow(nullptr);
}

TEST(Kit, NavigationBarDrawsItsBackgroundPicture) {
    NavigationBar bar;
    bar.resize(300, NavigationBar::kHeight);
    bar.setTitle("频道");
    QImage drawn = bar.grab().toImage();
    QImage picture = kit::picture("nav_bar_bg.png").toImage();
    ASSERT_FALSE(picture.isNull());
    // Stretched over the whole bar: the left edge shows the picture's colours top to bottom.
    EXPECT_EQ(drawn.pixelColor(2, 1), picture.pixelColor(0, 1));
    EXPECT_EQ(drawn.pixelColor(2, 42), picture.pixelColor(0, 42));
    EXPECT_EQ(bar.title(), "频道");
}

}  // namespace
