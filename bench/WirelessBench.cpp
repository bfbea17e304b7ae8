// The wireless-display server's building blocks: RTSP framing, the choice
// of formats for a sink, RTP on loopback, loading the configuration.
#include "bench/BenchSupport.h"
#include "platform/MachineRoot.h"
#include "platform/WindowsPath.h"
#include "wireless/common/CWDProfileManager.h"
#include "wireless/session/RTSPFraming.h"
#include "wireless/session/WFDParameterSet.h"
#include "wireless/stream/RTPTransport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The benchmarks' machine root, removed at exit, and the server's log
// without its echo, which writes to the machine's debug output: at exit the
// log ends on this machine, whichever another benchmark made current last,
// before the machine goes.
struct WirelessBenchMachine {
    // Members are destroyed in reverse order, so the log declared below goes first, while this
    // root still exists. Swapping the two would leave the log ending on a removed root.
    KxBench::BenchMachine machine;
    CWDUtility log;
    WirelessBenchMachine() { log.SetLogEcho(CWDUtility::kMainSlot, false); }
    // The body runs before any member is destroyed, so the root is already current when the log's
    // own destructor runs.
    ~WirelessBenchMachine() { machine.Use(); }
};

WirelessBenchMachine& Bench()
{
    // Built on the first call, so a run that filters out these benchmarks creates neither the root
    // nor the log.
    static WirelessBenchMachine bench;
    return bench;
}

void UseWirelessBenchMachine()
{
    // Needed at the start of each benchmark, since one from another file may have made its own
    // root current.
    Bench().machine.Use();
}

// One complete request whose Content-Length equals the body that follows, so that messages can be
// joined end to end and still be told apart. Message(7, 3) ends in "Content-Length: 3", an empty
// line and "ppp".
std::string Message(std::uint32_t cseq, size_t bodySize)
{
    return "SET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
           "\r\nContent-Type: text/parameters\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n" +
           std::string(bodySize, 'p');
}

struct Counter {
    std::uint64_t messages = 0;
    // The hook captures this, so the Counter must outlive the framing that holds it; callers
    // declare it first for that reason.
    RTSPFraming::Hooks Hooks()
    {
        return {[this](const RTSPRequest&) {
                    ++messages;
                    return 0;
                },
                nullptr, nullptr, nullptr};
    }
};

CWDUtility& QuietLog()
{
    return Bench().log;
}

void BM_RtspFramingFromMemory(benchmark::State& state)
{
    UseWirelessBenchMachine();
    std::string input;
    // Whole messages are added until the input reaches 1 MiB, so it ends slightly above that; the
    // byte rate below therefore uses input.size().
    for (std::uint32_t i = 0; input.size() < (1 << 20); ++i)
        input += Message(i, 512);
    RTSPSteadyClock clock;
    for (auto _ : state) {
        // Stream, counter and framing are new in each iteration, so every run parses the same
        // input from its first byte.
        RTSPMemoryStream stream(input, 65536);
        Counter counter;
        RTSPFraming framing(stream, QuietLog(), clock, counter.Hooks());
        framing.Run();
        benchmark::DoNotOptimize(counter.messages);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RtspFramingFromMemory)->Unit(benchmark::kMillisecond);

void BM_RtspFramingOverLoopback(benchmark::State& state)
{
    UseWirelessBenchMachine();
    constexpr int kMessages = 20000;
    std::string burst;
    // Built before the timed loop: 20,000 bodies of 2,048 bytes are 40,960,000 bytes, plus
    // headers.
    for (int i = 0; i < kMessages; ++i)
        burst += Message(static_cast<std::uint32_t>(i), 2048);
    RTSPSteadyClock clock;
    for (auto _ : state) {
        CWDSocket listener, peer, server;
        listener.Create(CWDSocket::kTcp);
        listener.Bind("127.0.0.1", 0);
        // Listening comes before Connect, which lets one thread do both ends: the system completes
        // the connection in the backlog and Accept then picks it up.
        listener.Listen();
        peer.Create(CWDSocket::kTcp);
        peer.Connect("127.0.0.1", listener.LocalPort());
        listener.Accept(server);
        // The burst is far larger than ordinary socket buffers, so sending it from the reading
        // thread would block before anything was read. The thread borrows peer and burst by
        // reference and must be joined before they go out of scope.
        std::thread writer([&] {
            peer.SendAll(burst.data(), burst.size(), 60000);
            peer.Shutdown();
        });
        RTSPSocketStream stream(server);
        Counter counter;
        RTSPFraming framing(stream, QuietLog(), clock, counter.Hooks());
        framing.Run();
        writer.join();
        if (counter.messages != kMessages)
            state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_RtspFramingOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseAndChooseCapabilityReply(benchmark::State& state)
{
    UseWirelessBenchMachine();
    const std::string body =
        "wfd_audio_codecs: LPCM 00000003 00, AAC 0000000f 00, AC3 00000007 00\r\n"
        "wfd_video_formats: 00 00 02 04 0001deff 053c7fff 00000fff 00 0000 0000 00 none none, 01 08 00000180 "
        "00000000 00000000 00 0000 0000 00 none none\r\n"
        "wfd_client_rtp_ports: RTP/AVP/UDP;unicast 19000 0 mode=play\r\n"
        "wfd_content_protection: HDCP2.1 port=1189\r\nwfd_connector_type: 05\r\nwfd_I2C: none\r\n"
        "wfd_standby_resume_capability: supported\r\nowd_sink_info: manufacturer=Acme model_name=Screen\r\n"
        "wfd_display_edid: 0001 " + std::string(256, 'a') + "\r\n";
    WFDParameterSet source;
    source.SetParameter("WFD_VIDEO_FORMATS", "00 00 03 ff 0001ffff 3fffffff 00000fff 00 0000 0000 00 none none");
    source.SetParameter("WFD_AUDIO_CODECS", "LPCM 00000003 00, AAC 0000000f 00, AC3 00000007 00");
    // The framing here serves only for its parameter parser; Run is not called, so an empty stream
    // and empty hooks are enough.
    RTSPMemoryStream none("");
    RTSPSteadyClock clock;
    RTSPFraming framing(none, QuietLog(), clock, {});
    for (auto _ : state) {
        RTSPHeaderMap parameters;
        framing.ParseContentParameters(body, parameters);
        // The sink's set is rebuilt from the parsed reply in each iteration, while the source's
        // set is prepared once outside the timing.
        WFDParameterSet sink;
        for (const auto& [name, value] : parameters)
            sink.SetParameter(name, value);
        const WFDParameterSet chosen =
            WFDParameterSet::Intersect(sink, source, {1920, 1080, 60, true}, {1, 2, 48000, 16});
        benchmark::DoNotOptimize(chosen.ParameterValue("WFD_VIDEO_FORMATS"));
    }
}
BENCHMARK(BM_ParseAndChooseCapabilityReply)->Unit(benchmark::kMicrosecond);

// A receiver that drains the socket and counts sequence gaps.
struct RtpReceiver {
    CWDSocket socket;
    // Set by the destructor and read by the receiving thread, hence atomic; the two counters are
    // atomic because a benchmark reads them while the thread still runs.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> packets{0};
    std::atomic<std::uint64_t> gaps{0};
    std::thread thread;
    RtpReceiver()
    {
        socket.Create(CWDSocket::kUdp);
        socket.Bind("127.0.0.1", 0);
        // Asks for 8 MiB so that bursts can queue while the thread is busy; the system may grant
        // less.
        const int size = 8 << 20;
        setsockopt(socket.Handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        thread = std::thread([this] {
            char packet[2048];
            // Negative until the first packet, so a stream may start at any sequence number
            // without counting a gap.
            int expected = -1;
            while (!stop) {
                // The wait is bounded so that the loop gets back to checking stop even when no
                // packets arrive.
                if (socket.WaitReadable(50) != 1)
                    continue;
                // Drops failed reads and anything shorter than the 12-byte fixed RTP header.
                if (socket.ReceiveSome(packet, sizeof packet) < 12)
                    continue;
                // The sequence number is big-endian in bytes 2 and 3: 0x12 and 0x34 give 4660. The
                // casts prevent sign extension of bytes from 0x80 up.
                const int sequence = static_cast<std::uint8_t>(packet[2]) << 8 | static_cast<std::uint8_t>(packet[3]);
                // Counts breaks in the order, not lost packets: 10 followed by 14 is one gap,
                // though three numbers are missing.
                if (expected >= 0 && sequence != expected)
                    ++gaps;
                // Wraps as the 16-bit field does, so 0 is expected after 65535.
                expected = (sequence + 1) & 0xFFFF;
                ++packets;
            }
        });
    }
    ~RtpReceiver()
    {
        // Must precede the join, which would otherwise wait forever; the socket is destroyed only
        // after the thread has ended.
        stop = true;
        thread.join();
    }
};

void BM_RtpOnLoopback(benchmark::State& state)
{
    UseWirelessBenchMachine();
    RtpReceiver receiver;
    RTPTransport transport("127.0.0.1", receiver.socket.LocalPort());
    transport.Open();
    const std::vector<std::uint8_t> unit(64 * 1024, 0x47);
    for (auto _ : state)
        transport.Send(unit.data(), unit.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * unit.size()));
    // Each send counts 65,536 * 8 = 524,288 bits. This is the rate handed to the transport, not
    // what the receiver got.
    state.counters["Mbit/s"] = benchmark::Counter(static_cast<double>(state.iterations() * unit.size() * 8) / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RtpOnLoopback)->UseRealTime();

// 20 Mbit/s in units of 41,667 bytes every 16.67 ms, for 60 s.
void BM_RtpPaced20MbitFor60s(benchmark::State& state)
{
    UseWirelessBenchMachine();
    for (auto _ : state) {
        RtpReceiver receiver;
        RTPTransport transport("127.0.0.1", receiver.socket.LocalPort());
        transport.Open();
        // Integer division makes this 41,666 bytes.
        const std::vector<std::uint8_t> unit(20000000 / 8 / 60, 0x47);
        auto next = std::chrono::steady_clock::now();
        for (int frame = 0; frame < 60 * 60; ++frame) {
            // Sleeping until an absolute time keeps a late frame from shifting the schedule; the
            // following sleeps are shortened until the pace is regained.
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(16667);
            transport.Send(unit.data(), unit.size());
        }
        // Gives the receiver time to take in the last packets before its counters are read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state.counters["packets"] = static_cast<double>(receiver.packets);
        state.counters["sequence_gaps"] = static_cast<double>(receiver.gaps);
    }
}
BENCHMARK(BM_RtpPaced20MbitFor60s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LoadConfiguration100KB(benchmark::State& state)
{
    UseWirelessBenchMachine();
    const std::filesystem::path folder = Platform::MachineRoot() / "program";
    std::filesystem::create_directories(folder);
    std::string file = "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n";
    for (int i = 0; file.size() < 100 * 1024; ++i)
        file += "  <setting name=\"Unused" + std::to_string(i) + "\">" + std::to_string(i) + "</setting>\r\n";
    // The setting that is checked comes last, after at least 100 KB of others, so finding it shows
    // that the load got through the whole file.
    file += "  <setting name=\"RTSPPort\">7000</setting>\r\n</Configuration>\r\n";
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the first Load.
    std::ofstream(folder / "mirovasvc.config") << file;
    MirovaConfig_t config{};
    for (auto _ : state) {
        CWDProfileManager manager(WDProfileOwner{config, "20240102_030405", QuietLog()}, "C:\\program\\");
        manager.SetLogEcho(CWDUtility::kMainSlot, false);
        manager.Load();
        if (manager.GetValue("RTSPPort") != 7000)
            state.SkipWithError("not loaded");
    }
    // The root is shared by this file's benchmarks, so the folder is removed rather than left for
    // the next one.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadConfiguration100KB)->Unit(benchmark::kMillisecond);

} // namespace
