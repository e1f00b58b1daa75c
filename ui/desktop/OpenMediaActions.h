// Opening files and addresses from the window itself: Ctrl+O picks a local
// video or playlist in a file dialog, Ctrl+L takes a web address, and a file
// or link dropped anywhere on the window plays (the first of several). All
// of them go the way the command line's FILE|URL goes. What cannot play is
// told at once with the player's failure alert: another scheme, a missing
// path, a folder, an unreadable file; a file that exists but turns out to be
// damaged or of an unknown kind fails in the player, with the same alert.
// A dropped subtitle file is shown with the video playing (with the video
// dropped beside it, when there is one) instead of being played.
//
// The dialogs are Qt's own widgets (never the desktop's native ones), so
// they look alike everywhere and tests can answer them. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AddressDialog;
class QFileDialog;
class QShortcut;
class QWidget;

class OpenMediaActions : public QObject {
    Q_OBJECT
public:
    // Plays a file path or web address; false when no player could start.
    using OpenMedia = std::function<bool(const QString& fileOrUrl)>;

    // Shows a subtitle file (an absolute path) with the video playing; false
    // when no video plays that can show one.
    using LoadSubtitle = std::function<bool(const QString& path)>;

    // Installs the keys and the drop target on `window` (none when null).
    OpenMediaActions(QWidget* window, OpenMedia openMedia, QObject* parent = nullptr);
    ~OpenMediaActions() override;
    void setLoadSubtitle(LoadSubtitle loadSubtitle) { _loadSubtitle = std::move(loadSubtitle); }

    // What a drop of `subtitle` does: shows it with the playing video, or
    // says why it cannot. True when it shows.
    bool loadSubtitle(const QUrl& subtitle);

    // What Ctrl+O and Ctrl+L do: shows the dialog (again, when it is open).
    void openFile();
    void openAddress();
    // The dialogs while they are open, else null.
    QFileDialog* fileDialog() const;
    AddressDialog* addressDialog() const;

    // Plays `input` (a path, a file: URL or a web address), or shows the
    // failure alert when it cannot play. True when a player started.
    bool open(const QString& input);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool openUrl(const QUrl& url, const QString& shown);
    void showRefused();

    QPointer<QWidget> _window;
    OpenMedia _openMedia;
    LoadSubtitle _loadSubtitle;
    QPointer<QShortcut> _openFileKey;  // children of the window
    QPointer<QShortcut> _openAddressKey;
    QPointer<QFileDialog> _fileDialog;
    QPointer<AddressDialog> _addressDialog;
    QString _lastFolder;  // where the file dialog opens next, for this run
};
