#include "core/host/Localization.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "platform/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>

namespace {

constexpr int kComponent = ComponentId::Localization;
constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
constexpr const char* kFolderName = "localisation";

// UI languages the translations cover, as Windows 7 names them.
const QStringList& SupportedUiLanguages()
{
    static const QStringList list = {"cs",    "da_DK", "de",    "el_GR", "es_ES", "fi_FI", "fr_FR",
                                     "hu_HU", "it_IT", "ja",    "ko_KR", "nl_NL", "no",    "pl",
                                     "pt_BR", "ru_RU", "sv_SE", "th",    "tr_TR", "zh_CN", "zh_TW"};
    return list;
}

QString TranslationFileName(const QString& name)
{
    return QStringLiteral("Sorvek_") + name + QStringLiteral(".qm");
}

// A locale name is one path segment of letters, digits and "_" or "-"
// (a value such as "../x" must not lead out of the folder).
bool IsLocaleName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{1,8}([_-][A-Za-z0-9]{1,8})*$"));
    return pattern.match(name).hasMatch();
}

// A remembered translation file must be a plain file name of the form
// "Sorvek_<name>.qm".
bool IsTranslationFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^Sorvek_[A-Za-z0-9_-]+\\.qm$"));
    return pattern.match(name).hasMatch();
}

QString MapChinese(const QString& lang)
{
    if (!lang.startsWith(QLatin1String("zh"), Qt::CaseInsensitive))
        return lang;
    for (const char* name : {"zh_Hans", "zh", "zh_CN", "zh_SG"})
        if (lang.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QStringLiteral("zh_CN");
    for (const char* name : {"zh_Hant", "zh_HK", "zh_MO", "zh_TW"})
        if (lang.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QStringLiteral("zh_TW");
    return lang;
}

// Windows 7 with service pack 1 (and nothing later).
bool IsWindows7(Preferences* preferences)
{
    return preferences->IsWindowsVersionOrGreater(6, 1, 1) && !preferences->IsWindowsVersionOrGreater(6, 2, 0);
}

} // namespace

Localization::Localization()
{
    fonts_.insert(QStringLiteral("ja"), QStringLiteral("Meiryo UI"));
    fonts_.insert(QStringLiteral("zh_cn"), QStringLiteral("Microsoft YaHei"));
    fonts_.insert(QStringLiteral("zh_tw"), QStringLiteral("Microsoft JhengHei"));
    fonts_.insert(QStringLiteral("ko_kr"), QStringLiteral("Malgun Gothic"));
}

Localization::~Localization()
{
    SemaphoreLockGuard guard(lock_);
    translator_.reset();
}

QString Localization::GetLanguage()
{
    SemaphoreLockGuard guard(lock_);
    return SelectLanguage();
}

QString Localization::GetTranslationFilePath()
{
    SemaphoreLockGuard guard(lock_);
    SelectLanguage();
    return translationFilePath_;
}

QString Localization::SelectLanguage()
{
    if (!language_.isEmpty())
        return language_;
    Preferences* preferences = ServiceLocator::GetPreferences();

    QString result = QString::fromLatin1(DefaultLanguage);
    QString system = QString::fromStdString(Platform::UserUiLanguage());
    if (!IsLocaleName(system))
        system.clear();
    QString lang = system;
    std::string overrideText;
    if (RegistryAccess::ReadString(kHostKey, "LanguageOverride", &overrideText) && !overrideText.empty()) {
        const QString requested = QString::fromStdString(overrideText).trimmed();
        if (IsLocaleName(requested))
            lang = requested;
        else
            Log::Warning(kComponent, QStringLiteral("LanguageOverride \"%1\" is not a locale name; ignored").arg(requested));
    }

    if (IsWindows7(preferences) && !system.isEmpty()) {
        // The first UI language, as Windows writes it ("de-DE").
        QString entry = system;
        entry.replace('_', '-');
        if (entry.compare(QLatin1String("zh-HK"), Qt::CaseInsensitive) == 0)
            entry = QStringLiteral("zh-TW");
        QString ui = entry;
        ui.replace('-', '_');
        if (SupportedUiLanguages().contains(ui)) {
            lang = ui;
        } else {
            const QString prefix = entry.section('-', 0, 0);
            for (const QString& supported : SupportedUiLanguages()) {
                if (supported.startsWith(prefix, Qt::CaseInsensitive)) {
                    lang = supported;
                    break;
                }
            }
        }
    }

    lang = MapChinese(lang);
    const QString shortName = lang.section('_', 0, 0);
    if (lang.isEmpty() || shortName.isEmpty()) {
        Log::Error(kComponent, QStringLiteral("Found invalid OS language, using the default language."));
        language_ = QString::fromLatin1(DefaultLanguage);
        return language_;
    }
    if (shortName.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) {
        language_ = QString::fromLatin1(DefaultLanguage);
        return language_;
    }

    QDir dir(preferences->GetApplicationDirectory());
    if (!dir.cd(QLatin1String(kFolderName))) {
        Log::Error(kComponent, QStringLiteral("Missing Localization folder, using the default language."));
        language_ = QString::fromLatin1(DefaultLanguage);
        return language_;
    }

    QString fileName;
    auto missingFile = [this]() {
        Log::Error(kComponent, QStringLiteral("Missing Localization file, using the default language."));
        language_ = QString::fromLatin1(DefaultLanguage);
        return language_;
    };
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (subfolders.contains(lang)) {
        dir.cd(lang);
        if (!dir.exists(TranslationFileName(lang)))
            return missingFile();
        fileName = TranslationFileName(lang);
        result = lang;
    } else if (subfolders.contains(shortName)) {
        dir.cd(shortName);
        if (!dir.exists(TranslationFileName(shortName)))
            return missingFile();
        fileName = TranslationFileName(shortName);
        result = shortName;
    } else {
        for (const QString& name : subfolders) {
            if (!name.startsWith(shortName, Qt::CaseInsensitive))
                continue;
            if (!dir.exists(TranslationFileName(name)))
                return missingFile();
            fileName = TranslationFileName(name);
            result = name;
            break;
        }
    }

    if (fileName.isEmpty()) {
        std::string lastUsed;
        if (RegistryAccess::ReadString(kHostKey, "LastUsedQmFileName", &lastUsed) && !lastUsed.empty()) {
            const QString name = QString::fromStdString(lastUsed);
            // Only a plain translation file name that is still there.
            if (!IsTranslationFileName(name)) {
                Log::Warning(kComponent, QStringLiteral("LastUsedQmFileName \"%1\" is not a translation file name; ignored").arg(name));
            } else if (dir.exists(name)) {
                QString stripped = name;
                stripped.remove(0, int(qstrlen("Sorvek_")));
                stripped.chop(int(qstrlen(".qm")));
                if (!stripped.isEmpty()) {
                    fileName = name;
                    result = stripped;
                }
            }
        }
    }

    if (!fileName.isEmpty() && !result.isEmpty()) {
        translationFilePath_ = dir.absolutePath() + QLatin1Char('/') + fileName;
        if (!RegistryAccess::WriteString(kHostKey, "LastUsedQmFileName", fileName.toUtf8().constData()))
            Log::Error(kComponent, QStringLiteral("Writing LastUsedQmFileName failed"));
        language_ = result;
        return language_;
    }
    Log::Warning(kComponent, QStringLiteral("Failed to fetch the required qm file, using the default one."));
    language_ = QString::fromLatin1(DefaultLanguage);
    return language_;
}

bool Localization::LoadTranslator()
{
    if (translator_)
        return loaded_;
    translator_ = std::make_unique<QTranslator>();
    loaded_ = translator_->load(translationFilePath_, QString(), QString(), QString());
    if (!loaded_)
        Log::Error(kComponent, QStringLiteral("The translation %1 cannot be loaded").arg(translationFilePath_));
    return loaded_;
}

bool Localization::InstallTranslator(QCoreApplication* application)
{
    SemaphoreLockGuard guard(lock_);
    const QString language = SelectLanguage();
    if (language.compare(QLatin1String(DefaultLanguage), Qt::CaseInsensitive) == 0)
        return true;
    if (translationFilePath_.isEmpty())
        return false;
    if (!application)
        application = QCoreApplication::instance();
    if (!application) {
        Log::Error(kComponent, QStringLiteral("No application object to install the translation on"));
        return false;
    }
    if (!LoadTranslator())
        return false;
    const QString family = fonts_.value(language.toLower());
    if (!family.isEmpty()) {
        Log::Debug(kComponent, QStringLiteral("Loading font %1").arg(family));
        if (qobject_cast<QGuiApplication*>(application))
            QGuiApplication::setFont(QFont(family, -1, -1, false));
    }
    return QCoreApplication::installTranslator(translator_.get());
}

QString Localization::Translate(const char* context, const char* sourceText, const char* disambiguation, int n)
{
    SemaphoreLockGuard guard(lock_);
    const QString source = QString::fromUtf8(sourceText);
    if (SelectLanguage() == QLatin1String(DefaultLanguage) || translationFilePath_.isEmpty())
        return source;
    if (!LoadTranslator())
        return source;
    const QString translated = translator_->translate(context, sourceText, disambiguation, n);
    return translated.isEmpty() ? source : translated;
}

Localization* ServiceLocator::GetLocalization()
{
    return Get<Localization, Rank::Localization>();
}
