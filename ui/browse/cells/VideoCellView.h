// One cell of every video grid: a video (video mode) or a download (download
// mode). It fetches its own thumbnail, opens, plays or reloads its video on a
// click or Enter, and deletes itself (favourite or download) while its holder
// edits. Main thread only.
#pragma once

#include "app/content/Video.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class Downloading;
class PictureCache;
class QLabel;
class QProgressBar;
class QPushButton;
class ViewController;

// What a cell needs from the screen that holds it.
class VideoCellHolder {
public:
    enum Kind { ListHolder, DetailHolder, OfflineHolder };
    virtual ~VideoCellHolder() = default;
    virtual Kind videoCellHolderKind() const { return ListHolder; }
    // Lays the grid out again after a cell left it.
    virtual void relayoutVideoCell(bool animated) = 0;
    virtual void showToast(const QString& text) = 0;
    // The detail screen's episode grid: show this video in place.
    virtual void loadVideoInPlace(const VideoPtr&) {}
};

class VideoCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 160;
    static constexpr int kListTag = 501;

    // The shape of a cell in video mode, by holder and video code.
    struct Shape {
        const char* placeholder;
        int thumbnailHeight;
        int nameTop;
        int secondLineTop;  // -1: hidden
        int cellHeight;
    };
    static Shape shapeFor(VideoCellHolder::Kind holder, int videoCode);
    // Row height of a list grid for a channel code: poster channels are taller.
    static int rowHeightFor(int channelType);
    static bool isPosterChannel(int channelType);
    // The title as a list cell shows it, without a leading "视频" prefix.
    static QString listTitle(const QString& title);
    // The texts of a download's status: status label, whether the percent,
    // speed and progress block show.
    struct DownloadLook {
        QString statusText;
        bool percentShown;
        bool speedShown;
        bool progressShown;
        bool resumeShown;
    };
    static DownloadLook downloadLookFor(int status);

    explicit VideoCellView(QWidget* parent = nullptr);
    ~VideoCellView() override;

    void setParentViewController(ViewController* holder);
    void setChannelType(int channelType) { _channelType = channelType; }
    // Where the cell finds and leaves its thumbnail (its grid's); none by default.
    void setPictureCache(PictureCache* cache);
    void showVideo(const VideoPtr& video);
    void showDownloading(const std::shared_ptr<Downloading>& downloading);

    VideoPtr getVideo() const { return _video; }
    std::shared_ptr<Downloading> getDownloading() const { return _downloading; }
    int getChannelType() const { return _channelType; }

    // Edit mode of the holder: the delete button shows and taps do nothing.
    void setDeleteButtonVisible(bool visible);
    bool isDeleteButtonVisible() const;

    // The thumbnail as shown (the placeholder until a picture arrives): the
    // only copy the cell keeps, at the size it is shown.
    QPixmap thumbnail() const;
    bool hasPicture() const { return _hasPicture; }
    QString nameText() const;
    QString statusText() const;
    QString percentText() const;
    QString speedText() const;
    bool isProgressShown() const;
    bool isResumeButtonShown() const;
    bool isSecondLineShown() const;

    // Asks again for a picture that has not arrived: a global cancel may
    // have withdrawn its request.
    void askAgainForPicture();

    void handleCellTap();
    void handleDownloadCellTap();
    void downloadButtonClicked();
    void deleteButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A cell under the mouse is tinted, as one with the keyboard's focus.
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void placeFocusFrame();
    VideoCellHolder* holder() const;
    VideoCellHolder::Kind holderKind() const;
    void requestPicture();
    // By value: asking may serve answers queued for the main thread before
    // it returns, and one of them may replace the video the address is read from.
    void requestThumbnail(Text url);
    void showVideoImage(const QPixmap& picture);
    void observeDownloadStatus();
    void setNameText(const QString& name);
    // Download and edit views are made when first needed: most cells never show them.
    void ensureDownloadViews();
    void ensureDeleteButton();
    void applyDownloadStatus(int status, int progress, int speed);
    void downloadStatusChanged(int id, int state, int speed, int progress);

    VideoPtr _video;
    std::shared_ptr<Downloading> _downloading;
    bool _hasPicture = false;
    bool _observing = false;  // registered for download status notifications
    QPointer<PictureCache> _pictureCache;
    QPixmap _placeholder;
    QPointer<ViewController> _parentViewController;
    int _channelType = 0;
    bool _pressed = false;
    QString _name;  // the whole name; the label may show it shortened

    QLabel* _videoImgView;
    QWidget* _focusFrame = nullptr;  // made at the first focus
    QLabel* _videoNameLabel;
    QWidget* _videoInfoView;
    QLabel* _videoCountLabel;
    QLabel* _videoScoreLabel;
    QPushButton* _videoDeleteButton = nullptr;
    QWidget* _downloadBgImage = nullptr;
    QProgressBar* _downloadProgressView = nullptr;
    QLabel* _downloadStatusLabel = nullptr;
    QLabel* _downloadPercentNumLabel = nullptr;
    QLabel* _downloadSpeedLabel = nullptr;
    QPushButton* _downloadButton = nullptr;
};
