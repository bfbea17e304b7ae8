// wdprobe: the wireless-display server's building blocks from the command line.
//   wdprobe config [FOLDER]                   the effective configuration (FOLDER: where
//                                             mirovasvc.config is looked for first)
//   wdprobe choose REPLY.txt WxHpR CODEC/CHANNELS/RATE/BITS
//                                             the formats chosen for a sink's capability reply
//   wdprobe rtpsend FILE.ts ADDRESS PORT      a transport stream sent as RTP, one burst
//                                             (from one payload start to the next) per 16 ms
// Exit code 0 on success, 1 on failure (a file that cannot be read, a FOLDER
// that is not one, a transport that cannot open), 2 on bad usage.
#include "platform/FileUtil.h"
#include "platform/ProgramStart.h"
#include "platform/WindowsPath.h"
#include "wireless/common/CWDProfileManager.h"
#include "wireless/session/RTSPFraming.h"
#include "wireless/session/WFDParameterSet.h"
#include "wireless/stream/RTPTransport.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kUsage = "usage: wdprobe config [FOLDER]\n"
                           "       wdprobe choose REPLY.txt WIDTHxHEIGHTpRATE LPCM|AAC|AC3/CHANNELS/RATE/BITS\n"
                           "       wdprobe rtpsend FILE.ts ADDRESS PORT\n";

int Usage()
{
    std::cerr << kUsage;
    return 2;
}

// A regular file's bytes; nothing, with why on standard error, for a file
// that is missing, no regular file (a FIFO is never waited on) or too large.
std::optional<std::string> ReadAll(const char* path)
{
    Platform::FileRead file = Platform::ReadRegularFile(path, Platform::kMaxMachineFileBytes);
    if (!file.Ok()) {
        std::cerr << "wdprobe: cannot read " << path << ": " << file.why << "\n";
        return std::nullopt;
    }
    return std::move(file.bytes);
}

// A port from 1 to 65535, decimal digits only; nothing otherwise.
std::optional<std::uint16_t> Port(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long port = std::stol(text);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

int Config(int argc, char** argv)
{
    MirovaConfig_t config{};
    CWDUtility log;
    log.SetLogEcho(CWDUtility::kMainSlot, false);
    if (argc > 3)
        return Usage();
    // A FOLDER given is where the configuration is looked for first: one
    // that is not there is a mistake, not a machine without configuration.
    if (argc == 3) {
        std::error_code error;
        if (!std::filesystem::is_directory(argv[2], error)) {
            if (std::filesystem::exists(argv[2], error))
                std::cerr << "wdprobe: " << argv[2] << " is not a folder\n";
            else
                std::cerr << "wdprobe: the folder " << argv[2] << " does not exist\n";
            return 1;
        }
    }
    std::string folder = argc > 2 ? Platform::WindowsPath(argv[2]) : CWDProfileManager::ProgramFolder();
    if (folder.back() != '\\')
        folder += '\\';
    CWDProfileManager manager(WDProfileOwner{config, "00000000_000000", log}, folder);
    manager.SetLogEcho(CWDUtility::kMainSlot, false);
    manager.Load();
    for (const std::string& line : manager.DumpLines())
        std::cout << line;
    return 0;
}

// The sink's capability reply: "name: value" lines, after the reply's
// status line and headers when it has them.
WFDParameterSet SinkSet(const std::string& reply)
{
    std::string_view body = reply;
    if (body.starts_with("RTSP")) {
        const size_t end = body.find("\r\n\r\n");
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 4);
    }
    CWDUtility log;
    log.SetLogEcho(CWDUtility::kMainSlot, false);
    RTSPMemoryStream none("");
    RTSPSteadyClock clock;
    RTSPFraming framing(none, log, clock, {});
    RTSPHeaderMap parameters;
    framing.ParseContentParameters(body, parameters);
    WFDParameterSet sink;
    for (const auto& [name, value] : parameters)
        if (!sink.SetParameter(name, value) && !value.empty())
            std::cerr << "wdprobe: " << name << ": not understood" << (sink.LastRefusal().empty() ? "" : ": ")
                      << sink.LastRefusal() << "\n";
    return sink;
}

WFDParameterSet SourceSet()
{
    WFDParameterSet source;
    source.SetParameter("WFD_VIDEO_FORMATS", "00 00 03 ff 0001ffff 3fffffff 00000fff 00 0000 0000 00 none none");
    source.SetParameter("WFD_AUDIO_CODECS", "LPCM 00000003 00, AAC 0000000f 00, AC3 00000007 00");
    return source;
}

bool ParseVideo(const char* text, WFDVideoPreference& video)
{
    char scan = 0;
    if (std::sscanf(text, "%ux%u%c%u", &video.width, &video.height, &scan, &video.frameRate) != 4 ||
        (scan != 'p' && scan != 'i'))
        return false;
    video.progressive = scan == 'p';
    return true;
}

bool ParseAudio(const char* text, WFDAudioPreference& audio)
{
    char codec[8] = {};
    if (std::sscanf(text, "%7[A-Z0-9]/%u/%u/%u", codec, &audio.channels, &audio.sampleRate, &audio.sampleSize) != 4)
        return false;
    const char* const names[] = {"LPCM", "AAC", "AC3"};
    for (std::uint32_t i = 0; i < 3; ++i)
        if (std::strcmp(codec, names[i]) == 0)
            audio.codec = i + 1;
    return audio.codec != 0;
}

int Choose(int argc, char** argv)
{
    WFDVideoPreference video;
    WFDAudioPreference audio;
    if (argc != 5 || !ParseVideo(argv[3], video) || !ParseAudio(argv[4], audio))
        return Usage();
    const auto reply = ReadAll(argv[2]);
    if (!reply)
        return 1;
    const WFDParameterSet sink = SinkSet(*reply);
    const WFDParameterSet chosen = WFDParameterSet::Intersect(sink, SourceSet(), video, audio);
    // The names come each with ", " after it: the last one's is dropped.
    const auto list = [](std::string names) {
        if (names.ends_with(", "))
            names.resize(names.size() - 2);
        return names.empty() ? std::string("none") : names;
    };
    std::cout << "wfd_video_formats: " << chosen.ParameterValue("WFD_VIDEO_FORMATS") << "\n"
              << "wfd_audio_codecs: " << chosen.ParameterValue("WFD_AUDIO_CODECS") << "\n"
              << "video: " << list(chosen.CeaModeNames() + chosen.VesaModeNames() + chosen.HhModeNames()) << "\n"
              << "audio: " << list(chosen.AudioModeNames()) << "\n";
    return 0;
}

// The stream cut into bursts: each begins at a transport-stream packet that
// starts a payload.
std::vector<std::pair<size_t, size_t>> Bursts(const std::string& stream)
{
    constexpr size_t kPacket = 188;
    std::vector<std::pair<size_t, size_t>> bursts;
    size_t begin = 0;
    for (size_t at = kPacket; at + kPacket <= stream.size(); at += kPacket) {
        const bool payloadStart = stream[at] == 0x47 && (stream[at + 1] & 0x40);
        if (payloadStart) {
            bursts.emplace_back(begin, at - begin);
            begin = at;
        }
    }
    bursts.emplace_back(begin, stream.size() - begin);
    return bursts;
}

int RtpSend(int argc, char** argv)
{
    if (argc != 5)
        return Usage();
    const auto port = Port(argv[4]);
    if (!port) {
        std::cerr << "wdprobe: bad port '" << argv[4] << "' (1 to 65535)\n";
        return Usage();
    }
    const auto stream = ReadAll(argv[2]);
    if (!stream)
        return 1;
    RTPTransport transport(argv[3], *port);
    if (!transport.Open()) {
        std::cerr << "wdprobe: cannot open the RTP transport to " << argv[3] << ":" << *port << "\n";
        return 1;
    }
    auto next = std::chrono::steady_clock::now();
    const auto bursts = Bursts(*stream);
    size_t unsent = 0;
    for (const auto& [begin, length] : bursts) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(16);
        if (!transport.Send(reinterpret_cast<const std::uint8_t*>(stream->data() + begin), length)) {
            std::cerr << "wdprobe: a burst of " << length << " bytes was not sent\n";
            ++unsent;
        }
    }
    // A stream with bursts lost is not sent: the code says so.
    if (unsent > 0) {
        std::cerr << "wdprobe: " << unsent << " of " << bursts.size() << " bursts were not sent to " << argv[3] << ":"
                  << *port << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, kUsage))
        return *help;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "config")
        return Config(argc, argv);
    if (command == "choose")
        return Choose(argc, argv);
    if (command == "rtpsend")
        return RtpSend(argc, argv);
    return Usage();
}
