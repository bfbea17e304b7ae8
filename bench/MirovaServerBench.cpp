// The wireless-display server as a client and a sink meet it: mirovasvc
// started through the proxy on a machine of its own, streaming the encoder
// kind (the stand-in encode library's test picture), the sink forwarding its
// RTP to GStreamer, which decodes it:
// - M1 to the PLAY reply, of later sessions and of a server's first one;
// - the PLAY reply to the first frame GStreamer decoded;
// - both of these for a sink of H.264 level 3.2 that offers every mode;
// - the PLAY reply to the first frame decoded for a 1366x768 desktop (its
//   ratio in no mode table) and a sink of CEA modes;
// - a key frame asked for to the key frame made;
// - a mode change of the desktop to the M4 that tells the sink, for sinks
//   with and without standby;
// - eight sinks streaming at once for 30 seconds, the frames decoded;
// - 1080p30 for 60 seconds: sequence gaps, continuity errors, frames
//   decoded against frames sent and made;
// - a long session (KX_BENCH_SESSION_SECONDS, 600 by default): the server's
//   memory, threads and descriptors after the first minute and at the end;
// - the object's event sinks: N advised, then all let go as a client that
//   goes lets go of them (the time per sink stays flat as N grows).
#include "bench/BenchSupport.h"
#include "bench/WirelessBenchSupport.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "standins/vexo/VexoControl.h"
#include "tests/support/Wait.h"
#include "tools/wdsink/WDSink.h"
#include "tools/wdsink/WDSinkRtp.h"
#include "wireless/server/COvrinMirovaMain.h"
#include "wireless/server/MirovaProxy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using KxBench::FreePort;
using KxBench::RunProgram;
using KxTest::WaitUntil;

// gst-launch decoding the RTP of a loopback port into a fake sink that
// prints a line for every frame; the lines are counted as they come.
class Decoder {
public:
    explicit Decoder(std::uint16_t port)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args = {
            "gst-launch-1.0", "-e", "-v", "udpsrc", "port=" + std::to_string(port), "address=127.0.0.1",
            "buffer-size=4194304",
            "caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=MP2T,payload=33", "!",
            "rtpjitterbuffer", "!", "rtpmp2tdepay", "!", "tsdemux", "!", "h264parse", "!", "avdec_h264", "!",
            "fakesink", "silent=false"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (posix_spawnp(&pid_, "gst-launch-1.0", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        reader_ = std::thread([this, in = fds[0]] { Read(in); });
        // Playing: the port is bound.
        WaitUntil([&] { return playing_.load(); });
    }
    ~Decoder()
    {
        if (pid_ != 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
    }
    std::uint64_t Frames() const { return frames_; }
    std::int64_t FirstFrameNs() const { return firstFrameNs_; }
    // Ends the pipeline with an end of stream (which drains it); the frames decoded.
    std::uint64_t Finish()
    {
        if (pid_ != 0) {
            ::kill(pid_, SIGINT);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        if (reader_.joinable())
            reader_.join();
        return frames_;
    }

private:
    void Read(int in)
    {
        FILE* out = ::fdopen(in, "r");
        if (!out)
            ::close(in);
        char line[4096];
        while (out && std::fgets(line, sizeof line, out)) {
            const std::string text = line;
            if (text.find("Setting pipeline to PLAYING") != std::string::npos)
                playing_ = true;
            if (text.find("GstFakeSink") != std::string::npos && text.find("chain") != std::string::npos &&
                frames_++ == 0)
                firstFrameNs_ = KxBench::MonotonicNs();
        }
        // Also when the pipeline never played: nobody waits for it then.
        playing_ = true;
        if (out)
            ::fclose(out);
    }

    pid_t pid_ = 0;
    std::thread reader_;
    std::atomic<bool> playing_{false};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::int64_t> firstFrameNs_{0};
};

// The server registered on a machine of its own, its connections of the
// encoder kind without quality control, the remote display driving the
// timing given (kxdriver mode's arguments; the sink's EDID when empty).
class Server {
public:
    explicit Server(const std::vector<std::string>& timing = {})
    {
        ::unsetenv("DISPLAY");
        if (RunProgram("mirovasvc", {"/RegServerPerUser"}) != 0 ||
            (!timing.empty() && RunProgram("kxdriver", timing) != 0))
            return;
        HRESULT result = MirovaResult::kFail;
        std::string problem;
        proxy = MirovaProxy::Create(result, problem);
        if (!proxy)
            return;
        MirovaStatus_e status = MIROVA_STATUS_ERROR;
        MirovaConnectionConfig_t connection{};
        proxy->Mirova_GetConnectionConfig(-1, &connection, &status);
        connection.eMode = 2;
        connection.uiFlags = 0;
        proxy->Mirova_SetConnectionConfig(-1, &connection, &status);
    }
    ~Server()
    {
        // Its own machine again, when other servers were made after it.
        machine.Use();
        if (proxy) {
            std::int32_t status = 0;
            proxy->Shutdown(1, &status);
        }
        Platform::StopMachineProcesses("mirovasvc");
    }

    // A connection whose sink connects and plays through, its RTP to rtpPort;
    // the time of the PLAY reply (0 when it failed); M1 to it in m1ToPlayNs.
    std::int64_t Play(WDSink& sink, std::uint16_t rtpPort, std::int64_t* m1ToPlayNs = nullptr)
    {
        const std::uint16_t port = FreePort(CWDSocket::kTcp);
        MirovaRemoteDeviceDesc_t remote{};
        remote.eProtocol = MIROVA_PROTOCOL_WFD10;
        remote.eStreamFormat = MIROVA_STREAMFORMAT_TS_VIDEO;
        std::snprintf(remote.pszIPAddress, sizeof remote.pszIPAddress, "127.0.0.1");
        remote.uiPort = port;
        const MirovaDisplayDesc_t display{};
        MirovaStatus_e status = MIROVA_STATUS_ERROR;
        if (proxy->Mirova_Connect(&display, &remote, &handle, &status) != MirovaResult::kOk)
            return 0;
        sink.capabilities.rtpPorts = "RTP/AVP/UDP;unicast " + std::to_string(rtpPort) + " 0 mode=play";
        if (!sink.Connect(port, 10000))
            return 0;
        const std::int64_t start = KxBench::MonotonicNs();
        if (!sink.PlayThrough())
            return 0;
        const std::int64_t played = KxBench::MonotonicNs();
        if (m1ToPlayNs)
            *m1ToPlayNs = played - start;
        // The first keep-alive follows the PLAY reply.
        const auto keepAlive = sink.Expect("GET_PARAMETER");
        return keepAlive && sink.Reply(keepAlive->cseq, 200) ? played : 0;
    }
    // The sink tears the session down; true once the connection is gone.
    bool TearDown(WDSink& sink)
    {
        sink.Call("TEARDOWN");
        return WaitUntil([&] {
            MirovaStatusInfo_t info{};
            return proxy->QueryStatus(&info) == MirovaResult::kOk && info.uiConnectionsOpen == 0;
        });
    }
    int Pid() const { return proxy ? proxy->ServerPid() : 0; }

    KxBench::BenchMachine machine;
    std::unique_ptr<MirovaProxy> proxy;
    MirovaHandle handle = -1;
};

// A sink of H.264 level 3.2 offering every mode: the server's choice and
// the display's mode differ from a full sink's.
void Level32(WDSink& sink)
{
    sink.capabilities.videoFormats = *WDSinkCapabilities::VideoFormatsOfLevel("3.2");
}

// One session played through and torn down: M1 to the PLAY reply in
// nanoseconds, 0 when it failed.
std::int64_t M1ToPlayReply(Server& server, void (*sinkKind)(WDSink&) = nullptr)
{
    WDRtpForwarder receiver;
    WDSink sink;
    if (sinkKind)
        sinkKind(sink);
    std::int64_t ns = 0;
    return server.Play(sink, receiver.Port(), &ns) != 0 && server.TearDown(sink) ? ns : 0;
}

void BM_MirovaM1ToPlayReply(benchmark::State& state)
{
    Server server;
    if (!server.proxy)
        return state.SkipWithError("the server did not start");
    for (auto _ : state) {
        const std::int64_t ns = M1ToPlayReply(server);
        if (ns == 0)
            return state.SkipWithError("the session did not play through");
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
}
BENCHMARK(BM_MirovaM1ToPlayReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MirovaLevel32M1ToPlayReply(benchmark::State& state)
{
    Server server;
    if (!server.proxy)
        return state.SkipWithError("the server did not start");
    for (auto _ : state) {
        const std::int64_t ns = M1ToPlayReply(server, Level32);
        if (ns == 0)
            return state.SkipWithError("the session did not play through");
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
}
BENCHMARK(BM_MirovaLevel32M1ToPlayReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The same for the first session of a server just started: each iteration
// starts a server of its own, which nothing has streamed from yet.
void BM_MirovaFirstSessionM1ToPlayReply(benchmark::State& state)
{
    for (auto _ : state) {
        Server server;
        const std::int64_t ns = server.proxy ? M1ToPlayReply(server) : 0;
        if (ns == 0)
            return state.SkipWithError("the first session did not play through");
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
}
BENCHMARK(BM_MirovaFirstSessionM1ToPlayReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// With GStreamer's jitter buffer (200 ms by default) in the way, as the
// pipeline a user would start has it.
// desktop, when given, sets the machine's desktop first, and told is what
// M4's video formats must then hold.
void PlayToFirstDecodedFrame(benchmark::State& state, void (*sinkKind)(WDSink&), bool (*desktop)() = nullptr,
                             const char* told = nullptr)
{
    Server server;
    if (!server.proxy)
        return state.SkipWithError("the server did not start");
    if (desktop && !desktop())
        return state.SkipWithError("the desktop could not be set");
    for (auto _ : state) {
        const std::uint16_t decoderPort = FreePort(CWDSocket::kUdp);
        Decoder decoder(decoderPort);
        WDRtpForwarder forwarder(decoderPort);
        WDSink sink;
        if (sinkKind)
            sinkKind(sink);
        const std::int64_t played = server.Play(sink, forwarder.Port());
        if (played == 0 || !WaitUntil([&] { return decoder.Frames() > 0; }) || !server.TearDown(sink))
            return state.SkipWithError("no frame was decoded");
        if (told && sink.setParameters.find(told) == std::string::npos)
            return state.SkipWithError("M4 named another mode than the desktop's");
        state.SetIterationTime(static_cast<double>(decoder.FirstFrameNs() - played) / 1e9);
    }
}

void BM_MirovaPlayToFirstDecodedFrame(benchmark::State& state)
{
    PlayToFirstDecodedFrame(state, nullptr);
}
BENCHMARK(BM_MirovaPlayToFirstDecodedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MirovaLevel32PlayToFirstDecodedFrame(benchmark::State& state)
{
    PlayToFirstDecodedFrame(state, Level32);
}
BENCHMARK(BM_MirovaLevel32PlayToFirstDecodedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The desktop of the machine's first display: 1366x768 at 60 Hz, the
// commonest laptop panel, streamed to a level-4.2 sink of every CEA mode
// (as 1920x1080 at 30 Hz).
bool Desktop1366x768()
{
    return RunProgram("kxdriver", {"mode", "0", "0", "1366", "768", "1500", "800", "7200"}) == 0;
}

void CeaModesLevel42(WDSink& sink)
{
    sink.capabilities.videoFormats = *WDSinkCapabilities::VideoFormatsOfLevel("4.2", "1920x1080p24");
}

void BM_MirovaDesktop1366x768PlayToFirstDecodedFrame(benchmark::State& state)
{
    PlayToFirstDecodedFrame(state, CeaModesLevel42, Desktop1366x768,
                            "wfd_video_formats: 00 00 02 10 00000080 00000000 00000000 ");
}
BENCHMARK(BM_MirovaDesktop1366x768PlayToFirstDecodedFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A key frame asked for through the proxy: the time until the encoder has
// made one (its journal, read every 2 ms, tells).
void BM_MirovaKeyFrameAfterRequest(benchmark::State& state)
{
    Server server;
    if (!server.proxy)
        return state.SkipWithError("the server did not start");
    WDRtpForwarder receiver;
    WDSink sink;
    if (server.Play(sink, receiver.Port()) == 0 || !sink.AnswerFor(1000))
        return state.SkipWithError("the session did not play through");
    for (auto _ : state) {
        const size_t before = VexoSim::ReadFrameJournal().size();
        const std::int64_t asked = KxBench::MonotonicNs();
        MirovaStatus_e status = MIROVA_STATUS_ERROR;
        server.proxy->Mirova_SendCommand(server.handle, u"KEYFRAME", &status);
        const bool made = WaitUntil([&] {
            const auto journal = VexoSim::ReadFrameJournal();
            return std::any_of(journal.begin() + static_cast<std::ptrdiff_t>(std::min(before, journal.size())),
                               journal.end(), [](const VexoSim::JournalFrame& frame) { return frame.key; });
        });
        if (status != MIROVA_STATUS_SUCCESS || !made)
            return state.SkipWithError("no key frame came");
        state.SetIterationTime(static_cast<double>(KxBench::MonotonicNs() - asked) / 1e9);
        // Keep-alives are answered between the requests.
        sink.AnswerFor(200);
    }
    server.TearDown(sink);
}
BENCHMARK(BM_MirovaKeyFrameAfterRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The desktop's mode changes while the encoder streams (kxdriver's mode,
// which announces it as Windows does, between 1920x1080 and 1280x1024 at
// 60 Hz): the time from the change until the sink has the new M4, for a
// sink without standby (argument 0) and one with it (1).
void BM_MirovaDesktopChangeToM4(benchmark::State& state)
{
    Server server;
    if (!server.proxy)
        return state.SkipWithError("the server did not start");
    WDRtpForwarder receiver;
    WDSink sink;
    if (state.range(0) != 0)
        sink.capabilities.standby = "supported";
    if (server.Play(sink, receiver.Port()) == 0 || !sink.AnswerFor(500))
        return state.SkipWithError("the session did not play through");
    const std::vector<std::string> modes[] = {{"mode", "0", "0", "1280", "1024", "1688", "1066", "10800"},
                                              {"mode", "0", "0", "1920", "1080", "2200", "1125", "14850"}};
    size_t next = 0;
    for (auto _ : state) {
        const std::int64_t changed = KxBench::MonotonicNs();
        if (RunProgram("kxdriver", modes[next++ % 2]) != 0)
            return state.SkipWithError("kxdriver mode failed");
        // Whatever comes first is answered as a sink does (a standby, a PLAY
        // trigger followed by the sink's PLAY).
        std::optional<WDSinkMessage> m4;
        while (!m4) {
            auto message = sink.Read(10000);
            if (!message)
                return state.SkipWithError("no M4 came");
            if (message->reply)
                continue;
            if (message->body.find("wfd_av_format_change_timing") != std::string::npos) {
                m4 = message;
                continue;
            }
            sink.Reply(message->cseq, 200);
            if (message->Trigger() == "PLAY")
                sink.Request("PLAY");
        }
        state.SetIterationTime(static_cast<double>(KxBench::MonotonicNs() - changed) / 1e9);
        // The stream starts again before the next change.
        sink.Reply(m4->cseq, 200);
        sink.AnswerFor(500);
    }
    server.TearDown(sink);
}
BENCHMARK(BM_MirovaDesktopChangeToM4)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// A session of seconds, whose sink leaves once it has every frame made.
struct Session {
    std::uint64_t made = 0;
    std::uint64_t decoded = 0;
    WDRtpFigures rtp;
    KxBench::ProcessFigures afterMinute, end;
};

bool RunSession(Server& server, int seconds, Session& result)
{
    const std::uint16_t decoderPort = FreePort(CWDSocket::kUdp);
    Decoder decoder(decoderPort);
    WDRtpForwarder forwarder(decoderPort);
    WDSink sink;
    if (server.Play(sink, forwarder.Port()) == 0)
        return false;
    const std::string process = std::to_string(server.Pid());
    const int first = std::min(seconds, 60);
    if (!sink.AnswerFor(first * 1000))
        return false;
    result.afterMinute = KxBench::SampleProcess(process);
    if (!sink.AnswerFor((seconds - first) * 1000))
        return false;
    result.end = KxBench::SampleProcess(process);
    // The encoder's queries fail from now on (once the source notes the first
    // failure, no query is in flight), and the sink leaves once it has every
    // frame made.
    const auto failing = [] {
        const auto output = Platform::ReadFile(Platform::MachineRoot() / "debug" / "output.log");
        return output && output->find("DEMQueryOutputs: demStatus=0x7") != std::string::npos;
    };
    if (RunProgram("kxvexo", {"fail", "DEMQueryOutputs", "7"}) != 0 || !WaitUntil(failing) ||
        !WaitUntil([&] { return forwarder.Figures().videoFrames == VexoSim::ReadFrameJournal().size(); }) ||
        !server.TearDown(sink))
        return false;
    RunProgram("kxvexo", {"fail", "DEMQueryOutputs", "0"});
    result.decoded = decoder.Finish();
    result.made = VexoSim::ReadFrameJournal().size();
    result.rtp = forwarder.Figures();
    return true;
}

void Report(benchmark::State& state, const Session& s)
{
    state.counters["frames_made"] = static_cast<double>(s.made);
    state.counters["frames_sent"] = static_cast<double>(s.rtp.videoFrames);
    state.counters["frames_decoded"] = static_cast<double>(s.decoded);
    state.counters["sequence_gaps"] = static_cast<double>(s.rtp.sequenceGaps);
    state.counters["continuity_errors"] = static_cast<double>(s.rtp.continuityErrors);
    state.counters["torn_or_other"] = static_cast<double>(s.rtp.tornPayloads + s.rtp.otherPayloadType + s.rtp.notRtp);
}

void BM_Mirova1080p30For60s(benchmark::State& state)
{
    // 1920x1080 at 30 Hz: 2200x1125 in all, 74.25 MHz.
    Server server({"mode", "0", "2", "1920", "1080", "2200", "1125", "7425"});
    if (!server.proxy)
        return state.SkipWithError("the server did not start");
    for (auto _ : state) {
        Session s;
        if (!RunSession(server, 60, s))
            return state.SkipWithError("the session broke off");
        Report(state, s);
    }
}
BENCHMARK(BM_Mirova1080p30For60s)->Unit(benchmark::kSecond)->Iterations(1);

void BM_MirovaLongSession(benchmark::State& state)
{
    const char* length = std::getenv("KX_BENCH_SESSION_SECONDS");
    const int seconds = std::max(60, length ? std::atoi(length) : 600);
    Server server;
    if (!server.proxy)
        return state.SkipWithError("the server did not start");
    for (auto _ : state) {
        Session s;
        if (!RunSession(server, seconds, s))
            return state.SkipWithError("the session broke off");
        Report(state, s);
        state.counters["seconds"] = seconds;
        state.counters["rss_after_minute_kb"] = static_cast<double>(s.afterMinute.rssKb);
        state.counters["rss_growth_kb"] = static_cast<double>(s.end.rssKb - s.afterMinute.rssKb);
        state.counters["thread_growth"] = static_cast<double>(s.end.threads - s.afterMinute.threads);
        state.counters["fd_growth"] = static_cast<double>(s.end.fds - s.afterMinute.fds);
    }
}
BENCHMARK(BM_MirovaLongSession)->Unit(benchmark::kSecond)->Iterations(1);

// Eight sinks streaming at once for 30 seconds. A server streams from the
// encoder to one sink, so each sink has a server of its own (on a machine of
// its own) and a GStreamer of its own: the frames made, sent and decoded in
// all, and the fewest decoded of one sink.
void BM_MirovaEightSessionsFor30s(benchmark::State& state)
{
    constexpr int kSessions = 8;
    struct Party {
        std::unique_ptr<Server> server;
        std::unique_ptr<Decoder> decoder;
        std::unique_ptr<WDRtpForwarder> forwarder;
        WDSink sink;
    };
    for (auto _ : state) {
        std::vector<std::unique_ptr<Party>> parties;
        for (int i = 0; i < kSessions; ++i) {
            auto party = std::make_unique<Party>();
            party->server = std::make_unique<Server>();
            if (!party->server->proxy)
                return state.SkipWithError("a server did not start");
            const std::uint16_t decoderPort = FreePort(CWDSocket::kUdp);
            party->decoder = std::make_unique<Decoder>(decoderPort);
            party->forwarder = std::make_unique<WDRtpForwarder>(decoderPort);
            parties.push_back(std::move(party));
        }
        for (auto& party : parties)
            if (party->server->Play(party->sink, party->forwarder->Port()) == 0)
                return state.SkipWithError("a session did not play through");
        std::vector<std::thread> answering;
        std::atomic<int> broken{0};
        for (auto& party : parties)
            answering.emplace_back([&, sink = &party->sink] {
                if (!sink->AnswerFor(30000))
                    ++broken;
            });
        for (std::thread& thread : answering)
            thread.join();
        if (broken > 0)
            return state.SkipWithError("a session broke off");
        std::uint64_t made = 0, sent = 0, decoded = 0, fewest = UINT64_MAX;
        for (auto& party : parties) {
            if (!party->server->TearDown(party->sink))
                return state.SkipWithError("a session did not end");
            party->server->machine.Use();
            made += VexoSim::ReadFrameJournal().size();
            sent += party->forwarder->Figures().videoFrames;
            const std::uint64_t frames = party->decoder->Finish();
            decoded += frames;
            fewest = std::min(fewest, frames);
        }
        state.counters["sessions"] = kSessions;
        state.counters["frames_made"] = static_cast<double>(made);
        state.counters["frames_sent"] = static_cast<double>(sent);
        state.counters["frames_decoded"] = static_cast<double>(decoded);
        state.counters["fewest_decoded_of_one"] = static_cast<double>(fewest);
    }
}
BENCHMARK(BM_MirovaEightSessionsFor30s)->Unit(benchmark::kSecond)->Iterations(1);

class NoEvents : public IOvrinMirovaEvents {
public:
    void Invoke(const MirovaEvent&) override {}
};

void BM_MirovaAdviseAndReleaseSinks(benchmark::State& state)
{
    const auto count = static_cast<std::uint32_t>(state.range(0));
    const auto object = COvrinMirovaMain::CreateInstance();
    const auto sink = std::make_shared<NoEvents>();
    std::vector<std::uint32_t> cookies(count);
    for (auto _ : state) {
        for (std::uint32_t& cookie : cookies)
            object->Advise(sink, &cookie);
        for (const std::uint32_t cookie : cookies)
            if (object->Unadvise(cookie) != MirovaResult::kOk)
                state.SkipWithError("a sink was not advised");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_MirovaAdviseAndReleaseSinks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
