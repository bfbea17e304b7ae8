#pragma once
// Random game libraries for the library file's tests and benchmarks: seeded,
// so a failure is repeated by its seed. Every game has keys of its own
// (title, installer id, executable, store ids), so none merges with another
// when the file is read back, and only the values the file stores are set.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <random>
#include <vector>

namespace KxTest {

class RandomLibrary {
public:
    explicit RandomLibrary(unsigned seed) : random_(seed) {}

    // A text of up to maxLength characters drawn from ASCII and non-ASCII
    // letters, blanks and separators; never "NA" or "NILL", which read empty.
    QString Text(int minLength, int maxLength)
    {
        static const QString letters = QString::fromUtf8("abcXYZ019 _-.é߯日本語ñ");
        QString text;
        const int length = Between(minLength, maxLength);
        for (int i = 0; i < length; ++i)
            text += letters[Between(0, int(letters.size()) - 1)];
        return text;
    }

    // Game number n of a library: its keys carry n, so they are unique.
    Runtime_GameManager::RuntimeGame Game(int n)
    {
        using Runtime_GameManager::RuntimeGame;
        RuntimeGame game;
        game.title = QStringLiteral("%1 ").arg(n) + Text(1, 30);
        const int kind = Between(0, 3);
        if (kind == 0 || Chance())
            game.exe_path = QStringLiteral("C:\\Games\\%1\\").arg(n) + Text(0, 20) + QStringLiteral("\\game.exe");
        if (kind == 1 || Chance())
            game.steam_id = 100000 + n;
        if (kind == 2 || Chance())
            game.uplay_id = 200000 + n;
        if (kind == 3 || Chance())
            game.origin_id = 300000 + n;
        game.ovrinId = Chance() ? -1 : Between(0, 5000);
        game.image_info = Chance() ? QString() : Text(0, 40);
        game.uninstall_location = Between(-1, 3);
        game.installer_id = Chance() ? QString() : QStringLiteral("{%1}").arg(n) + Text(0, 10);
        game.install_location = Chance() ? QString() : QStringLiteral("D:\\Library\\") + Text(0, 30);
        game.arguments = Chance() ? QString() : Text(0, 20);
        for (bool* flag : {&game.manual, &game.uninstalled, &game.hidden, &game.profileCustomized,
                           &game.profileEnabled, &game.wydex_enabled, &game.useWydex, &game.tunara_enabled,
                           &game.framerate_enabled, &game.appDisplayScalingSet})
            *flag = Chance();
        for (int gpus = Between(0, 2); gpus > 0; --gpus) {
            TunaraGpuSettings& gpu = game.tuning[Between(0, 1024)];
            for (int features = Between(0, 5); features > 0; --features) {
                const int id = Between(0, 11);
                TunaraSetting& setting = gpu.settings[id];
                setting.featureId = id;
                setting.current = Between(-100000, 100000);
                setting.enableDisableValue = Chance();
            }
        }
        for (int gpus = Between(0, 2); gpus > 0; --gpus) {
            FramerateSetting& record = game.framerate.Entry(Between(0, 1024));
            record.acFPSEnabled_ = Between(0, 1);
            record.acFPSCurrent_ = Between(30, 300);
            record.dcFPSEnabled_ = Between(0, 1);
            record.dcFPSCurrent_ = Between(30, 300);
        }
        return game;
    }

    Runtime_GameManager::RuntimeGameEngine Engine()
    {
        Runtime_GameManager::RuntimeGameEngine engine;
        engine.engine_type = Between(0, 2);
        engine.games_repository = Text(0, 40);
        engine.uninstall_location = Between(-1, 3);
        engine.install_location = Text(0, 40);
        return engine;
    }

    // Fills a library with games games and a few engines, and a detection
    // time whose halves take every sign.
    void Fill(Runtime_GameManager::RuntimeGameDatabase& library, int games)
    {
        for (int n = 0; n < games; ++n) {
            auto game = std::make_unique<Runtime_GameManager::RuntimeGame>(Game(n));
            library.AddGame(game, false);
        }
        std::vector<std::unique_ptr<Runtime_GameManager::RuntimeGameEngine>> engines;
        for (int n = Between(0, 4); n > 0; --n)
            engines.push_back(std::make_unique<Runtime_GameManager::RuntimeGameEngine>(Engine()));
        library.ReplaceEngines(Between(-1, 3), std::move(engines));
        library.SetLastDetectionTime((std::uint64_t(random_()) << 32) | random_());
        library.SetResearchRelease(Between(-1, 100));
    }

    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Chance() { return Between(0, 1) == 1; }

private:
    std::mt19937 random_;
};

// A game's stored form, for comparing records (the in-memory id aside).
inline QByteArray StoredForm(const Runtime_GameManager::RuntimeGame& game)
{
    QJsonObject object;
    game.ToJson(object);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace KxTest
