// What every harness shares.
#include "tests/support/TempMachine.h"

// Each harness runs on a private temporary machine root: the reports the
// parsers write (debug output, log files) land there, and it is removed
// when the fuzzer exits.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static KxTest::TempMachine machine;
    return 0;
}

// The fuzzer checks for leaks after each input. Qt's JSON reader leaks a
// few bytes when an object repeats a key whose value is an object; it is
// suppressed by the library's name, as in tests/lsan.supp.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core\n";
}
