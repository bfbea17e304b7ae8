#pragma once
// Test helper: collects what reaches the debugger output.
#include "platform/Diagnostics.h"

#include <mutex>
#include <string>
#include <vector>

namespace KxTest {

class DebugOutputCapture {
public:
    DebugOutputCapture()
    {
        previous_ = Platform::SetDebugOutputHook([this](const std::string& text) {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
        });
    }
    ~DebugOutputCapture() { Platform::SetDebugOutputHook(previous_); }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::vector<std::string> Texts()
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
    Platform::DebugOutputHook previous_;
};

} // namespace KxTest
