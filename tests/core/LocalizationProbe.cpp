// Plays the host for the localisation tests: run from a program folder that
// the test prepares, it chooses the language, installs the translation on an
// application object and translates two texts, printing one line each:
//   language=<locale>  path=<file>  install=<0|1>  open=<text>  untranslated=<text>
// The log goes to the machine's debug output.
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Localization.h"
#include "core/host/Preferences.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown});
    QCoreApplication application(argc, argv);
    Localization* localization = ServiceLocator::GetLocalization();
    std::printf("language=%s\n", localization->GetLanguage().toUtf8().constData());
    std::printf("path=%s\n", localization->GetTranslationFilePath().toUtf8().constData());
    std::printf("install=%d\n", localization->InstallTranslator(&application) ? 1 : 0);
    std::printf("open=%s\n", localization->Translate("Tray", "Open").toUtf8().constData());
    std::printf("untranslated=%s\n", localization->Translate("Tray", "Untranslated").toUtf8().constData());
    std::printf("app=%s\n", QCoreApplication::translate("Tray", "Open").toUtf8().constData());
    ServiceLocator::GetPreferences()->SaveLanguage();
    std::fflush(stdout);
    ServiceLocator::DestroyAll();
    Log::Close();
    return 0;
}
