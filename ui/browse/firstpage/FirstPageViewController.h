// The first tab: a navigation column (推荐, 榜单, the user's channels and
// topics, "+") beside the list of the selected entry, with the focus
// carousel above the recommendation, the log-in/log-out button and the play
// history button. Main thread only.
#pragma once

#include "ui/browse/lists/VideoListScreen.h"

#include <QList>
#include <QPixmap>

class LogInButton;
class NaviCellView;
class PagedCarousel;
class QPushButton;
class QScrollArea;

class FirstPageViewController : public VideoListScreen {
    Q_OBJECT
public:
    static constexpr int kListContext = 100;
    static constexpr int kFocusContext = 101;
    static constexpr int kNaviWidth = 116;
    // The most focus items the carousel shows.
    static constexpr size_t kMaxFocusPages = 10;

    explicit FirstPageViewController(QWidget* parent = nullptr);
    ~FirstPageViewController() override;

    void setChannelType(int channelType) override;
    // Rebuilds the navigation column from the stored channels.
    void showLeftNvaiListView();
    QList<NaviCellView*> naviCells() const;
    QPushButton* addButton() const { return _addButton; }
    QPushButton* loginButton() const;
    QPushButton* playHistoryButton() const { return _playHistoryButton; }
    PagedCarousel* carousel() const { return _carousel; }
    const VideoList& focusList() const { return _focusList; }
    QString focusName() const;
    // Focus pictures received since the carousel was built, and page i's picture.
    int focusPicturesArrived() const { return _countIndex; }
    QPixmap focusPicture(int index) const { return _focusPictures.value(index); }
    // A click on a carousel page (also Enter on it).
    void focusPageClicked(int index);
    void loginButtonClick();
    void openChannelChooser();

protected:
    QRect listArea() const override;
    int listContext() const override { return kListContext; }
    bool requestExtras(int generation) override;
    void showExtras() override;
    bool hasExtrasAnswered() const override { return _isFocusDataCompleted; }
    void resetExtras() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshImage(int index, const QImage& image);
    void placeNaviColumn();

    VideoList _focusList;
    bool _isFocusDataCompleted = false;
    int _focusGeneration = 0;
    int _countIndex = 0;
    QList<QPixmap> _focusPictures;
    QScrollArea* _leftNaviScrollView;
    QPushButton* _addButton = nullptr;
    LogInButton* _loginButton;
    QPushButton* _playHistoryButton;
    PagedCarousel* _carousel = nullptr;
    QLabel* _focusNameLabel = nullptr;
};
