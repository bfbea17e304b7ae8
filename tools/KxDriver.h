#pragma once
// What kxdriver's command files share: the parsing of numbers, the failure
// lines, and one function per command, which gets the whole argument list
// (the command first).
#include "tools/ToolCommands.h"

#include <string>
#include <vector>

namespace KxDriver {

// The exit codes and the usage error of every machine tool.
using KxTool::kBadUsage;
using KxTool::kFailed;
using KxTool::kOk;
using KxTool::UsageError;

using Args = std::vector<std::string>;

// A decimal number from 0 to max; a usage error naming what otherwise.
int ParseNumber(const std::string& text, const char* what, int max);
// Any int, negative ones included.
int ParseInt(const std::string& text, const char* what);
// "kxdriver: TEXT" on standard error; kFailed.
int Fail(const std::string& text);
// What the stand-in cannot do: refused as a bad request, nothing changed;
// kBadUsage.
int Refuse(const std::string& text);
// What Windows announces after a mode set.
void AnnounceDisplayChange(int width, int height);

// Displays (KxDriverDisplays.cpp).
int Show(const Args& args);
int Event(const Args& args);
int Plug(const Args& args, bool connected);
int Mode(const Args& args);
int FailCall(const Args& args);
int TimingLost(const Args& args);
int Feature(const Args& args);
int Desktops(const Args& args);
// Display groups (KxDriverGroups.cpp).
int Groups(const Args& args);
int GroupCreate(const Args& args);
int GroupCommand(const Args& args);
// Driver values (KxDriverValues.cpp).
int VideoPlayed(const Args& args);
int Video(const Args& args);
int Umd(const Args& args);
int FrameRate(const Args& args);
int TuningCommand(const Args& args);
// Applications (KxDriverApplications.cpp).
int Profiles(const Args& args);
int Interception(const Args& args);
int AppStart(const Args& args);
int AppStop(const Args& args);

} // namespace KxDriver
