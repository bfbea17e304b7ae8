#pragma once
// The host's UI language. Chosen once per process from the registry value
// LanguageOverride or the user's UI language; the matching Qt translation
// "Sorvek_<locale>.qm" is looked for in the folder "localisation" beside the
// program and installed, with the language's font, on the UI thread's
// application object. Translate serves code outside QML. One instance, from
// ServiceLocator::GetLocalization; every method takes the object's lock.
#include "core/base/SemaphoreLock.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>

class QCoreApplication;
class QTranslator;

class Localization {
public:
    static constexpr const char* DefaultLanguage = "en_US";

    Localization();
    ~Localization();
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // The chosen locale name ("de_DE"), chosen on the first call.
    QString GetLanguage();
    // The translation file in use; empty for the default language or when
    // none was found.
    QString GetTranslationFilePath();

    // The application font's setter of a GUI application; the host's core
    // links no GUI library, so the user interface hands it over.
    using FontSetter = void (*)(const QString& family);

    // Loads the translation and installs it on the application object (the
    // running instance when null), and sets the language's font through the
    // setter when one is given. True for the default language (nothing is
    // installed); false when there is no translation file or it cannot be
    // loaded or installed.
    bool InstallTranslator(QCoreApplication* application = nullptr, FontSetter setFont = nullptr);

    // The translation of one text; the text itself for the default language
    // or when the translation has none.
    QString Translate(const char* context, const char* sourceText, const char* disambiguation = nullptr, int n = -1);

private:
    QString SelectLanguage();
    bool LoadTranslator();

    QString language_;
    QMap<QString, QString> fonts_;
    QString translationFilePath_;
    // The translation's bytes, which the translator reads for its lifetime.
    QByteArray translationBytes_;
    std::unique_ptr<QTranslator> translator_;
    bool loaded_ = false;
    SemaphoreLock lock_;
};

namespace ServiceLocator {
Localization* GetLocalization();
}
