#pragma once
// The file names the wrapper and the utility share: the wrapper writes the
// utility and the engine into the temporary folder T and records its own
// folder there; the utility deletes its temporary files at the end and hands
// a restart over to the wrapper.
namespace Sweepora {

constexpr const char* kWrapperFile = "sweeporastub";
constexpr const char* kUtilityFile = "sweepora";
constexpr const char* kEngineFile = "Cleanup.so";
// In T: the wrapper's folder, one line ending with a separator.
constexpr const char* kWrapperDirFile = "Dir.txt";

// The caption of the utility's boxes and dialog.
constexpr const char* kUtilityCaption = "Ovrin Sweepora Utility";

} // namespace Sweepora
