#pragma once
// One news item of the launcher's banner, as it travels from the download
// thread to the banner's model (a registered meta type, for queued signals).
#include <QMetaType>
#include <QString>

struct NewsFeedElement {
    QString id;                  // the item's key
    QString title;
    QString text;
    QString link;                // opened on a click
    QString tag;                 // lower-cased
    QString expires;             // as written in the feed
    QString logoImagePath;       // local, with '/' separators; empty until downloaded
    QString backgroundImagePath; // likewise
    bool imagesReady = false;    // both paths known
};

Q_DECLARE_METATYPE(NewsFeedElement)
