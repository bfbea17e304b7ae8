// wmic: stands in for the Windows management command-line tool. It records
// each start with its arguments in "<root>/programs/wmic.log" and answers
// "cpu get name" the way the real tool does: a "Name" header, the processor
// of the machine (system.json "processor.name") and blank lines, with CR LF.
// system.json "processor.wmic" plays a tool gone wrong: "binary" prints
// 1 MiB of binary bytes, "endless" never ends and keeps printing.
// Exit code 0; 1 when the record cannot be written; 2 for another query.
#include "platform/ProgramStart.h"
#include "platform/System.h"
#include "tools/StartRecord.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, "usage: wmic cpu get name\n"))
        return *help;
    const std::string line = Tools::JoinedArguments(argc, argv);
    if (Tools::RecordStart("wmic", line) != 0)
        return 1;
    if (line != "cpu get name") {
        std::fputs("Invalid query.\r\nusage: wmic cpu get name\r\n", stderr);
        return 2;
    }
    const std::string mode = Platform::SystemFact("processor.wmic").value_or("");
    if (mode == "binary") {
        std::string bytes(1 << 20, '\0');
        unsigned state = 12345;
        for (char& c : bytes) {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 16);
        }
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return 0;
    }
    const std::string answer = "Name                                      \r\n" + Platform::ProcessorName() + "  \r\n\r\n";
    if (mode == "endless") {
        // Until the reader goes away (a write then ends the program).
        for (;;) {
            if (std::fputs(answer.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
                return 0;
        }
    }
    std::fputs(answer.c_str(), stdout);
    return 0;
}
