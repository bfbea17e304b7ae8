// The user's actions on the gaming page: adding a program (picked in a file
// dialog on the simulated machine, or a shortcut), launching a game through
// the shell, hiding it, resetting and switching its profile, and scanning
// for installed games.
#include "areas/gaming/pages/GameManager.h"

#include "areas/gaming/pages/FrameRateUI.h"
#include "areas/gaming/pages/GameProfileStore.h"
#include "areas/gaming/pages/TunaraUI.h"
#include "areas/gaming/pages/VelarUI.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/InstalledGamesDetector.h"
#include "areas/gaming/runtime/ResearchedGameDatabase.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "platform/WindowsPath.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace UI_GameManager {

namespace {

// The Windows path of a file the user picked: a file URL, a path of this
// machine, or a Windows path already. Empty when none of them.
QString PickedWindowsPath(QString picked)
{
    if (picked.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        picked = QUrl(picked).toLocalFile();
        // "file:///C:/x" is the Windows path "C:/x".
        if (picked.size() > 2 && picked.at(0) == QLatin1Char('/') && picked.at(2) == QLatin1Char(':'))
            picked.remove(0, 1);
    }
    if (picked.startsWith(QLatin1Char('/'))) {
        const auto windows = Platform::ToWindowsPath(picked.toStdString());
        return windows ? QString::fromStdString(*windows) : QString();
    }
    picked.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return picked;
}

// The folder a path lies in or is, as the file dialog compares them.
bool Within(const QString& path, const QString& folder)
{
    const QString clean = QDir::cleanPath(path);
    return clean == folder || clean.startsWith(folder + QLatin1Char('/'));
}

// Gives the keyboard back to a dialog when a box it opened (the file
// dialog's "File not found") closes. A window manager would; on an X server
// without one, no window has the keyboard after the box.
class KeyboardBackAfterBoxes : public QObject {
public:
    explicit KeyboardBackAfterBoxes(QDialog& dialog) : QObject(&dialog), dialog_(dialog)
    {
        dialog.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A box is polished as it is first shown, fully made by then.
        if (watched == &dialog_ && event->type() == QEvent::ChildPolished) {
            auto* box = qobject_cast<QDialog*>(static_cast<QChildEvent*>(event)->child());
            if (box && box->isWindow())
                box->installEventFilter(this);
        } else if (watched != &dialog_ && event->type() == QEvent::Hide) {
            // Once the box's own hiding is through.
            QTimer::singleShot(0, &dialog_, [dialog = &dialog_] {
                if (dialog->isVisible())
                    dialog->activateWindow();
            });
        }
        return false;
    }

private:
    QDialog& dialog_;
};

// Gives the keyboard back, when the file dialog closes however it closes,
// to the window the user asked from: the one that has the keyboard, or the
// one a pop-up menu belongs to, or, while the menu that asked has just
// closed and no window has the keyboard yet, the shown window of the
// program's own that no other window owns (the launcher). A window manager
// would; on an X server without one, the keyboard would stay on no window,
// and Tab would move nothing until a click.
class KeyboardBackAfterDialog {
public:
    KeyboardBackAfterDialog() : asking_(QGuiApplication::focusWindow())
    {
        if (asking_)
            return;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && window->type() == Qt::Window && !window->transientParent() &&
                window->inherits("QQuickWindow")) {
                asking_ = window;
                return;
            }
    }
    ~KeyboardBackAfterDialog()
    {
        QWindow* window = asking_;
        while (window && !window->isVisible())
            window = window->transientParent();
        if (window)
            window->requestActivate();
    }
    KeyboardBackAfterDialog(const KeyboardBackAfterDialog&) = delete;
    KeyboardBackAfterDialog& operator=(const KeyboardBackAfterDialog&) = delete;

private:
    QPointer<QWindow> asking_;
};

// Asks the user for a program in a file dialog on the simulated machine:
// it starts in the user's desktop (made when missing, as Windows always has
// one), offers the machine's drives and the user's folders at its side, and
// comes back to the machine whenever the user leaves it. Empty when cancelled.
QString AskForProgram()
{
    const QString root = QDir::cleanPath(QString::fromStdString(Platform::MachineRoot().string()));
    const QString desktop = QString::fromStdString(Platform::GetKnownFolder(Platform::KnownFolder::Desktop).string());
    const QString profile = QString::fromStdString(
        (Platform::MachineRoot() / "Users" / Platform::UserName()).string());

    // Drive C: is the root; another drive is its letter's folder there.
    QList<QUrl> places = {QUrl::fromLocalFile(root)};
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QFileInfo drive(QDir(root).filePath(QString(QLatin1Char(letter))));
        if (letter != 'C' && drive.isDir() && !drive.isSymLink())
            places.append(QUrl::fromLocalFile(drive.filePath()));
    }
    places.append(QUrl::fromLocalFile(profile));
    places.append(QUrl::fromLocalFile(desktop));

    // Qt's own dialog: a native one would show this computer's files.
    QFileDialog dialog(nullptr, QCoreApplication::translate("UI_GameManager::GameManagerModel", "Select an application"),
                       QString(),
                       QCoreApplication::translate("UI_GameManager::GameManagerModel", "Application (*.exe *.url *.lnk)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSidebarUrls(places);
    dialog.setHistory({});
    // The frame around the dialog's file views has no name of its own: a
    // screen reader says the dialog's title for it.
    for (QFrame* frame : dialog.findChildren<QFrame*>()) {
        if (frame->metaObject() == &QFrame::staticMetaObject && frame->accessibleName().isEmpty())
            frame->setAccessibleName(dialog.windowTitle());
    }
    // The folder itself, so that its name is not taken for a file's.
    dialog.setDirectory(desktop);
    // Every way of moving (typed path, look-in list, back, up, side bar) sets
    // the folder model's root path; back to the machine after the move.
    if (auto* folders = dialog.findChild<QFileSystemModel*>()) {
        QObject::connect(
            folders, &QFileSystemModel::rootPathChanged, &dialog,
            [&dialog, root](const QString& folder) {
                if (!Within(folder, root))
                    dialog.setDirectory(root);
            },
            Qt::QueuedConnection);
    }
    new KeyboardBackAfterBoxes(dialog);
    const KeyboardBackAfterDialog keyboardBack;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// Windows runs a file as a program by its suffix.
bool IsProgram(const QFileInfo& file)
{
    static const QStringList programs = {QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),
                                         QStringLiteral("cmd")};
    return file.isFile() && (programs.contains(file.suffix().toLower()) || file.isExecutable());
}

std::shared_ptr<Runtime_GameManager::RuntimeGameDatabase> Library()
{
    return ServiceLocator::GetGameManagerRuntime()->GetGameDatabase();
}

} // namespace

void GameManager::AddGame(const QString& path)
{
    Log::Debug(ComponentId::GameManagerUi, path);
    QString picked = path;
    if (picked.isEmpty())
        picked = AskForProgram();
    const QString name = PickedWindowsPath(picked);
    auto record = std::make_unique<Runtime_GameManager::RuntimeGame>();
    const auto onDisk = name.isEmpty() ? std::nullopt : Platform::ResolveWindowsPath(name.toStdString(), Platform::Drives::Any);
    if (!picked.isEmpty() && !onDisk)
        Log::Error(ComponentId::GameManagerUi, QStringLiteral("Cannot add \"%1\": not a path of this machine").arg(picked));
    if (onDisk) {
        const QFileInfo file(QString::fromStdString(onDisk->string()));
        const QString suffix = file.suffix().toLower();
        if (suffix == QLatin1String("url") || suffix == QLatin1String("lnk")) {
            Runtime_GameManager::InstalledGamesDetector::ResolveShortcut(file, record.get());
        } else if (IsProgram(file)) {
            Runtime_GameManager::ResearchedGame known;
            const auto knownGames = ServiceLocator::GetGameManagerRuntime()->GetKnownGames();
            if (knownGames && knownGames->FindByStandaloneExecutable(file.fileName(), known)) {
                record->ovrinId = known.game_id;
                record->title = known.title;
            } else {
                record->title = file.completeBaseName();
            }
            record->exe_path = name;
        }
    }
    auto library = Library();
    library->AddGame(record, true);
    library->Save();
    ServiceLocator::GetGameManagerRuntime()->UpdateAppInterceptionList();
}

void GameManager::LaunchGame(const QString& guid)
{
    const Runtime_GameManager::RuntimeGame* game = Copy(guid);
    if (!game) {
        Log::Debug(ComponentId::GameManagerUi, QStringLiteral("Attempting to launch unknown game %1").arg(guid));
        return;
    }
    QString url;
    if (game->steam_id != -1)
        url = QStringLiteral("steam://rungameid/%1").arg(game->steam_id);
    else if (game->origin_id != -1)
        url = QStringLiteral("origin://launchgame/%1").arg(game->origin_id);
    else if (game->uplay_id != -1)
        url = QStringLiteral("uplay://launch/%1/0").arg(game->uplay_id);
    if (!url.isEmpty()) {
        Platform::ShellOpen(url.toStdString());
        return;
    }
    if (game->exe_path.isEmpty()) {
        Log::Debug(ComponentId::GameManagerUi, QStringLiteral("Attempting to launch game with no executable info"));
        return;
    }
    const int folderEnd = std::max(game->exe_path.lastIndexOf(QLatin1Char('\\')), game->exe_path.lastIndexOf(QLatin1Char('/')));
    // A drive's root keeps its separator: "C:" alone is a drive's current folder.
    QString folder = folderEnd > 0 ? game->exe_path.left(folderEnd) : QString();
    if (folder.size() == 2 && folder.at(1) == QLatin1Char(':'))
        folder = game->exe_path.left(folderEnd + 1);
    Platform::ShellOpen(game->exe_path.toStdString(), game->arguments.toStdString(), folder.toStdString());
}

void GameManager::HideGame(const QString& guid)
{
    if (Runtime_GameManager::RuntimeGame* game = Copy(guid)) {
        game->hidden = true;
        auto library = Library();
        library->HideGame(*game);
        library->Save();
    }
    if (guid == currentApp_)
        currentApp_.clear();
}

void GameManager::ResetProfile(const QString& guid)
{
    AppModel* entry = Entry(guid);
    Runtime_GameManager::RuntimeGame* game = Copy(guid);
    if (!entry || !game)
        return;
    velarUI_->DeleteProfile(entry->profilePath());
    game->SetTunaraSettings(false, game->GetTunaraSettings());
    game->wydex_enabled = false;
    game->useWydex = false;
    game->SetFramerateSettings(false, game->GetFramerateSettings());
    if (currentGpu_ != -1 && !currentApp_.isEmpty()) {
        static_cast<ITunaraUI*>(tunaraUI_.get())->Refresh(currentGpu_);
        frameRateHolder_->Refresh();
    }
    game->profileCustomized = false;
    game->profileEnabled = true;
    game->appDisplayScalingSet = false;
    auto library = Library();
    library->UpdateGameProfile(*game);
    library->UpdateProfileFlags(*game);
    library->Save();
    ServiceLocator::GetGameManagerRuntime()->UpdateAppInterceptionList();
}

void GameManager::ToggleProfileEnabled(const QString& guid, bool value)
{
    AppModel* entry = Entry(guid);
    Runtime_GameManager::RuntimeGame* game = Copy(guid);
    if (!entry || !game || entry->profileFlag() == AppModel::NoProfile)
        return;
    // A profile the driver refused to switch stays as it was, and so does
    // the game's record (the tile shows what the driver holds).
    if (velarUI_->ApplyProfile(entry->profilePath(), !value) != 0)
        return;
    game->profileEnabled = value;
    auto library = Library();
    library->UpdateProfileFlags(*game);
    library->Save();
    ServiceLocator::GetGameManagerRuntime()->UpdateAppInterceptionList();
}

void GameManager::ToggleLaunchWydex(const QString& guid, bool value)
{
    if (Runtime_GameManager::RuntimeGame* game = Copy(guid)) {
        game->wydex_enabled = game->useWydex = value;
        StoreGameProfile(*game, Runtime_GameManager::RuntimeGameDatabase::WydexPart, ComponentId::GameManagerUi);
    }
}

void GameManager::SetAppDisplayScalingValue(const QString& guid)
{
    if (Runtime_GameManager::RuntimeGame* game = Copy(guid)) {
        game->appDisplayScalingSet = true;
        StoreGameProfile(*game, Runtime_GameManager::RuntimeGameDatabase::ScalingPart, ComponentId::GameManagerUi);
    }
}

void GameManager::DeleteShaderCache()
{
    ServiceLocator::GetVelar3DRuntime()->DeleteShaderCache();
}

void GameManager::ScanGames()
{
    ServiceLocator::GetGameManagerRuntime()->DetectInstalledGames(true);
}

} // namespace UI_GameManager
