#include "ui/AppMain.h"

#include "core/AppState.h"
#include "core/WorkQueues.h"
#include "models/MoviesViewModel.h"
#include "ui/AppDelegate.h"
#include "ui/ClipCommand.h"
#include "ui/DesktopLog.h"
#include "ui/DetailView.h"
#include "ui/MainWindow.h"
#include "ui/SingleInstance.h"
#include "ui/TerminationSignals.h"
#include "update/BuildInfo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QSessionManager>
#include <QStyleFactory>
#include <cstdio>

namespace {

struct Options {
    QStringList files;
    QString moviesDir;
};

// Parses the arguments before any window system is touched, so that --help and --version
// work without a display. Exits the process for those two and for bad options.
Options parseArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Watch the movies of one folder and annotate them with timed marks."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    const QCommandLineOption moviesDir(QStringLiteral("movies-dir"),
                                       QStringLiteral("Use DIR as the movies folder for this run."),
                                       QStringLiteral("DIR"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(moviesDir);
    ClipCommand::addOptions(parser);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Movie files to open."),
                                 QStringLiteral("[FILE...]"));
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        std::exit(2);
    }
    if (parser.isSet(help)) {
        // No application object exists yet, so Qt cannot name the program itself.
        std::printf("%s", qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                               QStringLiteral("reelnook"))));
        std::exit(0);
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", BuildInfo::name, BuildInfo::version);
        std::exit(0);
    }
    if (ClipCommand::requested(parser)) {
        // Clips are cut without a window, so without a display: a core application only.
        int code = 0;
        {
            QCoreApplication app(argc, argv);
            code = ClipCommand::run(parser);
        }
        std::exit(code);
    }
    Options options;
    // Only regular files are movies to open; anything else is named once and left out.
    for (const QString& file : parser.positionalArguments()) {
        const QFileInfo info(file);
        if (info.isFile())
            options.files << info.absoluteFilePath();
        else
            std::fprintf(stderr, "reelnook: %s: %s\n", qPrintable(file),
                         info.exists() ? "not a regular file, not opened" : "no such file");
    }
    options.moviesDir = parser.value(moviesDir);
    return options;
}

// A launch that handed over to the running window opens no folder of its own: says so when
// it was given another folder than the window shows.
void tellFolderNotUsed(const QString& moviesDir, const QString& windowFolder) {
    if (moviesDir.isEmpty())
        return;
    const QString given = QDir::cleanPath(QDir(moviesDir).absolutePath());
    const QString canonical = QFileInfo(given).canonicalFilePath();
    if (given == windowFolder || (!canonical.isEmpty() && canonical == QFileInfo(windowFolder).canonicalFilePath()))
        return;
    const QByteArray kept =
        windowFolder.isEmpty() ? QByteArray("its own movies folder") : QFile::encodeName(windowFolder);
    std::fprintf(stderr, "reelnook: the running window keeps %s; --movies-dir %s is not used\n", kept.constData(),
                 QFile::encodeName(moviesDir).constData());
}

}  // namespace

void applyDarkTheme(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor window(37, 37, 38), base(28, 28, 30), text(230, 230, 230), disabled(120, 120, 120);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(50, 50, 52));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(90, 160, 255));
    p.setColor(QPalette::Highlight, QColor(64, 96, 150));
    p.setColor(QPalette::HighlightedText, Qt::white);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    app.setPalette(p);
}

int runApplication(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("reelnook"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    const Options options = parseArguments(argc, argv);

    // A running window, or one being built, takes the files and this launch ends.
    SingleInstance instance;
    if (instance.start(options.files) == SingleInstance::Role::handedOver) {
        tellFolderNotUsed(options.moviesDir, instance.windowMoviesFolder());
        return 0;
    }

    QApplication app(argc, argv);
    // Later launches find this one at once; what they hand over waits until the window is built.
    instance.listen();
    workQueues();  // the serial work queues, before anything queues work
    // No application display name: Qt would append it to the window title.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(BuildInfo::desktopId));
    applyDarkTheme(app);
    if (!options.moviesDir.isEmpty())
        global().setMoviesFolderOverride(options.moviesDir);

    MainWindow window;
    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::filesReceived, &window, &MainWindow::openFiles);
    // The desktop session ending leaves the open movie like a quit does: unsaved marks are
    // asked about where the session allows it, and saved where it does not.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager& session) {
        if (!session.allowsInteraction()) {
            window.saveMarksQuietly();
            return;
        }
        const bool mayEnd = window.confirmLeavingMovie();
        session.release();
        if (!mayEnd)
            session.cancel();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::cleanUp);
    // A termination signal ends the program as the session ending does when it allows no
    // question: unsaved marks are saved, and the quit cleans the cache. It leaves through
    // exit(), not quit(): quit() closes the window first, which would ask about marks that
    // could not be saved and wait for an answer nobody gives. Marks left unsaved end it with 1.
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, &window, [&window](int signalNumber) {
        qCInfo(lcDesktop, "Ending on signal %d", signalNumber);
        window.saveMarksQuietly();
        QCoreApplication::exit(window.detail()->isModified() ? 1 : 0);
    });

    window.placeOnScreen();
    // Configuration first, then the library's first scan: it lists the folder on its worker
    // while the window is built and shown, so that the newest movie opens with the first turn
    // of the event loop.
    delegate.startUp(&window);
    // What the library does once its newest movie is told waits for that movie's first picture,
    // for a second at most: on a machine of two cores the player's decoding needs both.
    workQueues().holdForFirstPicture(1000);
    MoviesViewModel::shared().refresh();
    // A movie given on the command line is open before the library's first list can arrive
    // (it comes back through the event loop), which then only moves the highlight.
    if (!options.files.isEmpty())
        window.openFiles(options.files);
    // Files of launches that came meanwhile open after this launch's own.
    instance.serve(global().moviesFolder());
    window.show();
    return app.exec();
}
