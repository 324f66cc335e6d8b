#pragma once

// Stands in for the desktop's URL handler: a test registers it for a scheme
// with QDesktopServices::setUrlHandler(scheme, &recorder, "open") and reads
// the URLs the code under test asked the desktop to open.
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>

class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};
