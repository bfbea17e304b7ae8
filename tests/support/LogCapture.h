#pragma once
// Test helper: the log of the host's components, captured from the debugger
// output, where the log writes its lines when opened with destination 1.
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "tests/support/DebugOutputCapture.h"

namespace KxTest {

// Every log line of every component goes to the debugger output, where it
// is captured, for the lifetime of the object.
class CapturedLog : public DebugOutputCapture {
public:
    CapturedLog() { Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown}); }
    ~CapturedLog() { Log::Close(); }
};

} // namespace KxTest
