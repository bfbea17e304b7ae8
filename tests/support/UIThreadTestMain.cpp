// The entry of the test programs that run a real UI thread. Like the host,
// they end on Qt's main thread, the UI threads' own system thread, so that
// Qt's process-wide objects made there are destroyed on it at exit.
#include "core/host/UIThread.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        KxTest::TempMachine machine;
        result = RUN_ALL_TESTS();
    }
    Core::UIThread::ExitProcess(result);
}
