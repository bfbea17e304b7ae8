#pragma once
// Test helper: collects what reaches the debugger output.
#include "platform/Diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace KxTest {

// The texts as they were written, to count them: a run that the debug output
// or the log folded into its first text and a line "Last message repeated N
// more times" comes back as N + 1 copies of that first text.
inline std::vector<std::string> Unfolded(const std::vector<std::string>& texts)
{
    std::vector<std::string> written;
    for (const auto& text : texts) {
        const auto at = text.find("Last message repeated ");
        unsigned long long repeats = 0;
        if (at != std::string::npos && !written.empty() &&
            std::sscanf(text.c_str() + at, "Last message repeated %llu more times", &repeats) == 1) {
            written.insert(written.end(), repeats, std::string(written.back()));
            continue;
        }
        written.push_back(text);
    }
    return written;
}

class DebugOutputCapture {
public:
    DebugOutputCapture()
    {
        previous_ = Platform::SetDebugOutputHook([this](const std::string& text) {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
        });
    }
    virtual ~DebugOutputCapture() { Platform::SetDebugOutputHook(previous_); }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::vector<std::string> Texts()
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    // Every text written so far, runs unfolded (see Unfolded), the count of
    // a pending run included.
    std::vector<std::string> WrittenTexts()
    {
        Settle();
        return Unfolded(Texts());
    }

protected:
    // Lets the count of a pending run out.
    virtual void Settle() { Platform::FlushDebugOutput(); }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
    Platform::DebugOutputHook previous_;
};

} // namespace KxTest
