// The connection threads: an idle gate holds one, a request that would find none waiting brings one
// more, and no more than the limit are made however many requests are held up.

#include "api/connectiongate.h"
#include "network.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace Tarn::API;

namespace {

using namespace std::chrono_literals;

const TGateLimits Limits{60s, 60s, 8192, 100};
const QByteArray Answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Threads take the name of the thread that makes them: the one that runs the gate is named so, and
// the count leaves out the clients' threads and any the runtime makes for itself (a sanitizer does).
const QByteArray GateName = "gate";

int GateThreadsNow()
{
    int count = 0;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == GateName) {
            ++count;
        }
    }
    return count;
}

// The count once it is the expected one, or after the wait's limit.
int GateThreadsSettleAt(int expected)
{
    for (int tries = 0; tries < 1000 && GateThreadsNow() != expected; ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    return GateThreadsNow();
}

// Listens on a free loopback port; -1 when it cannot.
int Listening(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Requests that are held in the serve call until Release, counted as they arrive.
class THeldRequests
{
public:
    bool Serve(TGatedConnection &connection)
    {
        std::vector<char> head(connection.Unread().size());
        connection.Take(head.data(), head.size());
        std::unique_lock<std::mutex> lock(fMutex);
        ++fArrived;
        fChanged.notify_all();
        fChanged.wait(lock, [this] { return fReleased; });
        lock.unlock();
        [[maybe_unused]] const ssize_t sent = ::send(connection.Socket(), Answer.data(), Answer.size(), 0);
        return false;
    }
    bool WaitForArrived(int count)
    {
        std::unique_lock<std::mutex> lock(fMutex);
        return fChanged.wait_for(lock, 60s, [&] { return fArrived >= count; });
    }
    int Arrived()
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        return fArrived;
    }
    void Release(bool released)
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        fReleased = released;
        fChanged.notify_all();
    }

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    int fArrived = 0;
    bool fReleased = false;
};

TEST(ConnectionGate, ThreadsAreMadeAsRequestsNeedThemUpToTheLimit)
{
    constexpr int Limit = 4;
    THeldRequests held;
    TConnectionGate gate(
        Limits, Limit, [&](TGatedConnection &connection) { return held.Serve(connection); }, [] {});
    quint16 port = 0;
    const int listening = Listening(port);
    ASSERT_GE(listening, 0);
    std::thread running([&] {
        pthread_setname_np(pthread_self(), GateName.constData());
        gate.Run(listening);
    });
    auto get = [port] {
        return std::async(std::launch::async,
                          [port] { return Tarn::Testing::RawGet("127.0.0.1", port, "/"); });
    };

    // One request, answered at once: the thread that served it made one other to wait meanwhile.
    held.Release(true);
    EXPECT_EQ(get().get(), Answer);
    EXPECT_EQ(GateThreadsSettleAt(2), 2) << "the running thread and one more, not all the limit allows";

    // Requests held up on every thread the limit allows are all being served at once; one more waits
    // for a thread to come free and brings no thread of its own.
    held.Release(false);
    std::vector<std::future<QByteArray>> replies;
    for (int i = 0; i < Limit; ++i) {
        replies.push_back(get());
    }
    ASSERT_TRUE(held.WaitForArrived(1 + Limit)) << held.Arrived() - 1 << " of " << Limit << " served at once";
    replies.push_back(get());
    held.Release(true);
    for (auto &reply : replies) {
        EXPECT_EQ(reply.get(), Answer);
    }
    EXPECT_EQ(held.Arrived(), 2 + Limit);
    EXPECT_EQ(GateThreadsSettleAt(Limit), Limit) << "the gate holds the limit's threads, no more";
    gate.Stop();
    running.join();
}

} // namespace
