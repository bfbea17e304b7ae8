/*
 * Turns the command line into an Options value, or into a message saying why it was refused.
 * ParseOptions() walks the arguments once: flags are set directly, options with a value are looked
 * up in a table and handed to their parser, and what remains is the scene and the optional output.
 * The first error ends the walk, and no partly filled options are returned.
 */
#include "tools/scene/SceneOptions.h"

#include <cmath>

namespace KxScene {

namespace {

// A comma list whose every item is one of the allowed words.
std::optional<QStringList> WordList(const QString& text, const QStringList& allowed, const char* what, QString* error)
{
    // Empty items are kept by the split, so an empty text or "Tab,,Up" is refused like an unknown
    // word.
    const QStringList words = text.split(QLatin1Char(','));
    for (const QString& word : words) {
        if (!allowed.contains(word)) {
            *error = QStringLiteral("unknown %1 \"%2\" (one of %3)")
                         .arg(QLatin1String(what), word, allowed.join(QLatin1Char(',')));
            return std::nullopt;
        }
    }
    return words;
}

std::optional<QPoint> Point(const QString& text, QString* error)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool xOk = false;
    bool yOk = false;
    // With other than two parts both flags stay false, so "10" and "1,2,3" are refused below along
    // with text that is not a number.
    const int x = parts.size() == 2 ? parts[0].toInt(&xOk) : 0;
    const int y = parts.size() == 2 ? parts[1].toInt(&yOk) : 0;
    if (!xOk || !yOk || x < 0 || y < 0) {
        *error = QStringLiteral("--click takes X,Y in window pixels, not \"%1\"").arg(text);
        return std::nullopt;
    }
    return QPoint(x, y);
}

bool ParseDpi(const QString& text, Options& options, QString* error)
{
    bool ok = false;
    const double dpi = text.toDouble(&ok);
    // NaN compares false with both limits and would pass the range test alone, hence the
    // finiteness check. Both limits themselves are accepted.
    if (!ok || !std::isfinite(dpi) || dpi < MinDpi || dpi > MaxDpi) {
        *error = QStringLiteral("--dpi takes a factor from %1 to %2, not \"%3\"").arg(MinDpi).arg(MaxDpi).arg(text);
        return false;
    }
    options.dpi = dpi;
    return true;
}

bool ParseWait(const QString& text, Options& options, QString* error)
{
    bool ok = false;
    const int ms = text.toInt(&ok);
    if (!ok || ms < 0 || ms > MaxWaitMs) {
        *error = QStringLiteral("--wait takes milliseconds from 0 to %1, not \"%2\"").arg(MaxWaitMs).arg(text);
        return false;
    }
    options.waitMs = ms;
    return true;
}

bool ParseShell(const QString& text, Options& options, QString* error)
{
    // Each --shell replaces the one before it, words included. "none" counts only alone: in
    // "none,animated" it is refused as an unknown word.
    options.shellNone = text == QLatin1String("none");
    options.shellWords.clear();
    if (options.shellNone)
        return true;
    const auto words = WordList(text, kShellWords, "shell word", error);
    if (words)
        options.shellWords = *words;
    return words.has_value();
}

bool ParseKeys(const QString& text, Options& options, QString* error)
{
    QStringList names;
    // Names come from the table that FindKey() searches, so each name accepted here can be found
    // there.
    for (const SceneKey& key : kKeys)
        names.append(QLatin1String(key.name));
    const auto keys = WordList(text, names, "key", error);
    // Repeated options add up: "--keys Tab --keys Up" gives Tab, Up.
    if (keys)
        options.keys += *keys;
    return keys.has_value();
}

bool ParseClick(const QString& text, Options& options, QString* error)
{
    const auto point = Point(text, error);
    // Clicks keep their order among themselves, but keys are in a separate list, so how the two
    // were mixed on the command line is not recorded.
    if (point)
        options.clicks.append(*point);
    return point.has_value();
}

// The options that take a value, with their parsers.
struct ValueOption {
    const char* name;
    bool (*parse)(const QString&, Options&, QString*);
};

// A new row is enough for ParseOptions() to accept an option; the text in Usage() is separate and
// needs its own change.
const ValueOption kValueOptions[] = {
    {"--dpi", ParseDpi}, {"--shell", ParseShell}, {"--keys", ParseKeys},
    {"--click", ParseClick}, {"--wait", ParseWait},
};

const ValueOption* FindValueOption(const QString& name)
{
    for (const ValueOption& option : kValueOptions)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

} // namespace

const SceneKey* FindKey(const QString& name)
{
    for (const SceneKey& key : kKeys)
        if (name == QLatin1String(key.name))
            return &key;
    return nullptr;
}

std::optional<Options> ParseOptions(const QStringList& arguments, QString* error)
{
    Options options;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--frame-stats")) {
            options.frameStats = true;
        } else if (argument == QLatin1String("--strict")) {
            options.strict = true;
        } else if (const ValueOption* option = FindValueOption(argument)) {
            // Checked before the index moves on, since an option at the very end has no argument
            // to read.
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(argument);
                return std::nullopt;
            }
            // The next argument is consumed whatever it looks like: in "--wait --strict" the
            // second word is taken as the wait and refused, not read as a flag.
            if (!option->parse(arguments[++i], options, error))
                return std::nullopt;
        } else if (argument.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(argument);
            return std::nullopt;
        } else {
            // Only a double dash marks an option, so "-x" lands here as a file name.
            positional.append(argument);
        }
    }
    if (positional.isEmpty() || positional.size() > 2) {
        *error = positional.isEmpty() ? QStringLiteral("no scene given") : QStringLiteral("too many arguments");
        return std::nullopt;
    }
    options.scene = positional[0];
    // value() yields an empty string when no second name was given, which stands for no picture;
    // indexing would run past the list.
    options.output = positional.value(1);
    return options;
}

QString Usage()
{
    return QStringLiteral("usage: kxscene [--dpi F] [--shell none|WORDS] [--keys K,K...] [--click X,Y] [--wait MS] "
                          "[--frame-stats] [--strict] SCENE.qml [OUT.png]");
}

} // namespace KxScene
