#include "platform/System.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>
#include <fstream>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sstream>
#include <sys/socket.h>

namespace Platform {

namespace {

// The machine's system.json; an empty object when missing or malformed.
QJsonObject LoadSystemFacts()
{
    const auto path = MachineRoot() / "system.json";
    auto content = ReadFile(path);
    if (!content)
        return {};
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*content), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        ReportProblem("malformed " + path.string() + ": " + error.errorString().toStdString() +
                      "; using the default machine facts");
        return {};
    }
    return doc.object();
}

QJsonValue Lookup(const QJsonObject& root, const std::string& dotted)
{
    QJsonValue value(root);
    std::istringstream in(dotted);
    std::string part;
    while (std::getline(in, part, '.')) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(QString::fromStdString(part));
    }
    return value;
}

int IntFact(const QJsonObject& facts, const char* path, int fallback)
{
    QJsonValue v = Lookup(facts, path);
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

bool BoolFact(const char* path, bool fallback)
{
    QJsonValue v = Lookup(LoadSystemFacts(), path);
    return v.isBool() ? v.toBool() : fallback;
}

std::string StringFact(const char* path, const std::string& fallback)
{
    QJsonValue v = Lookup(LoadSystemFacts(), path);
    return v.isString() ? v.toString().toStdString() : fallback;
}

// "a.b.c.d" -> four 16-bit words; false when malformed.
bool ParseVersion(const QString& text, std::uint32_t& ms, std::uint32_t& ls)
{
    const QStringList parts = text.split('.');
    if (parts.size() != 4)
        return false;
    std::uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        uint v = parts[i].trimmed().toUInt(&ok);
        if (!ok || v > 0xFFFF)
            return false;
        words[i] = v;
    }
    ms = (words[0] << 16) | words[1];
    ls = (words[2] << 16) | words[3];
    return true;
}

} // namespace

OsVersion GetOsVersion()
{
    const QJsonObject facts = LoadSystemFacts();
    OsVersion v;
    v.major = IntFact(facts, "os.major", v.major);
    v.minor = IntFact(facts, "os.minor", v.minor);
    v.build = IntFact(facts, "os.build", v.build);
    v.productType = IntFact(facts, "os.productType", v.productType);
    v.servicePackMajor = IntFact(facts, "os.servicePackMajor", v.servicePackMajor);
    return v;
}

bool Is64BitOS()
{
    return BoolFact("is64Bit", true);
}

bool IsUserAdmin()
{
    return BoolFact("user.isAdmin", true);
}

std::string GeoRegion()
{
    return StringFact("user.geoRegion", "US");
}

std::string CurrentUserSid()
{
    return StringFact("user.sid", "S-1-5-21-1004336348-1177238915-682003330-1001");
}

std::string UserUiLanguage()
{
    return StringFact("user.uiLanguage", "en_US");
}

bool ParentalControlsOn()
{
    return BoolFact("user.parentalControls", false);
}

GEOID GetUserGeoID()
{
    // Nation ids as Windows numbers them.
    static const std::map<std::string, GEOID> kNations = {
        {"AU", 12},  {"BR", 32},  {"CA", 39},  {"CN", 45},  {"CZ", 75},  {"DK", 61},  {"FI", 77},
        {"FR", 84},  {"DE", 94},  {"GR", 98},  {"HK", 104}, {"HU", 109}, {"IN", 113}, {"IT", 118},
        {"JP", 122}, {"KR", 134}, {"MX", 166}, {"NL", 176}, {"NO", 177}, {"PL", 191}, {"PT", 193},
        {"RU", 203}, {"ES", 217}, {"SE", 221}, {"TH", 227}, {"TR", 235}, {"TW", 237}, {"GB", 242},
        {"US", 244},
    };
    const std::string region = QString::fromStdString(GeoRegion()).toUpper().toStdString();
    auto it = kNations.find(region);
    return it == kNations.end() ? GEOID_NOT_AVAILABLE : it->second;
}

AdminTokenState QueryAdminToken()
{
    const QJsonObject facts = LoadSystemFacts();
    const QJsonValue token = Lookup(facts, "user.token");
    if (token.isString()) {
        if (token.toString() == "unavailable")
            return AdminTokenState::TokenUnavailable;
        if (token.toString() == "groupsUnreadable")
            return AdminTokenState::GroupsUnreadable;
    }
    const QJsonValue admin = Lookup(facts, "user.isAdmin");
    if (admin.isUndefined())
        return AdminTokenState::Member;
    if (!admin.isBool())
        return AdminTokenState::GroupsUnreadable;
    return admin.toBool() ? AdminTokenState::Member : AdminTokenState::NotMember;
}

std::optional<std::uint32_t> ParentalControlRestrictions()
{
    const QJsonObject facts = LoadSystemFacts();
    const QJsonValue flags = Lookup(facts, "user.parentalRestrictions");
    if (flags.isDouble()) {
        const double number = flags.toDouble();
        if (number < 0 || number > 0xFFFFFFFF)
            return std::nullopt;
        return static_cast<std::uint32_t>(number);
    }
    if (!flags.isUndefined())
        return std::nullopt;
    const QJsonValue on = Lookup(facts, "user.parentalControls");
    if (on.isUndefined())
        return 0u;
    if (!on.isBool())
        return std::nullopt;
    return on.toBool() ? WPCFLAG_WEB_FILTERED : 0u;
}

std::optional<std::string> SystemFact(const std::string& path)
{
    QJsonValue v = Lookup(LoadSystemFacts(), path);
    if (v.isString())
        return v.toString().toStdString();
    if (v.isBool())
        return v.toBool() ? "true" : "false";
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17).toStdString();
    return std::nullopt;
}

std::optional<FileVersionInfo> ReadFileVersionInfo(const std::string& path)
{
    const std::string metaPath = path + ".version";
    auto content = ReadFile(metaPath);
    if (!content)
        return std::nullopt;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*content), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        ReportProblem("malformed version information " + metaPath);
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    FileVersionInfo info;
    if (!ParseVersion(root.value("FileVersion").toString(), info.fileVersionMS, info.fileVersionLS)) {
        ReportProblem("malformed FileVersion in " + metaPath);
        return std::nullopt;
    }
    for (const QJsonValue& pair : root.value("Translations").toArray()) {
        const QJsonArray a = pair.toArray();
        if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
            continue;
        info.translations.emplace_back(static_cast<std::uint16_t>(a[0].toInt()), static_cast<std::uint16_t>(a[1].toInt()));
    }
    const QJsonObject tables = root.value("StringFileInfo").toObject();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        auto& table = info.strings[it.key().toLower().toStdString()];
        const QJsonObject entries = it.value().toObject();
        for (auto e = entries.begin(); e != entries.end(); ++e)
            if (e.value().isString())
                table[e.key().toStdString()] = e.value().toString().toStdString();
    }
    return info;
}

std::uint64_t PrivateWorkingSetBytes()
{
    std::ifstream in("/proc/self/smaps_rollup");
    if (!in)
        return 0;
    std::string key;
    std::uint64_t kb = 0, total = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (!(fields >> key >> kb))
            continue;
        if (key == "Private_Clean:" || key == "Private_Dirty:")
            total += kb;
    }
    return total * 1024;
}

bool AddSocketToQoSFlow(int socket)
{
    if (!BoolFact("network.qos", true)) {
        errno = EOPNOTSUPP;
        return false;
    }
    const int dscpAF41 = 34 << 2;
    const int priority = 5; // video
    return ::setsockopt(socket, IPPROTO_IP, IP_TOS, &dscpAF41, sizeof dscpAF41) == 0 &&
           ::setsockopt(socket, SOL_SOCKET, SO_PRIORITY, &priority, sizeof priority) == 0;
}

} // namespace Platform
