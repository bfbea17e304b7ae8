#pragma once
// The command line of kxscene:
//
//   kxscene [--dpi F] [--shell none|WORDS] [--keys K,K...] [--click X,Y]...
//           [--wait MS] [--frame-stats] [--strict] SCENE.qml [OUT.png]
#include <QList>
#include <QPoint>
#include <QStringList>
#include <QtCore/qnamespace.h>

#include <optional>

namespace KxScene {

struct Options {
    double dpi = 1;           // screen DPI = 96 x dpi
    bool shellNone = false;   // the scene's "shell" is null
    QStringList shellWords;   // animated, largefont, workstation, workaround
    QStringList keys;         // names of kKeys
    QList<QPoint> clicks;     // window pixels, in order
    int waitMs = 200;         // events run this long before the grab
    bool frameStats = false;  // print the frames of the wait
    bool strict = false;      // a QML warning makes the run fail
    QString scene;            // the document to load
    QString output;           // the grab's PNG; none when empty
};

// The DPI factors taken.
inline constexpr double MinDpi = 0.25;
inline constexpr double MaxDpi = 8;
// The longest wait taken, in milliseconds.
inline constexpr int MaxWaitMs = 600000;

inline const QStringList kShellWords = {"animated", "largefont", "workstation", "workaround"};

// The keys that a scene can be sent: by name, with the text each types.
struct SceneKey {
    const char* name;
    Qt::Key key;
    const char* text;
};
inline constexpr SceneKey kKeys[] = {
    {"Tab", Qt::Key_Tab, "\t"},       {"Up", Qt::Key_Up, ""},          {"Down", Qt::Key_Down, ""},
    {"Return", Qt::Key_Return, "\r"}, {"Space", Qt::Key_Space, " "}, {"Escape", Qt::Key_Escape, "\x1b"},
};
// The key of that name; null for another.
const SceneKey* FindKey(const QString& name);

// The options of the arguments (without the program's name); nullopt with
// the reason in *error when they are malformed.
std::optional<Options> ParseOptions(const QStringList& arguments, QString* error);

// One line of usage.
QString Usage();

} // namespace KxScene
