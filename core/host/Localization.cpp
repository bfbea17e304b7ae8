#include "core/host/Localization.h"

#include "core/base/ComponentId.h"
#include "core/base/DataFiles.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "platform/Process.h"
#include "platform/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>

#include <algorithm>
#include <optional>

namespace {

using RegistryAccess::kHostKey;
constexpr const char* kFolderName = "localisation";
// A translation of the host's few hundred texts is far smaller.
constexpr qint64 kMaxTranslationBytes = 16 * 1024 * 1024;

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
bool IsWindows7()
{
    return Platform::IsOsVersionOrGreater(6, 1, 1) && !Platform::IsOsVersionOrGreater(6, 2, 0);
}

// ------------------------------------------------ what the user wants

// The user's UI language; empty when it is not a locale name.
QString UserUiLanguage()
{
    const QString system = QString::fromStdString(Platform::UserUiLanguage());
    return IsLocaleName(system) ? system : QString();
}

// LanguageOverride when it names a locale; a value that does not is logged.
std::optional<QString> LanguageOverride()
{
    std::string text;
    if (!RegistryAccess::ReadString(kHostKey, "LanguageOverride", &text) || text.empty())
        return std::nullopt;
    const QString requested = QString::fromStdString(text).trimmed();
    if (IsLocaleName(requested))
        return requested;
    Log::Warning(ComponentId::Localization,
                 QStringLiteral("LanguageOverride \"%1\" is not a locale name; ignored").arg(requested));
    return std::nullopt;
}

// Windows 7's first UI language ("de-DE") as the translations' list names
// it: the entry itself, else the first entry of its language.
std::optional<QString> Windows7ListEntry(const QString& system)
{
    QString entry = system;
    entry.replace('_', '-');
    if (entry.compare(QLatin1String("zh-HK"), Qt::CaseInsensitive) == 0)
        entry = QStringLiteral("zh-TW");
    QString ui = entry;
    ui.replace('-', '_');
    if (SupportedUiLanguages().contains(ui))
        return ui;
    const QString prefix = entry.section('-', 0, 0);
    for (const QString& supported : SupportedUiLanguages())
        if (supported.startsWith(prefix, Qt::CaseInsensitive))
            return supported;
    return std::nullopt;
}

// The locale the user wants: LanguageOverride, else the user's UI language;
// on Windows 7 the UI language as its list names it, over both. Chinese
// names become zh_CN or zh_TW. Empty when there is none.
QString WantedLanguage()
{
    const QString system = UserUiLanguage();
    QString lang = LanguageOverride().value_or(system);
    if (IsWindows7() && !system.isEmpty())
        lang = Windows7ListEntry(system).value_or(lang);
    return MapChinese(lang);
}

// ------------------------------------------- where its translation is

// A translation file found for a locale.
struct Translation {
    QString folder; // absolute
    QString fileName; // "Sorvek_<locale>.qm"
    QString locale;
};

// The translation in a subfolder of the localisation folder: the one named
// after the locale, else after its language, else the first whose name
// begins with the language. The file of a folder found by that beginning is
// looked for in the localisation folder itself. A folder found without its
// file gives a translation without a file name; none found gives nothing.
std::optional<Translation> SubfolderTranslation(QDir folder, const QString& lang, const QString& shortName)
{
    const QStringList subfolders = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    QString name;
    if (subfolders.contains(lang) || subfolders.contains(shortName)) {
        name = subfolders.contains(lang) ? lang : shortName;
        folder.cd(name);
    } else {
        const auto prefixed = std::find_if(subfolders.begin(), subfolders.end(), [&](const QString& candidate) {
            return candidate.startsWith(shortName, Qt::CaseInsensitive);
        });
        if (prefixed == subfolders.end())
            return std::nullopt;
        name = *prefixed;
    }
    Translation translation{folder.absolutePath(), TranslationFileName(name), name};
    if (!folder.exists(translation.fileName))
        translation.fileName.clear();
    return translation;
}

// The translation used last (LastUsedQmFileName), when it is a plain
// translation file name whose file is still in the folder.
std::optional<Translation> LastUsedTranslation(const QDir& folder)
{
    std::string lastUsed;
    if (!RegistryAccess::ReadString(kHostKey, "LastUsedQmFileName", &lastUsed) || lastUsed.empty())
        return std::nullopt;
    const QString name = QString::fromStdString(lastUsed);
    if (!IsTranslationFileName(name)) {
        Log::Warning(ComponentId::Localization,
                     QStringLiteral("LastUsedQmFileName \"%1\" is not a translation file name; ignored").arg(name));
        return std::nullopt;
    }
    if (!folder.exists(name))
        return std::nullopt;
    // The locale between "Sorvek_" and ".qm" (not empty: the name was checked).
    QString locale = name;
    locale.remove(0, int(qstrlen("Sorvek_")));
    locale.chop(int(qstrlen(".qm")));
    return Translation{folder.absolutePath(), name, locale};
}

// ------------------------------------------------------ the choice

// The translation of the wanted locale; nothing for English, and, with the
// reason logged, for a locale or a translation that cannot be found.
std::optional<Translation> ChooseTranslation()
{
    const QString lang = WantedLanguage();
    const QString shortName = lang.section('_', 0, 0);
    if (lang.isEmpty() || shortName.isEmpty()) {
        Log::Error(ComponentId::Localization, QStringLiteral("Found invalid OS language, using the default language."));
        return std::nullopt;
    }
    if (shortName.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        return std::nullopt;

    QDir folder(QString::fromStdString(Platform::ProgramDir().string()));
    if (!folder.cd(QLatin1String(kFolderName))) {
        Log::Error(ComponentId::Localization,
                   QStringLiteral("Missing Localization folder, using the default language."));
        return std::nullopt;
    }
    std::optional<Translation> translation = SubfolderTranslation(folder, lang, shortName);
    if (translation && translation->fileName.isEmpty()) {
        Log::Error(ComponentId::Localization, QStringLiteral("Missing Localization file, using the default language."));
        return std::nullopt;
    }
    if (!translation)
        translation = LastUsedTranslation(folder);
    if (!translation)
        Log::Warning(ComponentId::Localization,
                     QStringLiteral("Failed to fetch the required qm file, using the default one."));
    return translation;
}

// ------------------------------------------------- what is written

// Remembers the file chosen: a later start whose locale has no folder of its
// own takes it again.
void RememberTranslation(const QString& fileName)
{
    if (!RegistryAccess::WriteString(kHostKey, "LastUsedQmFileName", fileName.toUtf8().constData()))
        Log::Error(ComponentId::Localization, QStringLiteral("Writing LastUsedQmFileName failed"));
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
    const std::optional<Translation> translation = ChooseTranslation();
    if (!translation) {
        language_ = QString::fromLatin1(DefaultLanguage);
        return language_;
    }
    translationFilePath_ = translation->folder + QLatin1Char('/') + translation->fileName;
    RememberTranslation(translation->fileName);
    language_ = translation->locale;
    return language_;
}

bool Localization::LoadTranslator()
{
    if (translator_)
        return loaded_;
    translator_ = std::make_unique<QTranslator>();
    // Read as every file of the machine is (a regular file, never waited on).
    translationBytes_ =
        DataFiles::ReadFile(translationFilePath_, kMaxTranslationBytes, ComponentId::Localization).bytes;
    loaded_ = !translationBytes_.isEmpty() &&
              translator_->load(reinterpret_cast<const uchar*>(translationBytes_.constData()),
                                translationBytes_.size(), QFileInfo(translationFilePath_).absolutePath());
    if (!loaded_)
        Log::Error(ComponentId::Localization,
                   QStringLiteral("The translation %1 cannot be loaded").arg(translationFilePath_));
    return loaded_;
}

bool Localization::InstallTranslator(QCoreApplication* application, FontSetter setFont)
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
        Log::Error(ComponentId::Localization, QStringLiteral("No application object to install the translation on"));
        return false;
    }
    if (!LoadTranslator())
        return false;
    const QString family = fonts_.value(language.toLower());
    if (!family.isEmpty()) {
        Log::Debug(ComponentId::Localization, QStringLiteral("Loading font %1").arg(family));
        if (setFont)
            setFont(family);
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
    return Get<Localization, Place::Localization>();
}
