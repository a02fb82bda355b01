// The stream a request is answered through: the pieces of a small reply leave together, and never later
// than the next read or the end of the reply, so a client that waits for an interim reply gets it.

#include "api/gatestream.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <vector>

using namespace Tarn::API;

namespace {

using namespace std::chrono_literals;

// What has reached fd so far, without waiting.
std::string Arrived(int fd)
{
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            return bytes;
        }
        bytes.append(chunk, std::size_t(n));
    }
}

TEST(GateStream, RepliesLeaveWholeOnFlushBeforeAReadOrOnceLarge)
{
    enum class Then { Flush, Read, Nothing };
    const std::string large(20000, 'x');
    const struct
    {
        const char *name;
        std::vector<std::string> writes;
        Then then;
        std::string before; // what the client has before `then`
        std::string after;  // and after it
    } cases[] = {
        {"a head and a body",
         {"HTTP/1.1 200 OK\r\n\r\n", "body"},
         Then::Flush,
         "",
         "HTTP/1.1 200 OK\r\n\r\nbody"},
        {"an interim reply before the body is read",
         {"HTTP/1.1 100 Continue\r\n\r\n"},
         Then::Read,
         "",
         "HTTP/1.1 100 Continue\r\n\r\n"},
        {"a reply larger than what is held back",
         {"head", large},
         Then::Nothing,
         "head" + large,
         "head" + large},
        {"nothing written", {}, Then::Flush, "", ""},
    };
    for (const auto &c : cases) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        const int client = ends[1];
        {
            TGatedConnection connection(ends[0]);
            TGateStream stream(connection, 5s, 5s);
            for (const std::string &piece : c.writes) {
                ASSERT_EQ(stream.write(piece.data(), piece.size()), ssize_t(piece.size())) << c.name;
            }
            EXPECT_EQ(Arrived(client), c.before) << c.name;
            std::string arrived = c.before;
            switch (c.then) {
            case Then::Flush:
                EXPECT_TRUE(stream.Flush()) << c.name;
                break;
            case Then::Read: {
                ASSERT_EQ(::send(client, "b", 1, 0), 1);
                char byte = 0;
                EXPECT_EQ(stream.read(&byte, 1), 1) << c.name;
                EXPECT_EQ(byte, 'b') << c.name;
                break;
            }
            case Then::Nothing:
                break;
            }
            EXPECT_EQ(arrived + Arrived(client), c.after) << c.name;
        }
        ::close(client);
    }
}

TEST(GateStream, AFlushToAClosedClientFails)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);
    TGatedConnection connection(ends[0]);
    TGateStream stream(connection, 5s, 5s);
    ASSERT_EQ(stream.write("reply", 5), 5);
    EXPECT_FALSE(stream.Flush());
}

} // namespace
