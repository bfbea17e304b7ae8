// The launcher shell's models on an engine, and what they publish.
#include "areas/home/pages/Launcher.h"

#include "areas/home/pages/DriverUpdateModel.h"
#include "areas/home/pages/NewsFeedImageProvider.h"
#include "areas/home/pages/NewsFeedModel.h"
#include "areas/home/pages/NotificationViewModel.h"
#include "areas/home/runtime/NewsFeed.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "tests/support/TempMachine.h"
#include "ui/common/BrandingImageProvider.h"
#include "ui/common/ShellUrlHandler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QUrl>

namespace {

// Runs a launcher and its models against a real QML engine and checks what reaches the QML
// context. Tests that go through the launcher first call ConnectModel, read the models from the
// context it returns, and finish with Unload; the others build a model or picture provider
// directly. Image and news tests prepare files or runtime items first, since models and providers
// read these through shared services. Those services are destroyed after each test, so no test
// sees another's state. The fixture's members depend on each other and are declared in the order
// they must be built.
class LauncherTest : public ::testing::Test {
protected:
    // Asks the preferences service at call time, so the folder follows the current test's machine.
    // Callers append file names directly and count on the result ending in a separator.
    static QString PictureFolder()
    {
        return Runtime::NewsFeedFiles::ImageFolder(ServiceLocator::GetPreferences()->GetLocalDataFolder(),
                                                   QStringLiteral("244"));
    }

    // GoogleTest calls this before the fixture's members are destroyed, so the services go while
    // the application and machine still exist.
    void TearDown() override { ServiceLocator::DestroyAll(); }

    // Gives null when the property is absent, holds no QObject or holds another class, so one
    // check of the result covers both presence and type.
    template <class T>
    static T* Published(QQmlContext* context, const char* name)
    {
        return qobject_cast<T*>(context->contextProperty(QLatin1String(name)).value<QObject*>());
    }

    // Declared first, so it is built before everything below and destroyed after it.
    KxTest::TempMachine machine;
    // QGuiApplication takes argc by reference and keeps using argv, so both are members declared
    // before the application. The name is 13 characters plus the terminator, and the null that
    // ends argv is not counted in argc.
    int argc = 1;
    char name[14] = "launcher_test";
    char* argv[2] = {name, nullptr};
    QGuiApplication application{argc, argv};
    QQmlEngine engine;
    // Declared after the engine, so it is destroyed while the engine it was connected to still
    // exists.
    UI_Launcher::Launcher launcher;
};

TEST_F(LauncherTest, ConnectModelPublishesTheModelsAndThePictureProviders)
{
    QQmlContext* context = nullptr;
    // Zero means success. This is an ASSERT because the following lines use the context the call
    // fills in.
    ASSERT_EQ(launcher.ConnectModel(&engine, &context), 0);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->contextProperty("shellId").toInt(), 12);
    QObject* shell = context->contextProperty("shell").value<QObject*>();
    ASSERT_TRUE(shell);
    auto* driverUpdate = Published<UI_Launcher::DriverUpdateModel>(context, "driverUpdate");
    ASSERT_TRUE(driverUpdate);
    // Being a child of the shell model ties its lifetime to it: Qt deletes children with their
    // parent.
    EXPECT_EQ(driverUpdate->parent(), shell);
    EXPECT_TRUE(Published<UI_Launcher::NotificationViewModel>(context, "notificationModel"));
    EXPECT_TRUE(Published<UI_NewsFeed::NewsFeedModel>(context, "newsfeedModel"));
    EXPECT_TRUE(dynamic_cast<UI_Common::BrandingImageProvider*>(engine.imageProvider("branding")));
    auto* pictures = dynamic_cast<UI_NewsFeed::NewsFeedImageProvider*>(engine.imageProvider("newsfeedip"));
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->imageType(), QQmlImageProviderBase::Pixmap);
    // The flag makes Qt Quick load these pictures away from the GUI thread, so a slow file does
    // not hold up the window.
    EXPECT_TRUE(pictures->flags() & QQmlImageProviderBase::ForceAsynchronousImageLoading);
    launcher.Unload();
}

TEST_F(LauncherTest, ShowAndHideReachTheModelsTheWindowReads)
{
    QQmlContext* context = nullptr;
    ASSERT_EQ(launcher.ConnectModel(&engine, &context), 0);
    // The shared base class is enough here, as visibility and the show and hide signals belong to
    // it.
    auto* shell = Published<UI_Common::BaseUiModel>(context, "shell");
    auto* notifications = Published<UI_Common::BaseUiModel>(context, "notificationModel");
    auto* news = Published<UI_Common::BaseUiModel>(context, "newsfeedModel");
    // A spy counts only signals sent after it is built, so all three must exist before Show.
    QSignalSpy shown(shell, &UI_Common::BaseUiModel::show);
    QSignalSpy notificationsHidden(notifications, &UI_Common::BaseUiModel::hide);
    QSignalSpy newsHidden(news, &UI_Common::BaseUiModel::hide);

    launcher.Show();
    EXPECT_TRUE(shell->visible());
    EXPECT_TRUE(news->visible());
    // The notification page makes its model visible itself.
    EXPECT_FALSE(notifications->visible());
    EXPECT_EQ(shown.count(), 1);

    // Plays the part of the page. Without this the model would already be hidden and Hide would
    // have no change to announce.
    notifications->setVisible(true);
    launcher.Hide();
    for (UI_Common::BaseUiModel* model : {shell, notifications, news})
        EXPECT_FALSE(model->visible());
    EXPECT_EQ(notificationsHidden.count(), 1);
    EXPECT_EQ(newsHidden.count(), 1);
    launcher.Unload();
}

TEST_F(LauncherTest, AnUnloadedShellBuildsFreshModelsAndKeepsNoneOfTheOld)
{
    QQmlContext* context = nullptr;
    ASSERT_EQ(launcher.ConnectModel(&engine, &context), 0);
    // A QPointer turns null when its object is deleted, so the old models can be checked later
    // without touching freed memory.
    std::vector<QPointer<QObject>> old;
    for (const char* name : {"shell", "driverUpdate", "notificationModel", "newsfeedModel"})
        old.emplace_back(context->contextProperty(QLatin1String(name)).value<QObject*>());
    // The second ConnectModel overwrites the context variable, so the old context is tracked
    // separately.
    QPointer<QQmlContext> oldContext = context;
    // Spies cannot be copied, hence the unique_ptr. The signal is named by string because the
    // objects are known here only as QObject pointers.
    std::vector<std::unique_ptr<QSignalSpy>> closes;
    for (const char* name : {"shell", "notificationModel", "newsfeedModel"})
        closes.push_back(std::make_unique<QSignalSpy>(context->contextProperty(QLatin1String(name)).value<QObject*>(),
                                                      SIGNAL(doClose())));

    // Unload must send doClose once on each of the three watched models and drop the launcher's
    // context at once, although the objects may wait for deferred deletion.
    launcher.Unload();
    EXPECT_EQ(launcher.GetContext(), nullptr);
    for (const auto& spy : closes)
        EXPECT_EQ(spy->count(), 1);
    // Nothing left to show or hide until the next connection.
    launcher.Show();
    launcher.Hide();
    // No event loop runs in the test, so objects released with deleteLater would stay alive. This
    // delivers the pending deletions for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& object : old)
        EXPECT_TRUE(object.isNull());
    EXPECT_TRUE(oldContext.isNull());

    // The same engine must accept a second connection after Unload and have all four names filled
    // again.
    ASSERT_EQ(launcher.ConnectModel(&engine, &context), 0);
    for (const char* name : {"shell", "driverUpdate", "notificationModel", "newsfeedModel"})
        EXPECT_TRUE(context->contextProperty(QLatin1String(name)).value<QObject*>()) << name;
    launcher.Unload();
}

TEST_F(LauncherTest, DriverUpdateModelTellsOnlyChanges)
{
    UI_Launcher::DriverUpdateModel model;
    QSignalSpy available(&model, &UI_Launcher::DriverUpdateModel::isUpdateAvailable);
    QSignalSpy error(&model, &UI_Launcher::DriverUpdateModel::isError);
    QSignalSpy version(&model, &UI_Launcher::DriverUpdateModel::currentVersionChanged);
    // The first round changes each property; the second sets equal values and must stay silent.
    // Each spy therefore ends at 1, not 2.
    for (int round = 0; round < 2; ++round) {
        model.setProperty("UpdateAvailable", true);
        model.setProperty("Error", QStringLiteral("offline"));
        model.setProperty("currentVersion", QStringLiteral("31.0.1"));
    }
    ASSERT_EQ(available.count(), 1);
    EXPECT_TRUE(available.at(0).at(0).toBool());
    ASSERT_EQ(error.count(), 1);
    EXPECT_EQ(error.at(0).at(0).toString(), QStringLiteral("offline"));
    EXPECT_EQ(version.count(), 1);
    EXPECT_EQ(model.BuildListCount(), 0);
}

TEST_F(LauncherTest, NewsModelAnswersEveryIndexAndTakesTheTimeFromTheRegistry)
{
    UI_NewsFeed::NewsFeedModel model;
    EXPECT_EQ(model.ListCount(), 0);
    // On an empty list even index 0 is out of range. Each getter must answer with an empty string
    // for an index below, at or past the end.
    for (int index : {-1, 0, 1})
        for (const QString& text : {model.GetTitle(index), model.GetDescription(index), model.GetLink(index),
                                    model.GetBackgroundImageSource(index), model.GetLogoSource(index)})
            EXPECT_TRUE(text.isEmpty()) << index;
    // With no registry value written by the test yet, the answer is the default of 6.
    EXPECT_EQ(model.GetNavigationTime(), 6);

    // Drops whatever the services hold from the first read, so the next read starts from the
    // registry. The value is stored as the text "10" and must come back as a number.
    ServiceLocator::DestroyAll();
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX",
                                             "KX_Newsfeed_Navigation", Platform::RegValue::String("10")));
    EXPECT_EQ(model.GetNavigationTime(), 10);
}

TEST_F(LauncherTest, NewsPicturesKeepTheirSizeAndAMissingOneIsNull)
{
    const QString folder = PictureFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto path = std::filesystem::path((folder + "picture.png").toStdString());
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));

    UI_NewsFeed::NewsFeedImageProvider provider;
    const struct {
        std::string id;
        // An empty initialiser makes a QSize of -1 x -1, which counts as empty. As a request it
        // names no size; a 0 leaves just that side open.
        QSize requested;
        QSize picture; // empty: no picture
    } cases[] = {
        {path.string(), {}, {64, 32}},
        {path.string(), {400, 0}, {64, 32}},
        {(path.parent_path() / "missing.png").string(), {}, {}},
        {"", {10, 10}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QSize reported;
        const QPixmap pixmap = provider.requestPixmap(QString::fromStdString(c.id), &reported, c.requested);
        // The reported size is 300 x 150 in every case, whatever the real picture measures and
        // even when there is none. Asking for a width of 400 also leaves the 64 x 32 picture as it
        // is, not enlarged to 400 x 200.
        EXPECT_EQ(reported, QSize(300, 150));
        EXPECT_EQ(pixmap.isNull(), c.picture.isEmpty());
        // A null pixmap measures 0 x 0, which differs from the -1 x -1 of an empty expectation, so
        // sizes are compared just for real pictures.
        if (!c.picture.isEmpty()) {
            EXPECT_EQ(pixmap.size(), c.picture);
        }
    }
}

TEST_F(LauncherTest, NewsPicturesComeOnlyFromThePictureFolderAndWithinBounds)
{
    const QString folder = PictureFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString inside = folder + "KX_LARGE_IMAGE_a.png";
    // A valid picture in the wrong place, so a null result comes from its location and not its
    // content.
    const QString outside = QString::fromStdString((Platform::MachineRoot() / "picture.png").string());
    ASSERT_TRUE(image.save(inside));
    ASSERT_TRUE(image.save(outside));
    // The link's own path lies inside the folder while its target does not. Comparing the path
    // text alone would let it through.
    ASSERT_TRUE(QFile::link(outside, folder + "KX_LARGE_IMAGE_link.png"));
    // A PNG whose header announces 20,000 x 20,000 pixels.
    const unsigned char huge[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 6, 0, 0, 0, 0xE3, 0x70, 0x46, 0x39};
    QFile hugeFile(folder + "KX_LARGE_IMAGE_huge.png");
    ASSERT_TRUE(hugeFile.open(QIODevice::WriteOnly));
    // The length is passed explicitly because the data contains zero bytes, at which a plain
    // string write would stop.
    hugeFile.write(reinterpret_cast<const char*>(huge), sizeof huge);
    hugeFile.close();
    // A large picture: decoded at the least size that covers the banner.
    QImage large(2400, 1600, QImage::Format_RGB32);
    large.fill(Qt::blue);
    const QString largeFile = folder + "KX_LARGE_IMAGE_large.png";
    ASSERT_TRUE(large.save(largeFile));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
    // Returning at all is part of what this case checks.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "KX_LARGE_IMAGE_fifo.png").constData(), 0600), 0);
    // Reading this device has no end, and the link also leads out of the folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + "KX_LARGE_IMAGE_zero.png"));
    QFile notPicture(folder + "KX_LARGE_IMAGE_text.png");
    ASSERT_TRUE(notPicture.open(QIODevice::WriteOnly));
    notPicture.write("not a picture");
    notPicture.close();

    UI_NewsFeed::NewsFeedImageProvider provider;
    // The scale is the larger of the two side ratios, capped at 1. For 2400 x 1600, a request of
    // 960 x 400 gives 0.4 and 0.25, so 960 x 640; 600 x 600 gives 0.25 and 0.375, so 900 x 600. A
    // side of 0 is ignored: 0 x 160 gives 0.1, so 240 x 160. With no size asked the result is 1920
    // x 1280, and 4800 x 3200 keeps the original size.
    const struct {
        QString id;
        QSize requested;
        QSize picture; // empty: no picture
    } cases[] = {
        {inside, {16, 0}, {16, 8}},
        {inside, {0, 8}, {16, 8}},
        {largeFile, {960, 400}, {960, 640}},
        {largeFile, {600, 600}, {900, 600}},
        {largeFile, {0, 160}, {240, 160}},
        {largeFile, {}, {1920, 1280}},
        {largeFile, {4800, 3200}, {2400, 1600}},
        {outside, {}, {}},
        {folder + "../../../../picture.png", {}, {}},
        {folder + "KX_LARGE_IMAGE_link.png", {}, {}},
        {folder + "KX_LARGE_IMAGE_huge.png", {}, {}},
        {folder + "KX_LARGE_IMAGE_text.png", {}, {}},
        {folder + "KX_LARGE_IMAGE_fifo.png", {}, {}},
        {folder + "KX_LARGE_IMAGE_zero.png", {}, {}},
        {folder, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The size pointer is null here, so the provider must also work when the caller wants no
        // reported size.
        const QPixmap pixmap = provider.requestPixmap(c.id, nullptr, c.requested);
        EXPECT_EQ(pixmap.isNull(), c.picture.isEmpty());
        if (!c.picture.isEmpty()) {
            EXPECT_EQ(pixmap.size(), c.picture);
        }
    }
}

TEST_F(LauncherTest, NewsModelListsCompleteItemsOnceAndReadsTheRuntimeWhenShown)
{
    UI_NewsFeed::NewsFeedModel model;
    Runtime::NewsFeed* runtime = ServiceLocator::GetNewsFeed();
    QSignalSpy changed(&model, &UI_NewsFeed::NewsFeedModel::newsfeedListChanged);
    // Text and link are derived from the id, so "b" yields "text b" and a link ending in "/b",
    // which the checks below rely on.
    const auto element = [](const char* id, const char* title, const char* logo, const char* back, bool ready) {
        NewsFeedElement e;
        e.id = QLatin1String(id);
        e.title = QLatin1String(title);
        e.text = QStringLiteral("text ") + e.id;
        e.link = QStringLiteral("https://example.com/") + e.id;
        e.logoImagePath = QLatin1String(logo);
        e.backgroundImagePath = QLatin1String(back);
        e.imagesReady = ready;
        return e;
    };
    model.setVisible(true);
    for (const NewsFeedElement& e :
         {element("untitled", "", "/l", "/b", true), element("no logo", "T", "", "/b", true),
          element("no background", "T", "/l", "", true), element("not ready", "T", "/l", "/b", false),
          element("a", "A", "/la", "/ba", true), element("a", "A again", "/la", "/ba", true),
          element("b", "B", "/lb", "/bb", true)})
        model.AddNewsFeedItem(e);
    // Seven items are offered and two kept. Four lack a title, logo, background or ready images,
    // and the second "a" is dropped for its repeated id, leaving the first title in place.
    ASSERT_EQ(model.ListCount(), 2);
    EXPECT_EQ(model.GetTitle(0), "A");
    EXPECT_EQ(model.GetDescription(1), "text b");
    EXPECT_EQ(model.GetLink(1), "https://example.com/b");
    EXPECT_EQ(model.GetBackgroundImageSource(1), "/bb");
    EXPECT_EQ(model.GetLogoSource(0), "/la");
    EXPECT_TRUE(model.GetTitle(-1).isEmpty());
    // Index 2 equals the count, the first position past the end.
    EXPECT_TRUE(model.GetTitle(2).isEmpty());

    // Hidden, it lists nothing new; shown again, it reads the runtime's items.
    model.setVisible(false);
    // Taken after hiding, so a signal sent by the hiding itself does not disturb the comparison.
    const int changes = changed.count();
    runtime->AddNewsFeedElement(element("c", "C", "/lc", "/bc", true));
    EXPECT_EQ(model.ListCount(), 2);
    EXPECT_EQ(changed.count(), changes);
    model.setVisible(true);
    // Showing rebuilds the list instead of adding to it. Items a and b were given to the model
    // alone, so just c, held by the runtime, remains.
    ASSERT_EQ(model.ListCount(), 1);
    EXPECT_EQ(model.GetTitle(0), "C");

    // A purge empties the list until the items come again.
    emit runtime->NewsFeedOldImagesRemoved();
    EXPECT_EQ(model.ListCount(), 0);
    // The runtime still holds c, so this signal makes the model read it again and the count
    // returns to 1.
    emit runtime->NewsFeedElementsCreated();
    EXPECT_EQ(model.ListCount(), 1);
}

TEST_F(LauncherTest, WebAndMailAddressesGoToTheShellsOpenVerb)
{
    UI_Common::ShellUrlHandler::Install();
    UI_Common::ShellUrlHandler::Install(); // once per application object
    // The handler is a child of the application object, so it is deleted with it and the next
    // test's application needs its own.
    EXPECT_EQ(application.findChildren<UI_Common::ShellUrlHandler*>().size(), 1);
    for (const char* address : {"https://example.com/a b", "http://example.com/", "mailto:help@example.com"})
        EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QString::fromLatin1(address))));
    // The record keeps call order and ends each address with a tab. The space in the first address
    // arrives encoded as %20.
    EXPECT_EQ(Platform::ShellOpenRecord(), (std::vector<std::string>{"https://example.com/a%20b\t",
                                                                     "http://example.com/\t",
                                                                     "mailto:help@example.com\t"}));
}

} // namespace
