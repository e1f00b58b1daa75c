// The application's entry: command line, the engine's fault handlers, the
// Qt application, the delegate's launch, and an orderly end on closing the
// window, Ctrl+Q, SIGTERM or SIGINT.
#include "ui/shell/VexaVideoHDAppDelegate.h"

#include "app/content/ServiceHosts.h"
#include "app/store/DatabaseHelper.h"
#include "engine/support/fault_guard.h"
#include "platform/QuitSignals.h"
#include "ui/desktop/DesktopSession.h"
#include "ui/kit/Kit.h"
#include "ui/player/PlayerScreens.h"
#include "ui/shell/ApplicationScreens.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QOpenGLContext>
#include <QPointer>
#include <QShortcut>
#include <QSurfaceFormat>
#include <QTimer>
#include <QUrl>

#include <clocale>
#include <cstdio>

namespace {

// The offline library's tab.
constexpr int kOfflineTab = 4;

// VEXA_FIRST_FRAME_FILE: the wall-clock time (seconds since 1970) of the
// window's first drawn frame is written there, for the start-up benchmark.
class FirstFrameProbe : public QObject {
public:
    FirstFrameProbe(QWidget* window, QString file) : QObject(window), _file(std::move(file)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_done) {
            _done = true;
            watched->removeEventFilter(this);
            QString file = _file;
            QTimer::singleShot(0, [file] {
                QFile out(file);
                if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    out.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch() / 1000.0, 'f', 3) + "\n");
            });
        }
        return false;
    }

private:
    QString _file;
    bool _done = false;
};

}  // namespace

int main(int argc, char** argv) {
    ffp_install_fault_handlers();

    QSurfaceFormat format;
    format.setDepthBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The engine and the player's libraries read numbers the C way.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("vexavideo"));
    QApplication::setApplicationVersion(QStringLiteral(VEXA_VERSION));
    QApplication::setFont(kit::font(14));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("VexaVideo HD: browse, play and download videos."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption serviceHost(QStringLiteral("service-host"),
                                   QStringLiteral("Base address of every remote service, such as http://127.0.0.1:8090."),
                                   QStringLiteral("URL"));
    parser.addOption(serviceHost);
    parser.addPositionalArgument(QStringLiteral("FILE|URL"), QStringLiteral("A video file or address to play."),
                                 QStringLiteral("[FILE|URL]"));
    parser.process(app);  // --help and --version print and exit here

    if (parser.isSet(serviceHost)) {
        QUrl host(parser.value(serviceHost));
        if (!host.isValid() || (host.scheme() != QLatin1String("http") && host.scheme() != QLatin1String("https")) ||
            host.host().isEmpty()) {
            std::fprintf(stderr, "vexavideo: --service-host needs an http:// or https:// address, not \"%s\"\n",
                         qPrintable(parser.value(serviceHost)));
            return 2;
        }
        QString base = parser.value(serviceHost);
        while (base.endsWith('/'))
            base.chop(1);
        ServiceHosts::set("", base.toStdString());
    }
    if (parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "vexavideo: one file or address at most\n");
        return 2;
    }

    // SIGTERM and SIGINT end the event loop like closing the window does, so
    // downloads stop through the queue and the player closes first. A main
    // thread that does not answer in time does not keep the process: the
    // writes a locked database kept waiting get a last moment, then it ends.
    platform::QuitSignals::Options quitOptions;
    quitOptions.quit = [&app] { app.quit(); };
    quitOptions.lastChance = [] { DatabaseHelper::finishPendingWrites(1); };
    platform::QuitSignals quitSignals(std::move(quitOptions));

    VexaVideoHDAppDelegate::LaunchOptions options;
    auto screens = std::make_unique<ApplicationScreens>();
    ApplicationScreens* applicationScreens = screens.get();
    options.screens = std::move(screens);
    VexaVideoHDAppDelegate delegate(std::move(options));
    applicationScreens->setAppDelegate(&delegate);
    delegate.didFinishLaunching();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&delegate] { delegate.prepareToQuit(); });

    auto* quit = new QShortcut(QKeySequence::Quit, delegate.window());
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, &app, &QCoreApplication::quit);

    // Media keys, the desktop's media controls and download notifications;
    // made after the delegate, so it goes before the player screens do.
    DesktopSession::Host desktopHost;
    QPointer<QWidget> window = delegate.window();
    desktopHost.raise = [window] {
        if (!window)
            return;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    };
    desktopHost.quit = [] { QCoreApplication::quit(); };
    desktopHost.openMedia = [&delegate, raise = desktopHost.raise](const QString& media) {
        raise();
        return delegate.openMedia(media);
    };
    desktopHost.openOfflineLibrary = [&delegate, raise = desktopHost.raise] {
        raise();
        // The panels would cover the tab; a player is left to the user.
        delegate.dismissVideoInfoView(false);
        delegate.dismissVideoListView(false);
        if (MPTabBarController* tabs = delegate.tabBarController())
            tabs->setSelectedIndex(kOfflineTab);
    };
    DesktopSession desktop(applicationScreens->playerScreens(), delegate.window(), std::move(desktopHost));

    if (QByteArray file = qgetenv("VEXA_FIRST_FRAME_FILE"); !file.isEmpty())
        new FirstFrameProbe(delegate.window(), QString::fromLocal8Bit(file));

    if (!parser.positionalArguments().isEmpty()) {
        const QString media = parser.positionalArguments().first();
        QTimer::singleShot(0, &app, [&delegate, media] { delegate.openMedia(media); });
    }
    int result = app.exec();
    delegate.prepareToQuit();
    return result;
}
