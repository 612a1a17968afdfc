#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// The addresses the application hands the desktop to open, caught with
// QDesktopServices::setUrlHandler(scheme, &opened, "open") instead of starting a browser. A target
// that uses it lists this header among its sources (moc).
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};
