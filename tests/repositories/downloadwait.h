#pragma once

#include <repositories/filedownloader.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

// Runs the event loop until the downloader completes, aborts or is canceled;
// returns "completed", "aborted: <text>", "canceled" or "timeout".
inline QString waitForDownload(NyUpdater::FileDownloader *downloader, int timeoutMs = 60000)
{
    QString outcome;
    QEventLoop loop;
    QObject::connect(downloader, &NyUpdater::FileDownloader::downloadCompleted, &loop, [&] {
        if (outcome.isEmpty())
            outcome = QStringLiteral("completed");
        loop.quit();
    });
    QObject::connect(downloader, &NyUpdater::FileDownloader::downloadAborted, &loop, [&](const QString &text) {
        if (outcome.isEmpty())
            outcome = QStringLiteral("aborted: ") + text;
        loop.quit();
    });
    QObject::connect(downloader, &NyUpdater::FileDownloader::downloadCanceled, &loop, [&] {
        if (outcome.isEmpty())
            outcome = QStringLiteral("canceled");
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, [&] {
        outcome = QStringLiteral("timeout");
        loop.quit();
    });
    loop.exec();
    return outcome;
}
