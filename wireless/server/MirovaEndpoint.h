#pragma once
// The server's local endpoint, where COM would have its RPC channel:
// clients' proxies connect to MirovaWire::SocketPath() (same user and root
// only). An I/O thread reads their calls and writes replies and
// events; the calls run one at a time in the apartment (the message loop's
// thread) on the object the class factory gives. A client has at most one
// call running; the frames queued for it are bounded, and a client that
// does not read them is dropped, so no client slows the server or the others.
// A client that goes lets go of all it held: its object, its advised sinks
// and its windows' message slots.
#include "platform/InstanceClaim.h"
#include "wireless/server/COvrinMirovaMain.h"
#include "wireless/server/MirovaApartment.h"
#include "wireless/server/MirovaWire.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Platform {
class Event;
}
struct pollfd;

class MirovaEndpoint {
public:
    static constexpr std::size_t kMaxClients = 256;
    // While every client slot is taken, a client silent this long makes room
    // for a newcomer (the one that never called first, else the longest silent).
    static constexpr int kIdleDropMs = 5000;
    // Newcomers beyond the slots are kept only to answer their first call
    // with kServerTooBusy; beyond these they are closed at once.
    static constexpr std::size_t kRefusedRoom = 16;
    static constexpr std::size_t kMaxQueuedBytes = 1u << 20;
    // What the frames still queued at the end may take to go out.
    static constexpr int kFlushMs = 2000;

    using ObjectSource = std::function<std::shared_ptr<COvrinMirovaMain>()>;

    // On the apartment thread. object gives the class's object to each client.
    MirovaEndpoint(MirovaApartment& apartment, ObjectSource object);
    // Stops listening, sends what is queued (up to kFlushMs) and lets every
    // client go; on the apartment thread, after its message loop.
    ~MirovaEndpoint();
    MirovaEndpoint(const MirovaEndpoint&) = delete;
    MirovaEndpoint& operator=(const MirovaEndpoint&) = delete;

    // Listening; else why not, in Problem().
    bool Listening() const { return listener_ >= 0; }
    const std::string& Problem() const { return problem_; }

    struct Client;

private:
    void IoThread();
    // Closes the listener as the server stops; when the flush of what the
    // clients are owed ends.
    std::chrono::steady_clock::time_point StopListening();
    // Writes to, reads from or closes each polled client as its poll entry says.
    void ServePolled(const std::vector<std::shared_ptr<Client>>& polled, const pollfd* fds);
    // Takes the clients' next calls, closes the slow and the finished ones,
    // and forgets the closed.
    void TendClients();
    void Accept();
    void Read(const std::shared_ptr<Client>& client);
    void Write(Client& client);
    void TakeCalls(const std::shared_ptr<Client>& client);
    // Answers a call that never reached the object.
    void Refuse(Client& client, const MirovaWire::Header& header, HRESULT result);
    void Close(const std::shared_ptr<Client>& client, const char* why);
    // While the slots are full: drops an idle client to make room; false when none is idle.
    bool DropIdleClient();

    MirovaApartment& apartment_;
    ObjectSource object_;
    // One server serves a machine.
    Platform::InstanceClaim claim_;
    // Set by whoever queues a frame; wakes the I/O thread.
    std::shared_ptr<Platform::Event> wake_;
    std::string problem_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::list<std::shared_ptr<Client>> clients_;
    // Clients closed while the server ends, let go by the destructor.
    std::vector<std::shared_ptr<Client>> finished_;
    std::uint64_t nextClient_ = 1;
    std::thread thread_;
};
