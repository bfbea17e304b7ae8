// Every test program runs on a private temporary machine root, so test
// programs never share registry, folders or desktop, even in parallel.
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    KxTest::TempMachine machine;
    return RUN_ALL_TESTS();
}
