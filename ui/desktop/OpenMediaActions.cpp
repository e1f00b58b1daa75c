/*
 * Gives the window three ways to start playback: Ctrl+O for a file dialog, Ctrl+L for an address
 * dialog, and drops of files, links and subtitle files. Each path ends in open or openUrl, which
 * checks the input with MediaInput::playable and hands the result to the openMedia callback,
 * showing a single failure alert when either refuses. Dialogs are held by guarded pointers so a
 * second key press raises the open one instead of making another, and the work after a dialog
 * choice or a drop is queued to run once that event is done.
 */
#include "ui/desktop/OpenMediaActions.h"

#include "platform/Log.h"
#include "ui/desktop/AddressDialog.h"
#include "ui/desktop/MediaInput.h"
#include "ui/kit/AlertView.h"
#include "ui/kit/StringTable.h"
#include "ui/kit/Toast.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QShortcut>
#include <QStandardPaths>
#include <QWidget>

namespace {

// The kinds the player reads, for the dialog's first filter; the second
// shows everything, since FFmpeg reads far more than any list names.
const char* const kMediaFilter =
    "视频和播放列表 (*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.flv *.ts *.m2ts *.mts *.mpg *.mpeg *.wmv *.3gp *.ogv "
    "*.m3u8)";
const char* const kAllFilesFilter = "所有文件 (*)";

const char* const kFailedAlertName = "playFailedAlert";

QString startFolder()
{
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The user's Movies folder when the platform names one that exists as a folder, otherwise the
    // home folder.
    return !movies.isEmpty() && QFileInfo(movies).isDir() ? movies : QDir::homePath();
}

}  // namespace

OpenMediaActions::OpenMediaActions(QWidget* window, OpenMedia openMedia, QObject* parent)
    : QObject(parent), _window(window), _openMedia(std::move(openMedia))
{
    // Without a window no keys, drops or filter are set up, and openFile and openAddress return at
    // once.
    if (!window)
        return;
    _openFileKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), window);
    _openAddressKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), window);
    _openFileKey->setObjectName(QStringLiteral("openFileKey"));
    _openAddressKey->setObjectName(QStringLiteral("openAddressKey"));
    connect(_openFileKey, &QShortcut::activated, this, &OpenMediaActions::openFile);
    connect(_openAddressKey, &QShortcut::activated, this, &OpenMediaActions::openAddress);
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

OpenMediaActions::~OpenMediaActions()
{
    // The keys belong to the window; the session may end before it.
    delete _openFileKey.data();
    delete _openAddressKey.data();
    delete _fileDialog.data();
    delete _addressDialog.data();
    if (_window)
        _window->removeEventFilter(this);
}

QFileDialog* OpenMediaActions::fileDialog() const
{
    return _fileDialog;
}

AddressDialog* OpenMediaActions::addressDialog() const
{
    return _addressDialog;
}

void OpenMediaActions::openFile()
{
    if (!_window)
        return;
    if (_fileDialog) {
        _fileDialog->raise();
        _fileDialog->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(_window, QStringLiteral("打开视频文件"),
                                   _lastFolder.isEmpty() ? startFolder() : _lastFolder);
    dialog->setObjectName(QStringLiteral("openFileDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Deleted on close, which clears _fileDialog, so the next Ctrl+O makes a new dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QString::fromUtf8(kMediaFilter), QString::fromUtf8(kAllFilesFilter)});
    // The window speaks Chinese; Qt's own dialog would not without a
    // translation of its own.
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围："));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    // Window-modal and shown with open() rather than exec(), so no nested event loop runs.
    dialog->setWindowModality(Qt::WindowModal);
    _fileDialog = dialog;
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        _lastFolder = QFileInfo(file).absolutePath();
        // After the dialog has gone, so the player takes the keys.
        QMetaObject::invokeMethod(this, [this, file] { open(file); }, Qt::QueuedConnection);
    });
    dialog->open();
}

void OpenMediaActions::openAddress()
{
    if (!_window)
        return;
    if (_addressDialog) {
        _addressDialog->raise();
        _addressDialog->activateWindow();
        return;
    }
    auto* dialog = new AddressDialog(_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _addressDialog = dialog;
    connect(dialog, &AddressDialog::addressChosen, this, [this](const QString& address) {
        // Queued like the file dialog's choice, so the dialog has closed before playback starts.
        QMetaObject::invokeMethod(this, [this, address] { open(address); }, Qt::QueuedConnection);
    });
    dialog->open();
}

bool OpenMediaActions::open(const QString& input)
{
    const QString text = input.trimmed();
    // A bare path reads as a relative URL; it is a file, whatever it holds.
    const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode);
    return openUrl(url, text);
}

bool OpenMediaActions::openUrl(const QUrl& url, const QString& shown)
{
    const QString media = MediaInput::playable(url);
    if (media.isEmpty()) {
        // The shown text, not the parsed URL, is logged, so the log reads as the user gave it.
        platform::logLine("cannot play " + shown.toStdString() + ": not a readable file or web address");
        showRefused();
        return false;
    }
    // A missing callback and a callback that returns false are both treated as no player to open
    // the media.
    if (!_openMedia || !_openMedia(media)) {
        platform::logLine("no player to open " + media.toStdString());
        showRefused();
        return false;
    }
    return true;
}

bool OpenMediaActions::loadSubtitle(const QUrl& subtitle)
{
    const QString path = MediaInput::readableFile(subtitle);
    if (path.isEmpty()) {
        platform::logLine("cannot load subtitles " + subtitle.toString().toStdString() + ": not a readable file");
        Toast::show(QStringLiteral("字幕文件无法读取"), Toast::Bottom, _window, Toast::Light);
        return false;
    }
    // _loadSubtitle being unset or returning false is taken to mean no video is playing, and the
    // toast asks the user to play one first.
    if (!_loadSubtitle || !_loadSubtitle(path)) {
        Toast::show(QStringLiteral("请先播放视频，再加载字幕"), Toast::Bottom, _window, Toast::Light);
        return false;
    }
    return true;
}

void OpenMediaActions::showRefused()
{
    // One failure alert at a time, the player's or ours.
    for (AlertView* alert : AlertView::visibleAlerts())
        if (alert->objectName() == QLatin1String(kFailedAlertName) && !alert->isDismissed())
            return;
    auto* alert = new AlertView(
        StringTable::localizedString(QStringLiteral("playfailed_title"), QStringLiteral("播放失败")),
        StringTable::localizedString(QStringLiteral("playfailed_message"), QStringLiteral("视频播放失败")), nullptr,
        StringTable::localizedString(QStringLiteral("playfailed_button"), QStringLiteral("确定")), {});
    alert->setObjectName(QString::fromLatin1(kFailedAlertName));
    alert->show();
}

bool OpenMediaActions::eventFilter(QObject* watched, QEvent* event)
{
    // Events of child widgets are not handled here.
    if (watched != _window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Anything that names a link is taken, so what cannot play is told
        // on the drop rather than by a refusing cursor alone.
        if (MediaInput::droppedLinks(drag->mimeData()).isEmpty() &&
            MediaInput::droppedSubtitles(drag->mimeData()).isEmpty())
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> links = MediaInput::droppedLinks(drop->mimeData());
        const QList<QUrl> subtitles = MediaInput::droppedSubtitles(drop->mimeData());
        if (links.isEmpty() && subtitles.isEmpty())
            return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Played once the drop is over: the source waits for its answer. A
        // video and its subtitles dropped together play together.
        const QUrl first = links.isEmpty() ? QUrl() : links.first();
        const QUrl subtitle = subtitles.isEmpty() ? QUrl() : subtitles.first();
        QMetaObject::invokeMethod(
            this,
            [this, first, subtitle] {
                // A video that fails to open stops here, so its subtitle is not loaded; with no
                // link at all the subtitle goes to the video already playing. Dropping v.mp4 and
                // v.srt together opens v.mp4, then loads v.srt.
                if (!first.isEmpty() && !openUrl(first, first.toString()))
                    return;
                if (!subtitle.isEmpty())
                    loadSubtitle(subtitle);
            },
            Qt::QueuedConnection);
        return true;
    }
    default: return false;
    }
}
