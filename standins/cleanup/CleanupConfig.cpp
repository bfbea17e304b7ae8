/*
 * Turns the configuration's XML into entries in one forward pass over a stream reader. Nested
 * loops follow the levels below ROOT: section, entry, group and item. They share the reader's
 * position and a count of the open elements, and each loop ends at the end tag of its own element.
 * Whatever consumes an end tag outside those loops must therefore correct the count itself.
 * Unknown elements only give warnings, while an XML error discards the whole result.
 */
#include "standins/cleanup/CleanupConfig.h"

#include <QXmlStreamReader>

#include <map>

namespace CleanupEngine {

namespace {

// The lookup is exact in case, which is why FILE and File both stand here. The kind comes from the
// item's element alone, not from the group around it.
const std::map<QString, ItemKind>& ItemElements()
{
    static const std::map<QString, ItemKind> kItems = {
        {"RVAL", ItemKind::Key},        {"KVAL", ItemKind::Value},          {"FILE", ItemKind::File},
        {"File", ItemKind::File},       {"DIRECTORY", ItemKind::Folder},    {"SERVICEDELETE", ItemKind::Service},
        {"PROCESSSTOP", ItemKind::Process},
    };
    return kItems;
}

bool IsGroup(const QStringRef& name)
{
    return name == QLatin1String("REGISTRY") || name == QLatin1String("FILES") ||
           name == QLatin1String("DIRECTORIES") || name == QLatin1String("SERVICES") ||
           name == QLatin1String("PROCESSES");
}

// Good for one Read, since the stream cannot be rewound.
class Reader {
public:
    // QByteArray takes a copy of the text, so the view need not outlive the constructor. Its size
    // is an int, which the 4 MiB limit in CCleanup keeps in range.
    Reader(std::string_view xml, std::vector<std::string>* warnings)
        : xml_(QByteArray(xml.data(), static_cast<int>(xml.size()))), warnings_(warnings)
    {
    }

    std::optional<Config> Read(std::string* error)
    {
        if (!NextElement() || xml_.name() != QLatin1String("ROOT"))
            return Fail(error, xml_.hasError() ? Error() : "the document element is not ROOT");
        // NextElement does not count, so ROOT's start tag is entered here by hand. From there a
        // section is at 2, an entry at 3, a group at 4 and an item at 5.
        depth_ = 1;
        Config config;
        while (NextElementIn(1)) {
            const bool drivers = xml_.name() == QLatin1String("OvrinDrivers");
            if (!drivers && xml_.name() != QLatin1String("OvrinApplications")) {
                Skip();
                continue;
            }
            ReadEntries(drivers ? "Drivers" : "Applications", drivers, config);
        }
        // The loops end in the same way at an end tag and at an error; only this check tells them
        // apart. Entries read before the error are dropped.
        if (xml_.hasError())
            return Fail(error, Error());
        return config;
    }

private:
    std::optional<Config> Fail(std::string* error, const std::string& reason)
    {
        if (error)
            *error = reason;
        return std::nullopt;
    }

    std::string Error() const
    {
        return xml_.errorString().toStdString() + " at line " + std::to_string(xml_.lineNumber());
    }

    void Warn(const std::string& text)
    {
        // The line is where the reader stands now. For an entry without Key or id that is its end,
        // because its groups have been read by then.
        if (warnings_)
            warnings_->push_back(text + " at line " + std::to_string(xml_.lineNumber()));
    }

    // The next start element anywhere; false at the end or on an error. A
    // document type declaration is an error: no entity is ever expanded.
    bool NextElement()
    {
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            if (token == QXmlStreamReader::DTD) {
                // Raising the error makes hasError() true, so Read fails instead of taking this
                // for the end of the text.
                xml_.raiseError("a document type declaration is not accepted");
                return false;
            }
            if (token == QXmlStreamReader::StartElement)
                return true;
        }
        return false;
    }

    // The next child start element of the element at depth; false at its end.
    bool NextElementIn(int depth)
    {
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            if (token == QXmlStreamReader::DTD) {
                xml_.raiseError("a document type declaration is not accepted");
                return false;
            }
            if (token == QXmlStreamReader::StartElement) {
                ++depth_;
                // Only direct children are returned; a deeper start tag just raises the count.
                if (depth_ == depth + 1)
                    return true;
            } else if (token == QXmlStreamReader::EndElement) {
                // The comparison uses the count before it is lowered. With depth 2, an end tag met
                // at 3 lowers it to 2 and the loop goes on; one met at 2 lowers it to 1 and ends
                // the loop.
                if (depth_-- == depth)
                    return false;
            }
        }
        return false;
    }

    void Skip()
    {
        // The warning comes first, while the reader still has the element's name and line.
        Warn("the element " + xml_.name().toString().toStdString() + " is not known and is skipped");
        xml_.skipCurrentElement();
        // skipCurrentElement has consumed the end tag, so NextElementIn will not see it. Without
        // this step the count would stay one too high and the next sibling would be taken for a
        // deeper element and missed.
        --depth_;
    }

    void ReadEntries(const char* entryName, bool drivers, Config& config)
    {
        const int depth = depth_;
        while (NextElementIn(depth)) {
            if (xml_.name() != QLatin1String(entryName)) {
                Skip();
                continue;
            }
            ConfigEntry entry;
            entry.driver = drivers;
            entry.key = xml_.attributes().value("Key").toString().toStdString();
            entry.id = xml_.attributes().value("id").toString().toStdString();
            // Key may be empty but must be present; id must have text. The attributes are read
            // before ReadGroups moves the reader on.
            const bool complete = xml_.attributes().hasAttribute("Key") && !entry.id.empty();
            // An incomplete entry's groups are read too, to bring the reader to the entry's end.
            ReadGroups(entry);
            if (complete)
                config.entries.push_back(std::move(entry));
            else
                Warn("an entry without Key or id is skipped");
        }
    }

    void ReadGroups(ConfigEntry& entry)
    {
        const int depth = depth_;
        while (NextElementIn(depth)) {
            if (!IsGroup(xml_.name())) {
                Skip();
                continue;
            }
            const int groupDepth = depth_;
            while (NextElementIn(groupDepth)) {
                auto it = ItemElements().find(xml_.name().toString());
                if (it == ItemElements().end()) {
                    Skip();
                    continue;
                }
                // Reads through the item's end tag and leaves out the text of child elements,
                // hence the count is lowered by hand below.
                const QString text = xml_.readElementText(QXmlStreamReader::SkipChildElements);
                --depth_;
                // An item without text is still stored; the removal refuses it later, so it shows
                // up in the report.
                entry.items.push_back({it->second, text.trimmed().toStdString()});
            }
        }
    }

    QXmlStreamReader xml_;
    // Not owned, and may be null when the caller wants no warnings.
    std::vector<std::string>* warnings_;
    // The number of elements open at the reader's position, with ROOT as 1.
    int depth_ = 0;
};

} // namespace

std::optional<Config> ParseConfig(std::string_view xml, std::string* error, std::vector<std::string>* warnings)
{
    if (xml.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        if (error)
            *error = "the configuration is empty";
        return std::nullopt;
    }
    return Reader(xml, warnings).Read(error);
}

} // namespace CleanupEngine
