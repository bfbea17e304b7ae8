#pragma once
// What the news-feed tests share: the maker's server played by a scripted
// HTTP server on loopback, feeds and small pictures made on the spot, and
// the folders the feed uses in the temporary machine.
#include "areas/home/runtime/NewsFeedDownloadManager.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <string>
#include <vector>

namespace NewsFeedTest {

// The default machine's region is "US".
inline constexpr const char* kFeedPath = "/qorrads/qorrad-244.json";
inline constexpr const char* kNeverExpires = "12/31/2099 23:59";

inline QString DataFolder()
{
    return QString::fromStdString(
        (Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX").string());
}
inline QString FeedFile()
{
    return Runtime::NewsFeedFiles::FeedFile(DataFolder(), QStringLiteral("244"));
}
inline QString ImageFolder()
{
    return Runtime::NewsFeedFiles::ImageFolder(DataFolder(), QStringLiteral("244"));
}
inline std::vector<std::string> FolderNames(const QString& folder)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

// A small PNG of one colour.
inline std::string Png(QColor colour, int width = 8, int height = 4)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// One feed item whose pictures the server offers at /pictures/<id>-logo.png
// and /pictures/<id>-back.png (addresses made from base).
inline QJsonObject Item(const std::string& base, const QString& id, const QString& title = QStringLiteral("Title"))
{
    const QString pictures = QString::fromStdString(base) + QStringLiteral("/pictures/") + id;
    return QJsonObject{{"id", id},
                       {"tag", "velar,news"},
                       {"expires", kNeverExpires},
                       {"title", title},
                       {"txt", "Text of " + id},
                       {"lnk", "https://example.com/" + id},
                       {"logo_img", pictures + "-logo.png"},
                       {"background_img", pictures + "-back.png"}};
}

inline std::string Feed(const std::vector<QJsonObject>& items)
{
    QJsonArray array;
    for (const QJsonObject& item : items)
        array.append(item);
    return QJsonDocument(array).toJson().toStdString();
}

// The server offers the feed and the two pictures of every item.
inline void Offer(KxTest::TestHttpServer& server, const std::vector<QString>& ids, const std::string& feed,
                  std::vector<std::pair<std::string, std::string>> feedHeaders = {})
{
    server.Route(kFeedPath, KxTest::Reply(200, feed, std::move(feedHeaders)));
    for (const QString& id : ids)
        for (const char* kind : {"-logo.png", "-back.png"})
            server.Route("/pictures/" + id.toStdString() + kind, KxTest::Reply(200, Png(Qt::blue)));
}

// The news-feed server is the test server.
inline void UseServer(const KxTest::TestHttpServer& server)
{
    const char* key = "SOFTWARE\\Ovrin\\KX";
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, key, "KX_NewsFeed_Server",
                                             Platform::RegValue::String(server.BaseUrl())));
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, key, "KX_NewsFeed_TimeoutMs",
                                             Platform::RegValue::Dword(5000)));
}

inline int CountRequests(const KxTest::TestHttpServer& server, const std::string& method, const std::string& path)
{
    int count = 0;
    for (const auto& request : server.Requests())
        count += request.method == method && request.path == path;
    return count;
}

} // namespace NewsFeedTest
