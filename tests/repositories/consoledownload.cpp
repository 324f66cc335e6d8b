// Helper program of the download tests: downloads the URL given as the first
// argument without any GUI, answering the authentication question with Ok so
// that the console prompt reads the credentials from standard input. Prints
// the outcome and then the downloaded bytes.
#include "downloadwait.h"

#include <repositories/httpdownloader.h>

#include <foundation/messageboxhandler.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Ostra::MessageBoxHandler::instance()->setAnswerForIdentifier(QStringLiteral("authenticationRequired"),
                                                                  QMessageBox::Ok);
    NyUpdater::HttpDownloader downloader;
    downloader.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
    downloader.download();
    const QString outcome = waitForDownload(&downloader);
    std::printf("\nOUTCOME %s\n", qPrintable(outcome));
    QFile result(downloader.resultFileName());
    if (result.open(QIODevice::ReadOnly))
        std::printf("BODY %s", result.readAll().constData());
    std::fflush(stdout);
    return outcome == QLatin1String("completed") ? 0 : 1;
}
