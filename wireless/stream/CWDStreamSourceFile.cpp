/*
 * Plays a file as a stream source, reading it in bursts and sending each one straight to the
 * transport instead of through the stream buffer. The process thread repeats PlayOnce, which reads
 * a burst, sends it and then acts on how the read ended. A burst caught by a pause is kept
 * together with its read result and sent after the source resumes. The file and settings are used
 * under the source's lock, while sends go through the send gate. Stopping ends the thread first
 * and closes the file after that.
 */
#include "wireless/stream/CWDStreamSourceFile.h"

#include "platform/FileUtil.h"
#include "platform/WindowsPath.h"
#include "wireless/common/WDText.h"
#include "wireless/stream/RTPTransport.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr size_t kNonTSReadUnit = 1024;

size_t RoundUp(size_t value, size_t unit)
{
    // For example, 1000 in units of 188 gives 1187 / 188 = 6 units, so 1128. A value that is
    // already a multiple stays the same, so opening again in the same mode does not make the read
    // size grow.
    return (value + unit - 1) / unit * unit;
}

// Reads up to count bytes, fewer only at the end of the file; -1 on error.
ssize_t ReadFully(int fd, std::uint8_t* bytes, size_t count)
{
    // A single read may return less than asked for, so it goes on until the count is reached.
    // ReadBurst relies on this when it takes a short result for the end of the file.
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

CWDStreamSourceFile::CWDStreamSourceFile(IWDStreamOwner& core) : CWDStreamSourceBase(core), readBuffer_(kReadBufferSize)
{
    type_ = WDSourceType::kFile;
}

CWDStreamSourceFile::~CWDStreamSourceFile()
{
    Log("CWDStreamSourceFile::~CWDStreamSourceFile()\n");
    // The process thread reads this object's file and buffer: it ends first.
    StopProcessThread();
    SourceClose();
}

bool CWDStreamSourceFile::IsSourceOpen()
{
    std::lock_guard lock(lock_);
    return State() != WDSourceState::kClosed && file_ >= 0;
}

int CWDStreamSourceFile::SourceOpen()
{
    Log("CWDStreamSourceFile::SourceOpen() state=%d\n", State());
    std::lock_guard lock(lock_);
    if (settings_.sourceKind != WDStreamSourceSettings::kFileKind)
        return 0;
    int result = 1;
    if (State() != WDSourceState::kClosed)
        Log("CWDStreamSourceFile::SourceOpen() already open\n");
    else if (file_ < 0)
        result = OpenFile();
    // Undoes the stop that an earlier StopProcessThread or SourceClose left on the buffer.
    buffer_->Enable();
    ClearCounters();
    return result;
}

int CWDStreamSourceFile::OpenFile()
{
    const std::string path = WDText::Narrow(WDText::TextOf(settings_.filePath));
    if (path.empty()) {
        Log("CWDStreamSourceFile::SourceOpen(WDSTREAMSOURCE_FILE) Error: No SourceName specified\n");
        return -1;
    }
    // The machine's file system matches names whatever their case, as
    // Windows' does; a regular file only: a FIFO would hold the session's
    // thread.
    const auto resolved = Platform::ResolveWindowsPath(path, Platform::Drives::Any);
    // A path that cannot be resolved is still tried as a plain host path, so that the failure is
    // reported by the open itself.
    const Platform::RegularFile file = Platform::OpenRegularFile(resolved ? *resolved : Platform::HostPath(path));
    if (!file.Ok()) {
        Log("CWDStreamSourceFile::SourceOpen(WDSTREAMSOURCE_FILE) Error: cannot open %s: %s\n", path.c_str(),
            file.why.c_str());
        return -1;
    }
    file_ = file.fd;
    enabledStreams_ = WDStreams::kVideo;
    if (connection_ && connection_->IsTransportStream()) {
        // Whole packets per read keep every chunk starting on a packet boundary, which ReadBurst
        // needs in order to look at the header in its first two bytes.
        readSize_ = RoundUp(readSize_, kPacketSize);
        Log("CWDStreamSourceFile::SourceOpen(WDSTREAMSOURCE_FILE) FileReadSize=%zu (TS packets)\n", readSize_);
    } else {
        readSize_ = RoundUp(readSize_, kNonTSReadUnit);
        Log("CWDStreamSourceFile::SourceOpen(WDSTREAMSOURCE_FILE) FileReadSize=%zu (non-TS)\n", readSize_);
    }
    // A burst still held from an earlier file must not be sent as the start of this one.
    burstHeld_ = false;
    state_ = WDSourceState::kOpen;
    return 0;
}

int CWDStreamSourceFile::SourceConfigure()
{
    if (!IsSourceOpen())
        Log("CWDStreamSourceFile::SourceConfigure() Source not open\n");
    else
        Log("CWDStreamSourceFile::SourceConfigure()\n");
    return -1;
}

bool CWDStreamSourceFile::Start(bool)
{
    bool result = true;
    const std::int32_t state = State();
    if (state == WDSourceState::kClosed || state == WDSourceState::kOpen) {
        result = SourceOpen() >= 0;
        if (result) {
            // The lock is kept through the pause below. PlayOnce takes the same lock before it
            // reads, so the new thread sends nothing until the pause is over.
            std::lock_guard lock(lock_);
            Log("CWDStreamSourceFile::Start() source opened successfully (state=%d)\n", State());
            result = StartProcessThread();
            if (result)
                state_ = WDSourceState::kRunning;
            Sleep(kStartPauseMs);
        }
    } else if (state == WDSourceState::kPaused) {
        // The thread kept running during the pause, so changing the state is enough: its next pass
        // sends the held burst, if there is one, and reads on.
        state_ = WDSourceState::kRunning;
        Log("CWDStreamSourceFile::Start() state=PAUSED\n");
    } else {
        Log("CWDStreamSourceFile::Start() do nothing: state=%d\n", state);
    }
    Log("CWDStreamSourceFile::Start() done (state=%d): result=%d\n", State(), result ? 1 : 0);
    return result;
}

bool CWDStreamSourceFile::Pause()
{
    switch (State()) {
    case WDSourceState::kPaused:
        Log("CWDStreamSourceFile::Pause() already PAUSED\n");
        return true;
    case WDSourceState::kRunning:
        // Only the state changes here. A send that has already passed its check in SendBurst still
        // goes out; WaitForSendInProgress is there to wait for it.
        state_ = WDSourceState::kPaused;
        Log("CWDStreamSourceFile::Pause() pause while RUNNING\n");
        return true;
    default:
        return false;
    }
}

bool CWDStreamSourceFile::Stop()
{
    switch (State()) {
    case WDSourceState::kOpen:
    case WDSourceState::kPaused:
    case WDSourceState::kRunning:
    case WDSourceState::kEndOfStream:
    case WDSourceState::kError:
        // The thread has to end before the file is closed under it. A running source goes from
        // kRunning to kThreadEnded as the thread leaves its loop, and then to kClosed in
        // SourceClose.
        StopProcessThread();
        SourceClose();
        break;
    default:
        break;
    }
    return true;
}

int CWDStreamSourceFile::SourceClose()
{
    if (!IsSourceOpen()) {
        Log("CWDStreamSourceFile::SourceClose() Source not open\n");
        return -1;
    }
    // The thread itself does not wait.
    WaitForProcessThreadEnd();
    // Taken only after the wait: the mutex is recursive, so if it were already held here, the
    // waiting loop would not really release it and the thread could not get in. Holding it now
    // keeps the descriptor from being closed in the middle of a read.
    std::lock_guard lock(lock_);
    Log("CWDStreamSourceFile::SourceClose() Close file\n");
    ::close(file_);
    file_ = -1;
    state_ = WDSourceState::kClosed;
    buffer_->Flush();
    return 0;
}

int CWDStreamSourceFile::SourceProcess()
{
    Log("CWDStreamSourceFile::ProcessThread() enter (state=%d)\n", State());
    // The end of the file does not end the thread. PlayOnce then returns false and the loop idles
    // in 5 ms sleeps until a stop is requested.
    while (IsProcessThreadRunning())
        if (!PlayOnce())
            Sleep(5);
    Log("CWDStreamSourceFile::ProcessThread() done\n");
    // Set last, because WaitForProcessThreadEnd takes this state as the sign that the thread is
    // done with the file.
    state_ = WDSourceState::kThreadEnded;
    return 0;
}

bool CWDStreamSourceFile::PlayOnce()
{
    if (!InState(WDSourceState::kRunning | WDSourceState::kPaused))
        return false;
    {
        std::lock_guard lock(lock_);
        if (settings_.sourceKind != WDStreamSourceSettings::kFileKind || file_ < 0)
            return false;
    }
    if (InState(WDSourceState::kPaused)) {
        Sleep(10);
        return false;
    }
    // The buffer still holds the burst sent last, so it is that burst which decides on the pause
    // before the next read. A held burst skips both steps, as reading again would overwrite it.
    if (!burstHeld_) {
        // One picture per pause paces the file.
        if (burstBytes_ > 0 &&
            (AnalyseTransportStream(0, readBuffer_.data(), burstBytes_) & WDAnalysisFlags::kPicture))
            Sleep(kPicturePauseMs);
        heldEnd_ = ReadBurst();
    }
    // A pause that came since the check above holds the burst until the
    // source runs again: the file goes on whole.
    burstHeld_ = !SendBurst();
    if (burstHeld_)
        return false;
    // The read result is acted on only after the burst has gone out, so the last bytes before the
    // end of the file or a read error are still sent.
    const ReadEnd end = heldEnd_;
    if (end == ReadEnd::Error) {
        Log("CWDStreamSourceFile::SourceProcess() Read error, calling SourceClose (TotalSourceBytesRead=%u)\n",
            GetTotalSourceBytes());
        SourceClose();
    } else if (end == ReadEnd::EndOfStream) {
        Log("CWDStreamSourceFile::SourceProcess() EOS (TotalSourceBytesRead=%u)\n", GetTotalSourceBytes());
        state_ = WDSourceState::kEndOfStream;
    }
    return burstBytes_ > 0;
}

CWDStreamSourceFile::ReadEnd CWDStreamSourceFile::ReadBurst()
{
    std::lock_guard lock(lock_);
    burstBytes_ = 0;
    if (file_ < 0)
        return ReadEnd::More;
    for (;;) {
        // Checked before each read, so that a full chunk always fits behind the bytes already
        // collected.
        if (burstBytes_ + readSize_ > readBuffer_.size()) {
            Log("CWDStreamSourceFile::SourceProcess() burst of %zu bytes fills the read buffer: sent as it is\n",
                burstBytes_);
            return ReadEnd::More;
        }
        std::uint8_t* chunk = readBuffer_.data() + burstBytes_;
        const ssize_t n = ReadFully(file_, chunk, readSize_);
        if (n < 0)
            return ReadEnd::Error;
        // A chunk that opens a new unit is put back by seeking and read again as the first of the
        // next burst, where this test is skipped. With a read size of 188 and packets start,
        // continuation, continuation, start, the burst is 564 bytes and the file moves back by
        // 188.
        const bool full = static_cast<size_t>(n) == readSize_;
        // A payload start, or a chunk that is no packet, begins the next burst.
        if (burstBytes_ > 0 && full && (chunk[0] != 0x47 || (chunk[1] & 0x40))) {
            ::lseek(file_, -n, SEEK_CUR);
            return ReadEnd::More;
        }
        burstBytes_ += static_cast<size_t>(n);
        // The short last chunk, which may be empty, has already been added, so it goes out with
        // this burst.
        if (!full)
            return ReadEnd::EndOfStream;
        // Data that does not begin with the sync byte has no unit start to look for, so each chunk
        // becomes a burst of its own.
        if (chunk[0] != 0x47)
            return ReadEnd::More;
    }
}

bool CWDStreamSourceFile::SendBurst()
{
    // Nothing to send counts as sent; otherwise an empty read would be held and its end of file
    // never handled.
    if (burstBytes_ == 0)
        return true;
    {
        // The pause is tested with the gate held. Once the state is paused and the gate has been
        // passed by the waiting side, no later send can slip through.
        const auto gate = EnterSendGate();
        if (SendsHeld())
            return false;
        ITransport* transport = core_.Transport();
        // Only a pause holds a burst back. Without a transport, or when the send fails, it is
        // logged and playing goes on with the next burst.
        if (!transport || !transport->Send(readBuffer_.data(), burstBytes_))
            Log("CWDStreamSourceFile::SourceProcess(KODO_DEM) DIRECT_RTP: !!!! Transport::Send failed to send buffer "
                "of size %zu bytes !!!! \n",
                burstBytes_);
    }
    ++sourceFrames_;
    totalSourceBytes_ += static_cast<std::uint32_t>(burstBytes_);
    return true;
}
