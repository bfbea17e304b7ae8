#pragma once
// Test helper: the log of the host's components, captured from the debugger
// output, where the log writes its lines when opened with destination 1.
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "tests/support/DebugOutputCapture.h"

#include <string>
#include <vector>

namespace KxTest {

// Every log line of every component goes to the debugger output, where it
// is captured, for the lifetime of the object.
class CapturedLog : public DebugOutputCapture {
public:
    CapturedLog() { Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown}); }
    ~CapturedLog() { Log::Close(); }

    // "PRIORITY\tcomponent\tmessage" of every line written so far, without
    // the thread and the time stamp.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (std::string text : WrittenTexts()) {
            for (int field = 0; field < 2; ++field)
                text.erase(0, text.find('\t') + 1);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            lines.push_back(std::move(text));
        }
        return lines;
    }

    // How many lines written so far hold the text.
    std::size_t LinesHolding(const std::string& text)
    {
        std::size_t count = 0;
        for (const std::string& line : WrittenTexts())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
};

} // namespace KxTest
