// The debug server over a real loopback connection, driven in-process: request framing (bare words,
// JSON objects, CRLF, segments), ids, errors, the output ring's drop accounting, client departure, the
// refusals of browser requests and endless lines, the pre-boot whitelist, and the read-only commands.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "debug_client.h"
#include "debug_json.h"
#include "debug_server.h"
#include "frame_loop.h"
#include "game.h"
#include "game_seam.h"
#include "gb.h"
#include "harness.h"
#include "host_test_env.h"
#include "json_lite.h"
#include "ppu.h"
#include "run_state.h"
#include "save_files.h"

namespace {

using clock_type = std::chrono::steady_clock;
// The upper bound for waiting loops. They leave as soon as their condition holds, so the full time
// is spent only when something expected fails to happen.
constexpr auto kWait = std::chrono::seconds(3);
// How long a test waits to see that nothing more arrives.
constexpr auto kQuiet = std::chrono::milliseconds(200);

using debug_test::connect_to;
using debug_test::free_port;

// The ASSERT returns from this helper only; the calling test goes on. MSG_NOSIGNAL makes a send to
// a closed peer fail with an error instead of raising SIGPIPE, which would end the test program.
// The text must be taken by a single send.
void send_text(int fd, const std::string &text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Outside the pre-boot tests the test thread is client and server at once: a request is answered
// only while dbg_poll runs, so the sockets are read without blocking and the waiting loops poll. A
// machine is optional; a test that needs one stores it in ctx_ and passes it to dbg_set_context.
class DebugServer : public ::testing::Test {
  protected:
    void SetUp() override {
        dbg_shutdown(); // another test of this program may have left the game's server open
        // Pause, step and input override live in this global, so a value left by another test
        // would change the replies here.
        dbg_control = {};
        // The port is kept because tests connect further clients to it and start the server on it
        // again.
        port_ = free_port();
        dbg_start(port_);
        ASSERT_TRUE(dbg_listening());
    }
    void TearDown() override {
        for (int fd : clients_)
            close(fd);
        // The server goes down and the context is unset before the machine is destroyed, so the
        // server is not left holding a pointer to freed memory.
        dbg_shutdown();
        dbg_set_context(nullptr);
        dbg_control = {};
        // The fixture destroys the machine, so a test must not do so itself.
        if (ctx_)
            gb_destroy(ctx_);
    }

    // Connects a client and lets the server accept it.
    int connect_client() {
        const int fd = connect_to(port_);
        EXPECT_GE(fd, 0);
        clients_.push_back(fd);
        // A TCP connect can succeed while the connection still waits in the listen queue, so the
        // server has to be polled until it reports a client. With a client already connected this
        // loop would end at once; tests of a second client therefore call connect_to directly.
        const auto end = clock_type::now() + kWait;
        while (!dbg_client_connected() && clock_type::now() < end)
            dbg_poll();
        EXPECT_TRUE(dbg_client_connected());
        return fd;
    }

    // Starts the pre-boot server on a free port named in the environment and connects a client, which
    // the server's own thread serves; -1 when either failed.
    int connect_preboot_client(int &port) {
        // SetUp has already opened the ordinary server; it has to go first so that the pre-boot
        // start is what opens the listener.
        dbg_shutdown();
        port = free_port();
        // The variable is set only around the start call, so later tests in the same process do
        // not see it.
        setenv("GBZEPHRA_DEBUG_PORT", std::to_string(port).c_str(), 1);
        dbg_start_preboot();
        unsetenv("GBZEPHRA_DEBUG_PORT");
        EXPECT_TRUE(dbg_preboot_active());
        if (!dbg_preboot_active())
            return -1;
        const int fd = connect_to(port);
        // A failed connect returns a negative descriptor, which must not reach the close loop in
        // TearDown.
        if (fd >= 0)
            clients_.push_back(fd);
        return fd;
    }

    // Polls the server (unless its own thread does) and reads until `count` lines arrived, the peer
    // closed, or the wait ran out.
    std::vector<std::string> read_lines(int fd, size_t count, bool poll = true,
                                        clock_type::duration wait = kWait) {
        // This can return more than count lines, because every complete line of a received block
        // is taken out. A test that compares the size with count therefore also notices surplus
        // lines in the same block. On a timeout it returns what it has.
        std::vector<std::string> lines;
        const auto end = clock_type::now() + wait;
        while (lines.size() < count && clock_type::now() < end) {
            // With the server on this same thread, nothing would be accepted, answered or sent
            // without this call. The pre-boot tests pass false, since there another thread serves
            // the socket.
            if (poll)
                dbg_poll();
            char buf[65536];
            const ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            // A result of 0 means that the peer closed the connection in an orderly way. The flag
            // stays set until a test clears it.
            if (got == 0) {
                peer_closed_ = true;
                break;
            }
            // Any negative result is taken as no data yet. The short sleep keeps the loop from
            // spinning, and a lasting error ends with the deadline.
            if (got < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            pending_.append(buf, static_cast<size_t>(got));
            size_t nl;
            // Takes out the complete lines without their newline and leaves the rest for the next
            // block or call. From "a\nb\nc", the lines a and b are returned and c stays in
            // pending_.
            while ((nl = pending_.find('\n')) != std::string::npos) {
                lines.push_back(pending_.substr(0, nl));
                pending_.erase(0, nl + 1);
            }
        }
        return lines;
    }

    // Suited to requests with a single reply line: any further lines that arrive in the same block
    // are dropped with the local vector. When no line comes within kWait, the placeholder text
    // makes the comparison in the test fail with a readable message.
    std::string ask(int fd, const std::string &request) {
        send_text(fd, request);
        const std::vector<std::string> lines = read_lines(fd, 1);
        return lines.empty() ? std::string("(no reply)") : lines[0];
    }

    int port_ = 0;
    // The descriptors that TearDown closes. A test that closes one itself and wants no second
    // close has to take it out.
    std::vector<int> clients_;
    // Received bytes not yet handed out as lines; they survive from one read_lines call to the
    // next.
    std::string pending_;
    bool peer_closed_ = false;
    gb_context_t *ctx_ = nullptr;
};

TEST_F(DebugServer, FramesRequestsAndReadsIds) {
    const int fd = connect_client();
    struct Case {
        const char *request;
        const char *reply;
    };
    // A bare word carries no id and gets 0. An id counts when it is an integer in the signed
    // 32-bit range, also as a string; 2147483648, "5x" and 1.5 fall back to 0 while the command
    // still runs. Invalid JSON is answered with id 0 even though an id can be seen in it. Blanks
    // may precede an object but not a bare word. Blank lines get no reply, otherwise ask would
    // return that reply instead of the one for ping.
    const Case cases[] = {
        {"ping\n", "{\"id\":0,\"ok\":true,\"frame\":0}"},
        {"ping \t\r\n", "{\"id\":0,\"ok\":true,\"frame\":0}"},
        {" ping\n", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}"},
        {"PING\n", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}"},
        {"{\"cmd\":\"ping\",\"id\":7}\r\n", "{\"id\":7,\"ok\":true,\"frame\":0}"},
        {"  {\"id\":\"-12\", \"cmd\":\"ping\"}\n", "{\"id\":-12,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":2147483647}\n", "{\"id\":2147483647,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":2147483648}\n", "{\"id\":0,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":-2147483649}\n", "{\"id\":0,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":\"5x\"}\n", "{\"id\":0,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":1.5}\n", "{\"id\":0,\"ok\":true,\"frame\":0}"},
        {"{\"cmd\":\"ping\",\"id\":9\n", "{\"id\":0,\"ok\":false,\"error\":\"invalid JSON\"}"},
        {"{\"cmd\":\"ping\",\"id\":9,\"id\":9}\n", "{\"id\":0,\"ok\":false,\"error\":\"invalid JSON\"}"},
        {"{\"cmd\":\"nosuch\",\"id\":3}\n", "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}"},
        {"{\"id\":4}\n", "{\"id\":4,\"ok\":false,\"error\":\"unknown command\"}"},
        {"\n\r\nping\n", "{\"id\":0,\"ok\":true,\"frame\":0}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ask(fd, c.request), c.reply) << c.request;
}

TEST_F(DebugServer, AnswersEveryLineOfASegmentInOrderAndWaitsForSplitLines) {
    const int fd = connect_client();
    // Two whole requests and the start of a third, cut inside a string.
    send_text(fd, "{\"cmd\":\"ping\",\"id\":1}\n{\"cmd\":\"ping\",\"id\":2}\n{\"cmd\":\"pi");
    // Asks for three lines but waits only briefly: the third must not be answered, nor refused as
    // invalid, before its newline has arrived.
    std::vector<std::string> lines = read_lines(fd, 3, true, kQuiet);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"id\":1,\"ok\":true,\"frame\":0}");
    EXPECT_EQ(lines[1], "{\"id\":2,\"ok\":true,\"frame\":0}");
    // The rest completes the buffered start, so the two pieces are read as one request with id 3.
    send_text(fd, "ng\",\"id\":3}\n");
    lines = read_lines(fd, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{\"id\":3,\"ok\":true,\"frame\":0}");
}

TEST_F(DebugServer, FullRingDropsLinesAndReportsTheCountAfterTheNextLineThatFits) {
    const int fd = connect_client();
    const std::string big(16383, 'x'); // 16 KiB per line with its newline
    // Each line takes 16,384 bytes with its newline, and the usable space is one byte less than
    // the ring size. The division rounds down to the number of whole lines that fit.
    const size_t fits = (kDebugRingSize - 1) / (big.size() + 1);
    // No poll runs between these calls, so the ring cannot drain and exactly the last three lines
    // find no room.
    for (size_t i = 0; i < fits + 3; ++i)
        dbg_enqueue_line(big.c_str());
    EXPECT_EQ(dbg_dropped_count(), 3u);
    // Reading the client frees the ring; the next line is followed by the drop event.
    std::vector<std::string> lines = read_lines(fd, fits);
    ASSERT_EQ(lines.size(), fits);
    // The lines that were accepted arrive whole; dropping later ones must not damage the last one
    // stored.
    EXPECT_EQ(lines.back(), big);
    // The report needs room in the ring as well, so it follows the first line stored after space
    // became free.
    dbg_enqueue_line("after");
    lines = read_lines(fd, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "after");
    EXPECT_EQ(lines[1], "{\"event\":\"dropped\",\"messages\":3}");
    // Reported once: the next line comes alone.
    dbg_enqueue_line("again");
    lines = read_lines(fd, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "again");
}

TEST_F(DebugServer, LinesWithoutAClientAreDiscardedUncounted) {
    // There is no client yet, so the line is thrown away. It must neither count as dropped nor
    // wait for the next client.
    dbg_enqueue_line("nobody listens");
    EXPECT_EQ(dbg_dropped_count(), 0u);
    const int fd = connect_client();
    // The first line the new client receives is the reply to its own ping, which shows that the
    // earlier text was not kept.
    EXPECT_EQ(ask(fd, "ping\n"), "{\"id\":0,\"ok\":true,\"frame\":0}");
}

// A quit command shuts the server down and the host's shutdown calls it again: one closing line.
TEST_F(DebugServer, ShutdownTwiceClosesOnceAndSaysSoOnce) {
    connect_client();
    // Capturing starts after the connection is made, so messages from the start and the accept are
    // not part of the text.
    testing::internal::CaptureStderr();
    dbg_shutdown();
    dbg_shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(dbg_listening());
    const std::string line = "[debug] Server shut down\n";
    const size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    // The search resumes one character after the first match, so it finds only a second
    // occurrence.
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
}

TEST_F(DebugServer, DepartingClientReleasesPauseAndInputOverride) {
    const int fd = connect_client();
    // Sets the state directly, as if the client had paused the game and held buttons, so that the
    // release can be seen.
    dbg_control = {true, true, 0x0F, 12, 3, 40};
    // shutdown ends the connection but keeps the descriptor open, so TearDown can still close it
    // once.
    shutdown(fd, SHUT_RDWR);
    // The server learns of the departure only while it is polled, hence the loop.
    const auto end = clock_type::now() + kWait;
    while (dbg_client_connected() && clock_type::now() < end)
        dbg_poll();
    EXPECT_FALSE(dbg_client_connected());
    EXPECT_FALSE(dbg_control.paused);
    EXPECT_FALSE(dbg_control.input_override);
    EXPECT_EQ(dbg_control.press_frames, 0u);
}

TEST_F(DebugServer, SecondClientWaitsUntilTheFirstLeaves) {
    const int first = connect_client();
    // The system completes this connection in the listen queue, although the server has not
    // accepted it while it serves the first client.
    const int second = connect_to(port_);
    ASSERT_GE(second, 0);
    clients_.push_back(second);
    // The request is sent before the server accepts this client; it waits in the socket and must
    // not be lost.
    send_text(second, "{\"cmd\":\"ping\",\"id\":2}\n");
    EXPECT_EQ(ask(first, "{\"cmd\":\"ping\",\"id\":1}\n"), "{\"id\":1,\"ok\":true,\"frame\":0}");
    // The polls in this call serve the first client only, so nothing may reach the second one
    // during the quiet time.
    EXPECT_TRUE(read_lines(second, 1, true, kQuiet).empty());
    // Once the first client is gone, polling accepts the second and answers the request that has
    // been waiting.
    close(first);
    EXPECT_EQ(read_lines(second, 1), std::vector<std::string>{"{\"id\":2,\"ok\":true,\"frame\":0}"});
}

TEST_F(DebugServer, SendToAVanishedClientDropsItWithoutEndingTheProcess) {
    const int fd = connect_client();
    close(fd);
    // The descriptor is already closed; removing it keeps TearDown from closing the same number
    // again.
    clients_.clear();
    const std::string big(16000, 'y');
    const auto end = clock_type::now() + kWait;
    // A send to a closed peer can succeed at first, until the peer's reset comes back, so sending
    // is repeated until the server notices. Only dbg_flush is called, not dbg_poll, so the sending
    // path itself has to find the loss. If SIGPIPE were raised, it would end the test program
    // here.
    while (dbg_client_connected() && clock_type::now() < end) {
        dbg_enqueue_line(big.c_str());
        dbg_flush();
    }
    EXPECT_FALSE(dbg_client_connected());
}

TEST_F(DebugServer, RefusesBrowserRequestsAndEndlessLines) {
    const int browser = connect_client();
    // The last line would be a valid ping on its own. It must not be answered, because the
    // connection is refused on account of the HTTP request before it.
    send_text(browser, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n{\"cmd\":\"ping\"}\n");
    EXPECT_TRUE(read_lines(browser, 1).empty());
    EXPECT_TRUE(peer_closed_);
    EXPECT_FALSE(dbg_client_connected());

    // read_lines only ever sets this flag, so it is cleared before the second connection is
    // watched for its own close.
    peer_closed_ = false;
    const int endless = connect_client();
    // There is no newline anywhere and more bytes than the input buffer size, so no complete line
    // can ever be found.
    send_text(endless, std::string(kDebugInputSize + 100, 'a'));
    // Asks for two lines although one is expected: that keeps the call reading until the peer
    // closes, which the check of peer_closed_ below relies on.
    const std::vector<std::string> lines = read_lines(endless, 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{\"id\":0,\"ok\":false,\"error\":\"request line too long\"}");
    EXPECT_TRUE(peer_closed_);
}

TEST_F(DebugServer, OversizedReplyBecomesAnErrorForItsRequest) {
    const int fd = connect_client();
    // The ping makes 9 the id of the latest request, the same id the oversized reply carries. The
    // error that replaces that reply has to name it.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"ping\",\"id\":9}\n"), "{\"id\":9,\"ok\":true,\"frame\":0}");
    // The data alone is as long as the reply limit, so together with the text around it the reply
    // cannot fit.
    const std::string huge(kDebugReplySize, 'z');
    dbg_reply("{\"id\":9,\"ok\":true,\"data\":\"%s\"}", huge.c_str());
    EXPECT_EQ(read_lines(fd, 1),
              std::vector<std::string>{"{\"id\":9,\"ok\":false,\"error\":\"reply too long\"}"});
}

TEST_F(DebugServer, CommandsWithoutAMachineAnswerNoContext) {
    const int fd = connect_client();
    EXPECT_EQ(ask(fd, "{\"cmd\":\"registers\",\"id\":1}\n"),
              "{\"id\":1,\"ok\":false,\"error\":\"no context\"}");
    EXPECT_EQ(ask(fd, "state_hash\n"), "{\"id\":0,\"ok\":false,\"error\":\"no context\"}");
    // Unlike the commands above, capabilities and run_status answer without a machine; the phase
    // tells the client that no game is attached.
    const std::string caps = ask(fd, "capabilities\n");
    char phase[16];
    ASSERT_TRUE(json_get_value(caps.c_str(), "phase", phase, sizeof phase)) << caps;
    EXPECT_STREQ(phase, "launcher");
    // rfind with position 0 can match only at the very start, so this is a prefix test. It pins
    // the leading fields and leaves the later ones free. The same form is used throughout these
    // tests.
    EXPECT_EQ(ask(fd, "run_status\n")
                  .rfind("{\"id\":0,\"ok\":true,\"running\":false,\"paused\":false,\"frame\":0,"
                         "\"guest_frame\":0,\"boot_active\":false,",
                         0),
              0u);
}

TEST_F(DebugServer, ReadOnlyCommandsReportTheMachine) {
    ctx_ = host_test::boot_standin();
    ctx_->a = 0x12;
    ctx_->pc = 0x150;
    // The flags are set apart from the F byte, which is put at 0 on purpose. Z is bit 7 and C is
    // bit 4, so F must come out as 0x80 + 0x10 = 0x90, or 144 in the decimal reply; 0x12 in A
    // appears as 18.
    ctx_->f_z = 1;
    ctx_->f_n = 0;
    ctx_->f_h = 0;
    ctx_->f_c = 1;
    ctx_->f = 0;
    dbg_set_context(ctx_);
    const int fd = connect_client();

    const std::string regs = ask(fd, "{\"cmd\":\"registers\",\"id\":2}\n");
    EXPECT_EQ(regs.rfind("{\"id\":2,\"ok\":true,\"cpu\":\"sm83\",\"a\":18,\"f\":144,", 0), 0u) << regs;
    EXPECT_EQ(ctx_->f, 0x90); // the F byte is rebuilt from the flag bytes
    const std::string named = ask(fd, "get_registers\n");
    char text[32];
    // This command names its fields in capitals and gives 16-bit registers as hexadecimal text,
    // whereas the registers command uses lower case and decimal numbers.
    ASSERT_TRUE(json_get_value(named.c_str(), "PC", text, sizeof text)) << named;
    EXPECT_STREQ(text, "0x0150");
    ASSERT_TRUE(json_get_value(named.c_str(), "Z", text, sizeof text));
    EXPECT_STREQ(text, "1");

    const std::string hash = ask(fd, "state_hash\n");
    ASSERT_TRUE(json_validate(hash.c_str())) << hash;
    gb_state_subhashes_t parts;
    // Room for 16 hexadecimal digits of a 64-bit hash and the terminator.
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx",
                  static_cast<unsigned long long>(gb_state_subhashes(ctx_, &parts)));
    // The reply is compared with a hash computed here from the same machine, so the expected value
    // follows the state instead of being written into the test.
    ASSERT_TRUE(json_get_value(hash.c_str(), "hash", text, sizeof text));
    EXPECT_STREQ(text, expected);
    std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(parts.part[7]));
    // Searched as plain text, since json_get_value reaches top-level keys only.
    EXPECT_NE(hash.find(std::string("\"wram\":\"") + expected + "\""), std::string::npos) << hash;

    const std::string caps = ask(fd, "capabilities\n");
    // The phase has changed from launcher to game because a context is now set.
    ASSERT_TRUE(json_get_value(caps.c_str(), "phase", text, sizeof text));
    EXPECT_STREQ(text, "game");

    const std::string mapper = ask(fd, "mapper_state\n");
    ASSERT_TRUE(json_get_value(mapper.c_str(), "mbc_type", text, sizeof text)) << mapper;
    EXPECT_EQ(std::atoi(text), ctx_->mbc_type);
}

// Two lower-case digits per byte without separators: the bytes 7E 00 give "7e00". This is the form
// of the hex fields in the replies, so expected values can be built from the machine's own memory.
std::string hex_of(const uint8_t *bytes, size_t n) {
    std::string out;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

TEST_F(DebugServer, MemoryCommandsReadTheRightBytes) {
    ctx_ = host_test::boot_standin();
    // Each WRAM bank takes 0x1000 bytes of the array, so index 0x0000 is seen at C000, 0x1000 is
    // bank 1 and 0x3000 is bank 3, both seen at D000. The different marker bytes show which bank a
    // command really read.
    ctx_->wram_bank = 0;
    ctx_->wram[0x0000] = 0xC0;
    ctx_->wram[0x1000] = 0xB1;
    ctx_->wram[0x3000] = 0xB3;
    ctx_->hram[0x7E] = 0x7E; // FFFE
    const uint8_t sprite[4] = {0x10, 0x20, 0x30, 0x40};
    // A sprite entry takes four bytes, so offset 12 is entry 3. The reply gives 0x10, 0x20 and
    // 0x30 as y 16, x 32 and tile 48.
    std::memcpy(ctx_->oam + 12, sprite, 4);
    // This is address 8010. The read of two bytes from 800F below has to end with it, which shows
    // that the range starts at the right offset.
    ctx_->vram[0x0010] = 0x5A;
    ctx_->io[IO_LCDC] = 0x91;
    ctx_->io[IO_STAT] = 0x85;
    dbg_set_context(ctx_);
    const int fd = connect_client();
    const std::string rom_head = hex_of(ctx_->rom, 4);
    // Bank 1 begins at 0x4000 in the image. The request for bank 262145 uses the same address: its
    // offset is 262145 * 0x4000 = 0x100004000, which cut to 32 bits would be 0x4000 again, and so
    // would return these bytes instead of zeros.
    const std::string bank1 = hex_of(ctx_->rom + 0x4000, 2);

    struct Case {
        std::string request;
        std::string reply;
    };
    // read_mem refuses a range that passes FFFF, a length of 0 and one above 4096, and it reads
    // addr as decimal unless it starts with 0x. read_ram and peek read addr as hexadecimal with or
    // without the prefix, and read_ram turns a length of 0 into 1. A negative bank for peek counts
    // as none named, so the mapped bank is read.
    const Case cases[] = {
        {R"({"cmd":"read_mem","addr":"0xFFFE","len":2})",
         R"({"id":0,"ok":true,"addr":65534,"len":2,"hex":"7e00"})"},
        {R"({"cmd":"read_mem","addr":"65535"})", R"({"id":0,"ok":true,"addr":65535,"len":1,"hex":"00"})"},
        {R"({"cmd":"read_mem","addr":"0xFFFF","len":2})",
         R"({"id":0,"ok":false,"error":"invalid address range"})"},
        {R"({"cmd":"read_mem","addr":"0x1G"})", R"({"id":0,"ok":false,"error":"invalid address range"})"},
        {R"({"cmd":"read_mem","addr":"0x10000"})", R"({"id":0,"ok":false,"error":"invalid address range"})"},
        {R"({"cmd":"read_mem","addr":"0","len":0})",
         R"({"id":0,"ok":false,"error":"invalid address range"})"},
        {R"({"cmd":"read_mem","addr":"0","len":4097})",
         R"({"id":0,"ok":false,"error":"invalid address range"})"},
        {R"({"cmd":"read_mem","addr":"0","len":"99999999999999999999"})",
         R"({"id":0,"ok":false,"error":"invalid address range"})"},
        {R"({"cmd":"read_mem","addr":"0","len":"many"})",
         R"({"id":0,"ok":false,"error":"invalid address range"})"},
        {R"({"cmd":"read_mem","id":3})", R"({"id":3,"ok":false,"error":"missing context/addr"})"},
        // The echo region is not mirrored here, while the bus mirrors it.
        {R"({"cmd":"read_mem","addr":"0xE000"})", R"({"id":0,"ok":true,"addr":57344,"len":1,"hex":"00"})"},
        {R"({"cmd":"read_ram","addr":"E000"})", R"({"id":0,"ok":true,"addr":"0xE000","len":1,"hex":"c0"})"},
        // A WRAM bank register of 0 selects bank 1; peek can name another bank.
        {R"({"cmd":"read_mem","addr":"0xD000"})", R"({"id":0,"ok":true,"addr":53248,"len":1,"hex":"b1"})"},
        {R"({"cmd":"peek","addr":"D000","len":1,"wram_bank":"3"})",
         R"({"id":0,"ok":true,"addr":"0xD000","offset":0,"len":1,"total":1,"hex":"b3"})"},
        {R"({"cmd":"peek","addr":"D000","len":1,"wram_bank":-3})",
         R"({"id":0,"ok":true,"addr":"0xD000","offset":0,"len":1,"total":1,"hex":"b1"})"},
        {R"({"cmd":"peek","addr":"4000","len":2,"rom_bank":1})",
         R"({"id":0,"ok":true,"addr":"0x4000","offset":0,"len":2,"total":2,"hex":")" + bank1 + "\"}"},
        // A bank whose offset passes 4 GiB must not wrap back to the start of the image.
        {R"({"cmd":"peek","addr":"4000","len":2,"rom_bank":262145})",
         R"({"id":0,"ok":true,"addr":"0x4000","offset":0,"len":2,"total":2,"hex":"0000"})"},
        {R"({"cmd":"peek"})", R"({"id":0,"ok":false,"error":"missing addr"})"},
        {R"({"cmd":"read_ram","addr":"0x0000","len":0})",
         R"({"id":0,"ok":true,"addr":"0x0000","len":1,"hex":")" + rom_head.substr(0, 2) + "\"}"},
        {R"({"cmd":"read_ram"})", R"({"id":0,"ok":false,"error":"missing addr"})"},
        {R"({"cmd":"read_oam","index":3})",
         R"({"id":0,"ok":true,"index":3,"y":16,"x":32,"tile":48,"flags":"0x40"})"},
        {R"({"cmd":"read_vram","addr":"800F","len":2})",
         R"({"id":0,"ok":true,"addr":"0x800F","len":2,"hex":")" + hex_of(ctx_->vram + 0xF, 1) + "5a\"}"},
        {R"({"cmd":"read_io","addr":"FF40","len":2})",
         R"({"id":0,"ok":true,"addr":"0xFF40","len":2,"hex":"9185"})"},
        {R"({"cmd":"read_io","addr":"FF7F","len":2})",
         R"({"id":0,"ok":true,"addr":"0xFF7F","len":2,"hex":")" + hex_of(ctx_->io + 0x7F, 1) + "00\"}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ask(fd, c.request + "\n"), c.reply) << c.request;

    // Sizes: read_ram is clamped to 256 bytes, read_oam without a valid index dumps all 160.
    char text[1024];
    // A request for 1000 bytes yields 256, which is 512 hexadecimal digits.
    const std::string big = ask(fd, R"({"cmd":"read_ram","addr":"0","len":1000})"
                                    "\n");
    ASSERT_TRUE(json_get_value(big.c_str(), "hex", text, sizeof text)) << big;
    EXPECT_EQ(std::strlen(text), 512u);
    // The 40 sprites are numbered 0 to 39, so 40 is the first index out of range. The whole table
    // is 40 * 4 = 160 bytes.
    const std::string oam = ask(fd, R"({"cmd":"read_oam","index":40})"
                                    "\n");
    ASSERT_TRUE(json_get_value(oam.c_str(), "hex", text, sizeof text)) << oam;
    EXPECT_EQ(std::string(text), hex_of(ctx_->oam, 160));
}

TEST_F(DebugServer, DumpsStreamInChunksThatWrapAtTheTopOfMemory) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const int fd = connect_client();
    // 300 bytes are sent as 256 + 44. Both lines carry the request's id, and the second starts at
    // 0x0100 + 256 = 0x0200.
    send_text(fd, "{\"cmd\":\"dump_ram\",\"addr\":\"0x100\",\"len\":300,\"id\":6}\n");
    std::vector<std::string> lines = read_lines(fd, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(R"({"id":6,"ok":true,"addr":"0x0100","offset":0,"len":256,"hex":")" +
                                 hex_of(ctx_->rom + 0x100, 256),
                             0),
              0u);
    EXPECT_EQ(lines[1], R"({"id":6,"ok":true,"addr":"0x0200","offset":256,"len":44,"hex":")" +
                            hex_of(ctx_->rom + 0x200, 44) + "\"}");
    // A dump that runs past FFFF goes on at 0000; each line names its own wrapped start.
    send_text(fd, "{\"cmd\":\"dump_ram\",\"addr\":\"FFF0\",\"len\":272}\n");
    lines = read_lines(fd, 2);
    ASSERT_EQ(lines.size(), 2u);
    const std::string wrapped = hex_of(ctx_->rom, 240);
    // Only the end of the first line is compared, the part read from ROM after the wrap.
    EXPECT_NE(lines[0].find(wrapped + "\"}"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], R"({"id":0,"ok":true,"addr":"0x00F0","offset":256,"len":16,"hex":")" +
                            hex_of(ctx_->rom + 0xF0, 16) + "\"}");
}

TEST_F(DebugServer, HardwareAndFallbackReportsOfAFreshMonochromeMachine) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const int fd = connect_client();
    char text[256];
    const std::string hw = ask(fd, "hw_state\n");
    ASSERT_TRUE(json_validate(hw.c_str())) << hw;
    ASSERT_TRUE(json_get_value(hw.c_str(), "model", text, sizeof text));
    EXPECT_STREQ(text, "dmg");
    // On this model the field is present but empty, so a client finds the same key without having
    // to test for the model first.
    ASSERT_TRUE(json_get_value(hw.c_str(), "bg_palette", text, sizeof text));
    EXPECT_STREQ(text, "");

    // The counters are cleared by hand, so that the full reply can be compared whatever the boot
    // has counted.
    ctx_->total_misses = ctx_->interp_entries = ctx_->interp_instructions = ctx_->interp_cycles = 0;
    ctx_->frame_misses = 0;
    ctx_->frame_first_miss_bank = ctx_->frame_last_miss_bank = 0;
    ctx_->frame_first_miss_addr = ctx_->frame_last_miss_addr = 0;
    ctx_->coverage_gap_opcode = 0;
    for (gb_hotsite_t &site : ctx_->hotsites)
        site = {};
    EXPECT_EQ(
        ask(fd, "misses\n"),
        R"({"id":0,"ok":true,"total_fallbacks":0,"total_entries":0,"total_instructions":0,"total_cycles":0,)"
        R"("frame_fallbacks":0,"frame_first":"000:0000","frame_last":"000:0000","unimplemented_opcode":0,)"
        R"("sites":[]})");
    // The entry is put in the third slot with empty ones before it. The report must list it alone,
    // so unused slots are skipped. The values after the leading 1 appear in order as bank,
    // address, entries, instructions, cycles and last frame.
    ctx_->hotsites[2] = {1, 3, 0x4567, 5, 6, 7, 8};
    const std::string one = ask(fd, "interp_fallbacks\n");
    EXPECT_NE(one.find(R"("sites":[{"bank":3,"addr":"0x4567","entries":5,"instructions":6,"cycles":7,)"
                       R"("last_frame":8}])"),
              std::string::npos)
        << one;
    const std::string ppu = ask(fd, "ppu_state\n");
    // Built from the live register rather than a fixed value, so the test does not depend on what
    // the boot leaves in LCDC.
    std::snprintf(text, sizeof text, "\"LCDC\":\"0x%02X\"", ctx_->io[IO_LCDC]);
    EXPECT_NE(ppu.find(text), std::string::npos) << ppu;
}

TEST_F(DebugServer, HelpListsTheServedCommandsAsValidJson) {
    const int fd = connect_client();
    const std::string help = ask(fd, "{\"cmd\":\"help\",\"id\":3}\n");
    EXPECT_TRUE(json_validate(help.c_str())) << help;
    EXPECT_EQ(help.rfind("{\"id\":3,\"ok\":true,\"commands\":[{\"name\":\"ping\",\"summary\":"
                         "\"connectivity check; returns the current frame\"}",
                         0),
              0u);
    EXPECT_NE(help.find("{\"name\":\"state_hash\","), std::string::npos);
    EXPECT_NE(
        help.find(
            "{\"name\":\"watch\",\"summary\":\"watch a byte; changes arrive as watchpoint events (max 8)\"}"),
        std::string::npos);
    // Every row of the table is listed, in table order, the last being quit.
    EXPECT_NE(
        help.find("{\"name\":\"key\",\"summary\":\"sdl_event shorthand: {scancode|key, down, repeat}\"}"),
        std::string::npos);
    size_t rows = 0;
    // The increment after each match moves past its first character; without it the search would
    // find the same row for ever.
    for (size_t at = 0; (at = help.find("{\"name\":", at)) != std::string::npos; ++at)
        ++rows;
    // The number is the size of the command table. Adding or removing a command means changing it
    // here and in the test that sends every command.
    EXPECT_EQ(rows, 51u);
    EXPECT_NE(help.find("{\"name\":\"quit\",\"summary\":\"reply, flush, and exit the runner\"}],\"docs\""),
              std::string::npos);
}

TEST_F(DebugServer, PrebootAnswersOnlyItsWhitelistThenHandsOver) {
    int port = 0;
    // The helper hands the chosen port back, so that it can be compared with the port in use after
    // the hand-over.
    const int fd = connect_preboot_client(port);
    ASSERT_GE(fd, 0);
    // The pre-boot thread serves the client; this thread only reads.
    send_text(fd, "{\"cmd\":\"registers\",\"id\":4}\nping\n");
    // Polling is switched off here. A poll from this thread would work on the same client as the
    // pre-boot thread.
    std::vector<std::string> lines = read_lines(fd, 2, false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "{\"id\":4,\"ok\":false,\"error\":\"not available until the game boots (pre-boot launcher)\"}");
    EXPECT_EQ(lines[1], "{\"id\":0,\"ok\":true,\"frame\":0}");
    // The pre-boot phase has to end before dbg_start takes over. From then on this thread serves
    // the client, which is why the later call to ask can poll.
    dbg_end_preboot();
    EXPECT_FALSE(dbg_preboot_active());

    // The game adopts the listener and the connected client.
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    // A port of 0 is passed, yet the port stays the earlier one: the listener that is already open
    // is taken over instead of a new one being bound.
    dbg_start(0);
    EXPECT_EQ(dbg_port(), port);
    EXPECT_TRUE(dbg_client_connected());
    // The command refused above is now answered on the same connection, without the client having
    // to reconnect.
    const std::string regs = ask(fd, "{\"cmd\":\"registers\",\"id\":5}\n");
    EXPECT_EQ(regs.rfind("{\"id\":5,\"ok\":true,", 0), 0u) << regs;
}

TEST_F(DebugServer, PrebootQuitLeavesEndingTheRunToTheLauncher) {
    int port = 0;
    const int fd = connect_preboot_client(port);
    ASSERT_GE(fd, 0);
    // Checked beforehand, so that the later true can only come from the command sent below.
    EXPECT_FALSE(dbg_preboot_quit_requested());
    send_text(fd, "{\"cmd\":\"quit\",\"id\":9}\n");
    const std::vector<std::string> lines = read_lines(fd, 1, false);
    ASSERT_EQ(lines.size(), 1u);
    // The client gets its reply although the process keeps running; the pre-boot server only
    // records the wish.
    EXPECT_EQ(lines[0], "{\"id\":9,\"ok\":true}");
    // Still running here: the request is left for the launcher's thread.
    EXPECT_TRUE(dbg_preboot_quit_requested());
    dbg_end_preboot();
}

TEST_F(DebugServer, PrebootNeedsAValidPort) {
    // Closes the server opened by SetUp, as dbg_listening would otherwise be true whatever the
    // pre-boot start does.
    dbg_shutdown();
    // An empty text, zero, one more than the highest TCP port 65535, digits followed by letters,
    // and a negative number. Each must leave the server closed.
    for (const char *text : {"", "0", "65536", "12ab", "-1"}) {
        setenv("GBZEPHRA_DEBUG_PORT", text, 1);
        dbg_start_preboot();
        EXPECT_FALSE(dbg_listening()) << text;
    }
    // The last case is the ordinary one: without the variable no listener is opened.
    unsetenv("GBZEPHRA_DEBUG_PORT");
    dbg_start_preboot();
    EXPECT_FALSE(dbg_listening());
}

TEST(DebugJsonEscape, EscapesQuotesBackslashesAndControlBytes) {
    char out[kJsonEscapeSize];
    json_escape("a\"b\\c\n\x01\xC3\xA9/", out);
    EXPECT_STREQ(out, "a\\\"b\\\\c\\u000a\\u0001\xC3\xA9/");
    // Output stops before the first character that would not fit in 1,099 bytes.
    json_escape((std::string(1097, 'x') + "\"").c_str(), out);
    EXPECT_EQ(std::string(out), std::string(1097, 'x') + "\\\"");
    // Here 1098 + 2 = 1100 is one too many. The escape is left out whole, because a lone backslash
    // at the end would swallow the closing quote of the surrounding string.
    json_escape((std::string(1098, 'x') + "\"").c_str(), out);
    EXPECT_EQ(std::string(out), std::string(1098, 'x'));
    // A control byte needs six characters, so it is left out as a whole too, although one byte is
    // still free.
    json_escape((std::string(1098, 'x') + "\x02").c_str(), out);
    EXPECT_EQ(std::string(out), std::string(1098, 'x'));
    json_escape(std::string(1200, 'x').c_str(), out);
    EXPECT_EQ(std::string(out).size(), 1099u);
}

TEST(DebugButtons, ParsesLettersHexAndRefusals) {
    // Text is tried as button letters first and as hexadecimal second: "AB" is valid both ways and
    // gives the buttons 0x10 + 0x20, while lower-case "ab" gives 0xAB. Letters may repeat. An
    // empty text or "-" means no buttons and is valid, whereas -1 marks text that cannot be read;
    // "-A" shows that the dash only counts alone.
    const struct {
        const char *text;
        int mask;
    } cases[] = {
        {"", 0},      {"-", 0},     {"-A", -1},     {"A", 0x10},    {"AB", 0x30}, {"RLUDABTS", 0xFF},
        {"SS", 0x80}, {"1F", 0x1F}, {"0x1F", 0x1F}, {"0X1f", 0x1F}, {"ab", 0xAB}, {"1FF", 0xFF},
        {"ZZ", -1},   {"0x", -1},   {"A1", 0xA1},   {"A B", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dbg_parse_buttons(c.text), c.mask) << c.text;
}

TEST_F(DebugServer, InputOverrideCommandsAndTimedPress) {
    const int fd = connect_client();
    // -1 means that no override is active and the real input applies. It differs from 0, which is
    // an active override with no button held.
    EXPECT_EQ(dbg_injected_buttons(), -1);
    EXPECT_EQ(
        ask(fd, "{\"cmd\":\"press\",\"id\":1,\"buttons\":\"A\",\"frames\":\"3\"}\n"),
        "{\"id\":1,\"ok\":true,\"cmd\":\"press\",\"buttons\":\"A\",\"mask\":16,\"frames\":3,\"frame\":0}");
    // The press is counted in recorded frames: with 3 frames it holds after the first and second
    // and ends with the third. That also moves the frame number in the replies below to 3.
    for (int i = 0; i < 2; ++i) {
        dbg_record_frame();
        EXPECT_EQ(dbg_injected_buttons(), 0x10) << i;
    }
    dbg_record_frame();
    EXPECT_EQ(dbg_injected_buttons(), -1);

    // The cases build on each other, so their order matters. An empty set_input starts an override
    // with mask 0, hold adds S and R for 0x81 = 129, and the next hold adds A for 0x91 = 145.
    // Releasing all three ends the override, reported as -1 rather than 0, and releasing a button
    // without an override leaves it so. The refused values at the end include 1024, the first that
    // needs an eleventh bit.
    const struct {
        const char *request;
        const char *reply;
    } cases[] = {
        {"{\"cmd\":\"set_input\",\"buttons\":\"\"}",
         "{\"id\":0,\"ok\":true,\"cmd\":\"set_input\",\"buttons\":\"-\",\"mask\":0,\"frames\":0,\"frame\":"
         "3}"},
        {"{\"cmd\":\"hold\",\"buttons\":\"SR\"}",
         "{\"id\":0,\"ok\":true,\"cmd\":\"hold\",\"buttons\":\"RS\",\"mask\":129,\"frames\":0,\"frame\":3}"},
        {"{\"cmd\":\"hold\",\"buttons\":\"0x10\"}",
         "{\"id\":0,\"ok\":true,\"cmd\":\"hold\",\"buttons\":\"RAS\",\"mask\":145,\"frames\":0,\"frame\":3}"},
        {"{\"cmd\":\"release\",\"buttons\":\"RAS\"}",
         "{\"id\":0,\"ok\":true,\"cmd\":\"release\",\"buttons\":\"-\",\"mask\":-1,\"frames\":0,\"frame\":3}"},
        {"{\"cmd\":\"release\",\"buttons\":\"A\"}",
         "{\"id\":0,\"ok\":true,\"cmd\":\"release\",\"buttons\":\"-\",\"mask\":-1,\"frames\":0,\"frame\":3}"},
        {"{\"cmd\":\"set_input\",\"buttons\":\"1F\"}",
         "{\"id\":0,\"ok\":true,\"cmd\":\"set_input\",\"buttons\":\"RLUDA\",\"mask\":31,\"frames\":0,"
         "\"frame\":3}"},
        {"{\"cmd\":\"clear_input\"}", "{\"id\":0,\"ok\":true,\"cmd\":\"clear_input\",\"buttons\":\"-\","
                                      "\"mask\":-1,\"frames\":0,\"frame\":3}"},
        {"{\"cmd\":\"set_input\",\"buttons\":\"ZZ\"}", "{\"id\":0,\"ok\":false,\"error\":\"bad buttons\"}"},
        {"{\"cmd\":\"hold\"}", "{\"id\":0,\"ok\":false,\"error\":\"missing buttons\"}"},
        {"{\"cmd\":\"set_keyinput\",\"value\":\"1024\"}",
         "{\"id\":0,\"ok\":false,\"error\":\"missing/invalid value\"}"},
        {"{\"cmd\":\"set_keyinput\",\"value\":\"x\"}",
         "{\"id\":0,\"ok\":false,\"error\":\"missing/invalid value\"}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ask(fd, std::string(c.request) + "\n"), c.reply) << c.request;

    // set_keyinput: the active-low layout A B Select Start Right Left Up Down, bits 8 and 9 ignored.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"set_keyinput\",\"value\":1022}\n"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(dbg_injected_buttons(), 0x10);
    // With all bits set nothing is pressed, but the override stays active, so the result is 0 and
    // not -1.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"set_keyinput\",\"value\":\"1023\"}\n"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(dbg_injected_buttons(), 0);
    EXPECT_EQ(ask(fd, "{\"cmd\":\"set_keyinput\",\"value\":\"0\"}\n"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(dbg_injected_buttons(), 0xFF);
    // 239 is 0xEF, with bit 4 clear for Right, which is 0x01. Bits 8 and 9 are clear as well and
    // must not add anything.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"set_keyinput\",\"value\":\"239\"}\n"),
              "{\"id\":0,\"ok\":true}"); // bit 4 low
    EXPECT_EQ(dbg_injected_buttons(), 0x01);
}

TEST_F(DebugServer, StepAndRunToPauseWithEvents) {
    const int fd = connect_client();
    EXPECT_EQ(ask(fd, "{\"cmd\":\"pause\",\"id\":4}\n"),
              "{\"id\":4,\"ok\":true,\"paused\":true,\"frame\":0}");
    EXPECT_TRUE(dbg_control.paused);
    // A step lets the game run again. No frame loop runs in this test, so each call of
    // dbg_record_frame stands for one finished frame, and the pause comes back with the second.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"step\",\"count\":2}\n"), "{\"id\":0,\"ok\":true,\"stepping\":2}");
    EXPECT_FALSE(dbg_control.paused);
    dbg_record_frame();
    EXPECT_FALSE(dbg_control.paused);
    dbg_record_frame();
    EXPECT_TRUE(dbg_control.paused);
    EXPECT_EQ(read_lines(fd, 1), std::vector<std::string>{"{\"event\":\"step_done\",\"frame\":2}"});

    // continue cancels a pending step without an event.
    ask(fd, "{\"cmd\":\"step\",\"count\":2}\n");
    EXPECT_EQ(ask(fd, "continue\n"), "{\"id\":0,\"ok\":true,\"paused\":false}");
    // As many frames as the cancelled step had left; neither a pause nor a step_done event may
    // follow.
    dbg_record_frame();
    dbg_record_frame();
    EXPECT_FALSE(dbg_control.paused);
    EXPECT_TRUE(read_lines(fd, 1, true, kQuiet).empty());

    // Four frames have been recorded by now, so frame 4 is the current one, and the current frame
    // counts as already passed.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"run_to_frame\",\"frame\":4}\n"),
              "{\"id\":0,\"ok\":false,\"error\":\"target frame already passed\"}");
    EXPECT_EQ(ask(fd, "{\"cmd\":\"run_to_frame\",\"frame\":6}\n"), "{\"id\":0,\"ok\":true,\"running_to\":6}");
    dbg_record_frame();
    EXPECT_FALSE(dbg_control.paused);
    dbg_record_frame();
    EXPECT_TRUE(dbg_control.paused);
    EXPECT_EQ(read_lines(fd, 1), std::vector<std::string>{"{\"event\":\"run_to_done\",\"frame\":6}"});
    // The target is cleared once reached, so that it cannot pause the game again.
    EXPECT_EQ(dbg_control.run_to, 0u);
}

TEST_F(DebugServer, FrameHistoryRecordsAndServesWindows) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const int fd = connect_client();
    EXPECT_EQ(ask(fd, "history\n"), "{\"id\":0,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}");
    for (int i = 0; i < 3; ++i) {
        // A different value in A for each frame lets the later replies show which frame was
        // served: frame 1 must hold 0x41.
        ctx_->a = static_cast<uint8_t>(0x40 + i);
        ctx_->sp = 0xDFF0;
        ctx_->io[IO_LCDC] = 0x91;
        dbg_record_frame();
    }
    EXPECT_EQ(ask(fd, "history\n"), "{\"id\":0,\"ok\":true,\"count\":3,\"oldest\":0,\"newest\":2}");
    const std::string one = ask(fd, "{\"cmd\":\"get_frame\",\"frame\":\"1\"}\n");
    EXPECT_EQ(one.rfind("{\"id\":0,\"ok\":true,\"frame\":1,\"cpu\":{\"A\":\"0x41\",", 0), 0u) << one;
    EXPECT_NE(one.find("\"SP\":\"0xDFF0\""), std::string::npos) << one;
    EXPECT_NE(one.find("\"LCDC\":\"0x91\""), std::string::npos) << one;
    EXPECT_NE(one.find("\"game_data\":\"00000000000000000000000000000000\",\"last_func\":\"(none)\"}"),
              std::string::npos)
        << one;

    // Both ends of a range count, so 0 to 200 is 201 frames and refused, while 0 to 199 further
    // down is exactly 200 and allowed. A negative number is treated like a missing one.
    const struct {
        const char *request;
        const char *reply;
    } errors[] = {
        {"{\"cmd\":\"get_frame\"}", "missing frame"},
        {"{\"cmd\":\"get_frame\",\"frame\":-1}", "missing frame"},
        {"{\"cmd\":\"get_frame\",\"frame\":3}", "frame not in buffer"},
        {"{\"cmd\":\"frame_range\",\"start\":0}", "missing start/end"},
        {"{\"cmd\":\"frame_range\",\"start\":-1,\"end\":2}", "missing start/end"},
        {"{\"cmd\":\"frame_range\",\"start\":0,\"end\":200}", "max 200 frames per request"},
        {"{\"cmd\":\"frame_timeseries\",\"start\":0,\"end\":200}", "max 200 frames per request"},
    };
    for (const auto &e : errors)
        EXPECT_EQ(ask(fd, std::string(e.request) + "\n"),
                  std::string("{\"id\":0,\"ok\":false,\"error\":\"") + e.reply + "\"}")
            << e.request;

    // Frame 2 is recorded and frame 3 is not: inside a range a missing frame is marked as
    // unavailable instead of failing the request.
    EXPECT_EQ(
        ask(fd, "{\"cmd\":\"frame_range\",\"start\":2,\"end\":3}\n"),
        "{\"id\":0,\"ok\":true,\"frames\":[{\"frame\":2,\"bank\":1,\"joy\":\"0x" +
            [&] {
                char joy[3];
                // The expected value is read from the live register, which nothing has changed
                // since the frames were recorded.
                std::snprintf(joy, sizeof joy, "%02X", ctx_->io[0]);
                return std::string(joy);
            }() +
            "\",\"game_data\":\"00000000000000000000000000000000\"},{\"frame\":3,\"available\":false}]}");
    // A range that ends before it starts is empty, not an error.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"frame_range\",\"start\":5,\"end\":4}\n"),
              "{\"id\":0,\"ok\":true,\"frames\":[]}");
    // Only three of the 200 frames exist, and the others are null, so an entry's position still
    // gives its frame number. In the first entry 64 is 0x40 and 57328 is 0xDFF0.
    const std::string full = ask(fd, "{\"cmd\":\"frame_timeseries\",\"start\":0,\"end\":199}\n");
    EXPECT_EQ(full.rfind("{\"id\":0,\"ok\":true,\"ts\":[{\"f\":0,\"a\":64,\"sp\":57328,", 0), 0u)
        << full.substr(0, 80);
    EXPECT_NE(full.find("},null,null,"), std::string::npos);
    EXPECT_EQ(full.substr(full.size() - 7), ",null]}");

    // Frames fall out of the 36,000-frame window as the ring wraps.
    for (uint32_t i = 0; i < kDebugHistoryFrames; ++i)
        dbg_record_frame();
    EXPECT_EQ(ask(fd, "{\"cmd\":\"get_frame\",\"frame\":2}\n"),
              "{\"id\":0,\"ok\":false,\"error\":\"frame not in buffer\"}");
    // The count is the total recorded, 3 + 36,000, and not the number still held. The oldest frame
    // left is therefore 36,003 - 36,000 = 3, which is why frame 2 was refused above.
    EXPECT_EQ(ask(fd, "history\n"), "{\"id\":0,\"ok\":true,\"count\":36003,\"oldest\":3,\"newest\":36002}");
    EXPECT_EQ(dbg_history_slot(36002)->frame, 36002u);
}

// A restart of the server starts an empty history: no slot keeps a record of the run before, whether
// that run filled a few slots or wrapped the whole ring.
TEST_F(DebugServer, RestartLeavesNoRecordOfTheEarlierRun) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const dbg_frame_record_t empty{};
    // The two lengths cover a partly filled ring and one that has wrapped by five frames, where
    // the last frame number is larger than the ring.
    for (const uint64_t frames : {uint64_t{3}, uint64_t{kDebugHistoryFrames} + 5}) {
        // A register that is not zero ensures that a recorded frame differs from an empty record.
        ctx_->a = 0x5A;
        for (uint64_t i = 0; i < frames; ++i)
            dbg_record_frame();
        // Checks that a record really exists before the restart; otherwise the comparisons below
        // would prove nothing.
        ASSERT_NE(std::memcmp(dbg_history_slot(frames - 1), &empty, sizeof empty), 0);
        dbg_start(port_);
        // The limit is the smaller of the two numbers, so a wrapped run looks at every slot of the
        // ring once.
        for (uint64_t slot = 0; slot < std::min<uint64_t>(frames, kDebugHistoryFrames); ++slot)
            ASSERT_EQ(std::memcmp(dbg_history_slot(slot), &empty, sizeof empty), 0)
                << frames << " frames, slot " << slot;
    }
}

TEST_F(DebugServer, WatchpointsReportChangesAndWriteRamPokes) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const int fd = connect_client();
    // The byte is set before the watch begins, because the watch starts from the current value:
    // the first event must report 0x11 as the old one.
    gb_write8(ctx_, 0xC000, 0x11);
    EXPECT_EQ(ask(fd, "{\"cmd\":\"watch\",\"addr\":\"C000\"}\n"),
              "{\"id\":0,\"ok\":true,\"slot\":0,\"addr\":\"0xC000\"}");
    // The digits are taken in pairs: AB and CD are written to C000 and C001.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"write_ram\",\"addr\":\"0xC000\",\"hex\":\"ABCDE\"}\n"),
              "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(gb_read8(ctx_, 0xC000), 0xAB);
    EXPECT_EQ(gb_read8(ctx_, 0xC001), 0xCD);
    EXPECT_EQ(gb_read8(ctx_, 0xC002), 0x00); // the unpaired digit is ignored
    // No frame loop runs here, so the test makes the comparison itself. Two writes between checks
    // would be seen as a single change.
    dbg_check_watchpoints();
    EXPECT_EQ(read_lines(fd, 1),
              std::vector<std::string>{"{\"event\":\"watchpoint\",\"addr\":\"0xC000\",\"old\":"
                                       "\"0x11\",\"new\":\"0xAB\",\"frame\":0}"});
    dbg_check_watchpoints(); // unchanged: no event
    // A single value may carry the 0x prefix and have one digit. The event after it names 0xAB as
    // the old value, so each report becomes the new starting point.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"write_ram\",\"addr\":\"C000\",\"val\":\"0x5\"}\n"),
              "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(gb_read8(ctx_, 0xC000), 0x05);
    dbg_check_watchpoints();
    EXPECT_EQ(read_lines(fd, 1),
              std::vector<std::string>{"{\"event\":\"watchpoint\",\"addr\":\"0xC000\",\"old\":"
                                       "\"0xAB\",\"new\":\"0x05\",\"frame\":0}"});

    // The same address may take several slots; slot 0 is already in use, so these seven fill the
    // table of eight.
    for (int slot = 1; slot < 8; ++slot)
        EXPECT_EQ(ask(fd, "{\"cmd\":\"watch\",\"addr\":\"C000\"}\n"),
                  "{\"id\":0,\"ok\":true,\"slot\":" + std::to_string(slot) + ",\"addr\":\"0xC000\"}");
    EXPECT_EQ(ask(fd, "{\"cmd\":\"watch\",\"addr\":\"C001\"}\n"),
              "{\"id\":0,\"ok\":false,\"error\":\"all watchpoint slots full (max 8)\"}");
    EXPECT_EQ(ask(fd, "{\"cmd\":\"unwatch\",\"addr\":\"C001\"}\n"),
              "{\"id\":0,\"ok\":false,\"error\":\"watchpoint not found\"}");
    EXPECT_EQ(ask(fd, "{\"cmd\":\"unwatch\",\"addr\":\"C000\"}\n"), "{\"id\":0,\"ok\":true}");
    // The unwatch before it has freed slot 0, and a new watch takes it again.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"watch\",\"addr\":\"C001\"}\n"),
              "{\"id\":0,\"ok\":true,\"slot\":0,\"addr\":\"0xC001\"}");
    EXPECT_EQ(ask(fd, "{\"cmd\":\"write_ram\",\"addr\":\"C000\"}\n"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing hex or val\"}");
    EXPECT_EQ(ask(fd, "{\"cmd\":\"watch\"}\n"), "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}");
}

TEST_F(DebugServer, StateFilesStayInsideTheStateFolder) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const int fd = connect_client();
    const std::string dir = host_test::state_dir().string();
    // A file left by an earlier run could let the load succeed even if the save wrote nothing.
    std::filesystem::remove(host_test::state_dir() / "dbg_slot_test.state");
    ctx_->a = 0x5A;
    const std::string saved = ask(fd, "{\"cmd\":\"save_state\",\"id\":7,\"path\":\"dbg_slot_test.state\"}\n");
    EXPECT_EQ(saved, "{\"id\":7,\"ok\":true,\"path\":\"" + dir + "/dbg_slot_test.state\",\"frame\":0}");
    // The register is changed between save and load, so 0x5A can only return from the file.
    ctx_->a = 0;
    // An absolute path is accepted as long as it lies inside the state folder; the save before
    // used a relative one.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"savestate_load\",\"id\":8,\"path\":\"" + dir + "/dbg_slot_test.state\"}\n"),
              "{\"id\":8,\"ok\":true,\"path\":\"" + dir + "/dbg_slot_test.state\",\"frame\":0}");
    EXPECT_EQ(ctx_->a, 0x5A);

    // The path is judged by where it ends up: a/../../outside.state leaves the folder although it
    // starts inside it. A missing argument, a file that does not exist and an unavailable rewind
    // have error texts of their own.
    const struct {
        const char *request;
        const char *error;
    } refusals[] = {
        {"{\"cmd\":\"save_state\",\"path\":\"../outside.state\"}", "path outside the state folder"},
        {"{\"cmd\":\"save_state\",\"path\":\"a/../../outside.state\"}", "path outside the state folder"},
        {"{\"cmd\":\"save_state\",\"path\":\"/tmp/outside.state\"}", "path outside the state folder"},
        {"{\"cmd\":\"screenshot\",\"recompose\":1,\"path\":\"../shot.ppm\"}",
         "path outside the state folder"},
        {"{\"cmd\":\"load_state\"}", "missing path or slot"},
        {"{\"cmd\":\"load_state\",\"path\":\"never_written.state\"}", "load failed"},
        {"{\"cmd\":\"rewind\",\"snapshots\":0}", "rewind unavailable"},
    };
    for (const auto &r : refusals)
        EXPECT_EQ(ask(fd, std::string(r.request) + "\n"),
                  std::string("{\"id\":0,\"ok\":false,\"error\":\"") + r.error + "\"}")
            << r.request;
    EXPECT_FALSE(std::filesystem::exists(host_test::state_dir().parent_path() / "outside.state"));

    // Slot 0 is the .state1 file; save_slot_path only looks.
    char slot_file[kSavePathSize];
    ASSERT_TRUE(state_slot_path_checked(ctx_, 0, slot_file, sizeof slot_file));
    // Removed so that the first look reports false. The save then changes it to true, which shows
    // that asking for the path creates nothing.
    std::filesystem::remove(slot_file);
    const std::string before = ask(fd, "{\"cmd\":\"save_slot_path\",\"slot\":0}\n");
    EXPECT_EQ(before, std::string("{\"id\":0,\"ok\":true,\"slot\":0,\"path\":\"") + slot_file +
                          "\",\"exists\":false}");
    // The slot number may also be given as a string that holds it.
    EXPECT_EQ(ask(fd, "{\"cmd\":\"savestate_save\",\"slot\":\"0\"}\n"),
              std::string("{\"id\":0,\"ok\":true,\"path\":\"") + slot_file + "\",\"frame\":0}");
    EXPECT_NE(ask(fd, "{\"cmd\":\"save_slot_path\",\"slot\":0}\n").find("\"exists\":true}"),
              std::string::npos);
    std::filesystem::remove(slot_file);

    // Only the fixed fields are checked, since the numbers depend on the machine.
    const std::string info = ask(fd, "rewind_info\n");
    EXPECT_EQ(info.rfind("{\"id\":0,\"ok\":true,\"backend\":\"du-ravaru\",\"count\":", 0), 0u) << info;
    EXPECT_NE(info.find("\"interval_frames\":3,"), std::string::npos) << info;
}

TEST_F(DebugServer, ScreenshotInlineAndToAFile) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const int fd = connect_client();
    uint32_t *fb = ctx_->ppu->rgb_framebuffer;
    const int width = gb_view_geometry().width;
    // The framebuffer keeps a pixel as 0xAARRGGBB. The inline data drops the top byte and gives
    // the other three as six digits, so this pixel becomes 123456.
    fb[0] = 0xFF123456;
    // The last pixel of the picture; finding it at the end of the data shows that no row or column
    // is missing.
    fb[width * 144 - 1] = 0xFFABCDEF;
    ppu_rgb_written();
    const std::string inline_shot = ask(fd, "{\"cmd\":\"screenshot\",\"recompose\":1}\n");
    const std::string head = "{\"id\":0,\"ok\":true,\"w\":" + std::to_string(width) +
                             ",\"h\":144,\"source\":\"composed\",\"data\":\"123456";
    EXPECT_EQ(inline_shot.rfind(head, 0), 0u) << inline_shot.substr(0, 100);
    // The head already contains the six digits of the first pixel, so they are taken off before
    // all pixels are counted; the 2 stands for the closing quote and brace.
    EXPECT_EQ(inline_shot.size(), head.size() - 6 + static_cast<size_t>(width) * 144 * 6 + 2);
    EXPECT_EQ(inline_shot.substr(inline_shot.size() - 8), "abcdef\"}");

    const std::string shot = ask(fd, "{\"cmd\":\"screenshot\",\"recompose\":1,\"path\":\"dbg_shot.ppm\"}\n");
    const auto file = host_test::state_dir() / "dbg_shot.ppm";
    EXPECT_EQ(shot, "{\"id\":0,\"ok\":true,\"path\":\"" + file.string() + "\",\"width\":" +
                        std::to_string(width) + ",\"height\":144,\"frame\":0,\"source\":\"composed\"}");
    const std::vector<uint8_t> bytes = host_test::read_bytes(file);
    const std::string header = "P6\n" + std::to_string(width) + " 144\n255\n";
    // A binary PPM holds three bytes per pixel after its text header, half of what the inline form
    // needs.
    ASSERT_EQ(bytes.size(), header.size() + static_cast<size_t>(width) * 144 * 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    // The first byte is the red part of the first pixel, which shows the byte order in the file.
    EXPECT_EQ(bytes[header.size()], 0x12);
    std::filesystem::remove(file);
}

// A client flooding requests is answered within each poll's budget (so many requests, or so many reply
// bytes: about two inline screenshots), the rest staying queued; every request is still answered, in order.
TEST_F(DebugServer, FloodIsAnsweredWithinEachPollsBudgetAndNothingIsLost) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const int fd = connect_client();
    // most_per_poll is what a single poll may answer. Screenshots reach the limit on reply bytes,
    // while pings, with their short replies, reach the limit on requests.
    const struct {
        const char *name;
        const char *command;
        int count;
        int most_per_poll;
    } floods[] = {
        {"inline screenshots", R"("cmd":"screenshot","recompose":1)", 12, 2},
        {"pings", R"("cmd":"ping")", 150, kDebugRequestsPerPoll},
    };
    for (const auto &flood : floods) {
        SCOPED_TRACE(flood.name);
        std::string burst;
        for (int i = 1; i <= flood.count; ++i)
            burst.append("{")
                .append(flood.command)
                .append(",\"id\":")
                .append(std::to_string(i))
                .append("}\n");
        // The whole burst has to fit in the input buffer, or the line length and buffer limits
        // would be tested instead of the budget.
        ASSERT_LT(burst.size(), kDebugInputSize - 1);
        send_text(fd, burst);
        std::vector<std::string> lines;
        int answered = 0;
        bool left_queued = false;
        // The loop ends when the counts of the single polls add up to the number sent, so a
        // request that is lost keeps it from ending.
        while (answered < flood.count) {
            dbg_poll();
            EXPECT_LE(dbg_last_poll_answered(), flood.most_per_poll);
            answered += dbg_last_poll_answered();
            // Remembers whether a poll ever left requests behind. Without that, the budget would
            // not have been reached and the limit above would prove little.
            left_queued = left_queued || dbg_queued_requests() > 0;
            char buf[65536];
            // The socket is drained after each poll, so that the large replies keep leaving the
            // ring and are not dropped for lack of room.
            for (ssize_t got; (got = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
                pending_.append(buf, static_cast<size_t>(got));
        }
        EXPECT_TRUE(left_queued) << "some requests waited for a later poll";
        // Every reply is queued now; read until the last has arrived.
        while (std::count(pending_.begin(), pending_.end(), '\n') < flood.count) {
            dbg_poll();
            char buf[65536];
            const ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got > 0)
                pending_.append(buf, static_cast<size_t>(got));
        }
        std::vector<std::string> rest;
        // Each line is erased after it is stored, which leaves pending_ empty for the next flood.
        for (size_t nl; (nl = pending_.find('\n')) != std::string::npos; pending_.erase(0, nl + 1))
            rest.push_back(pending_.substr(0, nl));
        ASSERT_EQ(rest.size(), static_cast<size_t>(flood.count));
        // The ids were given out in sending order, so reply i must carry id i + 1.
        for (int i = 0; i < flood.count; ++i)
            EXPECT_EQ(
                rest[static_cast<size_t>(i)].rfind("{\"id\":" + std::to_string(i + 1) + ",\"ok\":true", 0),
                0u)
                << rest[static_cast<size_t>(i)].substr(0, 60);
    }
}

// Reports 0 and leaves its output untouched, so the caller has to fall back to its own picture.
int declining_compositor(gb_context_t *, uint32_t *, int, const uint32_t *, int) {
    return 0;
}

// With the game's compositor installed, both kinds of screenshot are of the composed, wide picture: the
// recomposed one at the width the game asked for, the presented one as presented.
TEST_F(DebugServer, WideScreenshotsCarryTheComposedWidth) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    set_host_attached_context(ctx_);
    // The compositor and the width setting are globals of the whole test program; both are saved
    // here and put back at the end.
    auto *saved = game_compose_wide;
    const int32_t saved_setting = game_wide_width_setting;
    game_compose_wide = declining_compositor; // the plain frame centred on black
    game_wide_width_setting = 200;
    const int fd = connect_client();
    uint32_t *fb = ctx_->ppu->rgb_framebuffer;
    fb[0] = 0xFF123456;
    ppu_rgb_written();

    const std::string composed = ask(fd, "{\"cmd\":\"screenshot\",\"recompose\":1}\n");
    const std::string head = "{\"id\":0,\"ok\":true,\"w\":200,\"h\":144,\"source\":\"composed\",\"data\":\"";
    ASSERT_EQ(composed.rfind(head, 0), 0u) << composed.substr(0, 100);
    // The side bars are black, so the row starts with six zero digits.
    EXPECT_EQ(composed.substr(head.size(), 6), "000000");
    // The 160 columns of the frame are centred in 200: (200 - 160) / 2 = 20 columns of six digits
    // each come first.
    EXPECT_EQ(composed.substr(head.size() + 20 * 6, 6), "123456") << "the frame starts at column 20";

    const bool saved_no_window = no_window;
    // Lets present_frame run in a test that has no window; the old value is restored below.
    no_window = true;
    present_frame(fb, true);
    // Without recompose the picture last presented is sent, so present_frame has to run first. The
    // source field tells the two kinds apart.
    const std::string presented = ask(fd, "{\"cmd\":\"screenshot\"}\n");
    EXPECT_EQ(presented.rfind("{\"id\":0,\"ok\":true,\"w\":200,\"h\":144,\"source\":\"presented\"", 0), 0u)
        << presented.substr(0, 100);

    // Everything changed above is undone here, the view width of 160 included, because later tests
    // in this process measure the picture again. The attached context is unset before TearDown
    // destroys the machine.
    no_window = saved_no_window;
    game_compose_wide = saved;
    game_wide_width_setting = saved_setting;
    game_wide_view_width = 160;
    set_host_attached_context(nullptr);
    presenter_after_state_change(nullptr);
}

TEST_F(DebugServer, PauseLoopServesTheClientUntilContinue) {
    const int fd = connect_client();
    dbg_pause_loop(); // running: returns at once
    EXPECT_EQ(ask(fd, "pause\n"), "{\"id\":0,\"ok\":true,\"paused\":true,\"frame\":0}");
    // Both requests are sent before the loop is entered: it keeps this thread until the pause
    // ends, so a continue could not be sent from here afterwards.
    send_text(fd, "ping\ncontinue\n");
    dbg_pause_loop();
    EXPECT_FALSE(dbg_control.paused);
    EXPECT_EQ(read_lines(fd, 2), (std::vector<std::string>{"{\"id\":0,\"ok\":true,\"frame\":0}",
                                                           "{\"id\":0,\"ok\":true,\"paused\":false}"}));
    // A client that leaves while the game waits releases it.
    ask(fd, "pause\n");
    // The connection is closed beforehand for the same reason. The loop has to notice this itself,
    // or a paused game would stay stuck without anyone to continue it.
    shutdown(fd, SHUT_RDWR);
    dbg_pause_loop();
    EXPECT_FALSE(dbg_control.paused);
}

// The object a reply line parses to, or a null value (and a failure) when it is not one JSON object.
json_value parsed(const std::string &line) {
    json_value v;
    json_reader reader(line);
    // The line must parse and also be an object. The failure does not stop the test, as this
    // function returns a value, and the message shows at most 300 characters of a long reply.
    EXPECT_TRUE(reader.parse(v) && v.type == json_value::kind::object) << line.substr(0, 300);
    return v;
}

// Returns the decoded string, or a text such as "(no path)" when the member is missing or not a
// string, so that a failed comparison says what was absent.
std::string member_text(const json_value &v, const char *key) {
    const json_value *m = v.find(key);
    return m && m->type == json_value::kind::string ? m->s : std::string("(no ") + key + ")";
}

TEST_F(DebugServer, EveryReplyParsesAsJsonWhateverTheRequestCarries) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    debug_test::Client client;
    ASSERT_TRUE(client.open());
    const std::vector<std::string> help = client.request("help");
    ASSERT_EQ(help.size(), 1u);
    std::vector<std::string> names;
    // The names come from the server's own help, so a newly added command is sent too without
    // being written into this test.
    const json_value listing = parsed(help[0]);
    if (const json_value *commands = listing.find("commands"))
        for (const json_value &row : commands->items)
            names.push_back(member_text(row, "name"));
    ASSERT_EQ(names.size(), 51u);

    // A quote, a backslash and control characters, as a JSON string.
    const std::string hostile = R"("q\"uo\\te\u0001\u001f\n")";
    std::string every_key_hostile;
    for (const char *key : {"path",     "slot",   "addr",   "len",       "value",     "buttons",  "text",
                            "type",     "key",    "frame",  "start",     "end",       "index",    "hex",
                            "val",      "count",  "frames", "snapshots", "recompose", "rom_bank", "wram_bank",
                            "scancode", "button", "down",   "x",         "y"})
        every_key_hostile += std::string(",\"") + key + "\":" + hostile;
    // The same names with usable values, so that commands succeed and echo the texts.
    const std::string usable =
        R"(,"path":"dbg \"q\\b\u0001.file","slot":0,"addr":"C000","len":2,"recompose":1,)"
        R"("text":)" +
        hostile + R"(,"buttons":"A","value":1023,"frame":0,"start":0,"end":1)";
    // Set before the frame is recorded, so that both the live state and the stored record of frame
    // 0 carry the awkward name.
    dbg_last_func = "fn \"q\" \\ \x01\x1f";
    dbg_record_frame();
    for (const std::string &name : names) {
        // quit is left out because it ends the run.
        if (name == "quit")
            continue;
        // The id is awkward in both rounds. The first set makes commands refuse or ignore their
        // arguments, and the second makes them run and echo the path and text.
        for (const std::string &args : {every_key_hostile, usable}) {
            const std::string request = "{\"cmd\":\"" + name + "\",\"id\":" + hostile + args + "}";
            const std::vector<std::string> lines = client.request(request);
            EXPECT_FALSE(lines.empty()) << request;
            // One request may yield several lines, as a dump does, and each must be a whole object
            // by itself.
            for (const std::string &line : lines)
                parsed(line);
        }
    }
    // The commands sent above include pause, step and input ones; their effects are cleared before
    // the checks that follow.
    dbg_control = {};

    // The echoed texts decode to what they stand for.
    const std::string file = (host_test::state_dir() / "dbg \"q\\b\x01.file").string();
    EXPECT_EQ(member_text(parsed(client.request("{\"cmd\":\"save_state\"" + usable + "}").at(0)), "path"),
              file);
    EXPECT_EQ(member_text(parsed(client.request("{\"cmd\":\"screenshot\"" + usable + "}").at(0)), "path"),
              file);
    EXPECT_EQ(member_text(parsed(client.request("frame").at(0)), "last_func"), dbg_last_func);
    EXPECT_EQ(member_text(parsed(client.request(R"({"cmd":"get_frame","frame":0})").at(0)), "last_func"),
              dbg_last_func);
    std::filesystem::remove(file);
    // Restores the text that the history test expects for a run without a recorded function.
    dbg_last_func = "(none)";
    client.close_all();
}

TEST_F(DebugServer, ArgumentsOfTheWrongKindAreRefusedWithoutEffect) {
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const int fd = connect_client();
    char slot_file[kSavePathSize];
    ASSERT_TRUE(state_slot_path_checked(ctx_, 0, slot_file, sizeof slot_file));
    // With the slot file gone, its presence at the end would show that a refused save had written
    // to slot 0 after all.
    std::filesystem::remove(slot_file);
    // 600 bytes is well above the 511 the server accepts, while the line as a whole still fits the
    // input buffer.
    const std::string long_path(600, 'p');
    // The byte is noted so that the refused writes can be shown to have changed nothing.
    const uint8_t c000 = static_cast<uint8_t>(gb_read8(ctx_, 0xC000));
    struct Case {
        std::string request;
        const char *error;
    };
    // The error names the argument at fault and what it has to be. set_input and read_mem keep
    // their own texts instead. The hex argument refuses a 0x prefix, which val accepts.
    const Case cases[] = {
        // A text where a slot number belongs must not fall back to slot 0 (the .state1 file).
        {R"({"cmd":"save_state","slot":"abc"})", "slot must be an integer"},
        {R"({"cmd":"savestate_save","slot":1.5})", "slot must be an integer"},
        {R"({"cmd":"load_state","slot":true})", "slot must be an integer"},
        {R"({"cmd":"save_state","path":5})", "path must be a string of at most 511 bytes"},
        // A path too long to read must not fall through to the slot either.
        {R"({"cmd":"save_state","slot":0,"path":")" + long_path + "\"}",
         "path must be a string of at most 511 bytes"},
        {R"({"cmd":"save_slot_path","slot":"first"})", "slot must be an integer"},
        {R"({"cmd":"screenshot","recompose":"yes"})", "recompose must be an integer"},
        {R"({"cmd":"screenshot","path":["a.ppm"]})", "path must be a string of at most 511 bytes"},
        {R"({"cmd":"rewind","snapshots":"all"})", "snapshots must be an integer"},
        {R"({"cmd":"read_ram","addr":"C000","len":"many"})", "len must be an integer"},
        {R"({"cmd":"dump_ram","addr":"C000","len":[1]})", "len must be an integer"},
        {R"({"cmd":"read_ram","addr":"zz"})", "addr must be hexadecimal"},
        {R"({"cmd":"read_io","addr":true})", "addr must be hexadecimal"},
        {R"({"cmd":"peek","addr":"D000","wram_bank":"three"})", "wram_bank must be an integer"},
        {R"({"cmd":"read_oam","index":"first"})", "index must be an integer"},
        {R"({"cmd":"write_ram","addr":"C000","hex":"zz"})", "hex must be hexadecimal"},
        {R"({"cmd":"write_ram","addr":"C000","hex":"0x12"})", "hex must be hexadecimal"},
        {R"({"cmd":"write_ram","addr":"C000","val":"q"})", "val must be hexadecimal"},
        {R"({"cmd":"watch","addr":null})", "addr must be hexadecimal"},
        {R"({"cmd":"step","count":"two"})", "count must be an integer"},
        {R"({"cmd":"press","buttons":"A","frames":"x"})", "frames must be an integer"},
        {R"({"cmd":"run_to_frame","frame":"later"})", "frame must be an integer"},
        {R"({"cmd":"set_input","buttons":true})", "bad buttons"},
        {R"({"cmd":"read_mem","addr":"0","len":true})", "invalid address range"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ask(fd, c.request + "\n"),
                  std::string("{\"id\":0,\"ok\":false,\"error\":\"") + c.error + "\"}")
            << c.request.substr(0, 80);
    // A refusal must come before any effect: no file, no changed byte, no pending step, no pause
    // and no input override may be left.
    EXPECT_FALSE(std::filesystem::exists(slot_file));
    EXPECT_EQ(gb_read8(ctx_, 0xC000), c000);
    EXPECT_EQ(dbg_control.step_frames, 0u);
    EXPECT_FALSE(dbg_control.paused);
    EXPECT_EQ(dbg_injected_buttons(), -1);
    // Numbers given as strings holding them still count, as before.
    EXPECT_EQ(ask(fd, R"({"cmd":"read_ram","addr":"C000","len":"2"})"
                      "\n")
                  .rfind(R"({"id":0,"ok":true,"addr":"0xC000","len":2,)", 0),
              0u);
}

TEST_F(DebugServer, LinksOutOfTheStateFolderAreRefused) {
    namespace fs = std::filesystem;
    ctx_ = host_test::boot_standin();
    dbg_set_context(ctx_);
    const int fd = connect_client();
    const fs::path state = host_test::state_dir();
    const fs::path outside = host_test::fresh_dir("dbg_outside");
    {
        // A real state is saved and copied outside, so the link below leads to a file that would
        // load. A refusal is then due to the path and not to bad content.
        const std::string reply = ask(fd, "{\"cmd\":\"save_state\",\"path\":\"dbg_real.state\"}\n");
        ASSERT_EQ(reply.rfind("{\"id\":0,\"ok\":true,", 0), 0u) << reply;
        fs::copy_file(state / "dbg_real.state", outside / "theirs.state",
                      fs::copy_options::overwrite_existing);
    }
    const fs::path links[] = {state / "dbg_link_dir", state / "dbg_link_file.state",
                              state / "dbg_dangling.state", state / "dbg_inner"};
    // Removes what an interrupted run may have left, since creating a link fails when the name
    // exists. remove_all deletes a link itself and not the folder it leads to.
    for (const fs::path &l : links)
        fs::remove_all(l);
    fs::create_directory_symlink(outside, links[0]);
    fs::create_symlink(outside / "theirs.state", links[1]);
    // The target does not exist, so the link looks like an absent file; following it for a save
    // would create that target outside the folder.
    fs::create_symlink(outside / "absent.state", links[2]);
    fs::create_directories(state / "dbg_sub");
    // The counterexample: this link leads to another folder inside the state folder and has to be
    // accepted.
    fs::create_directory_symlink(state / "dbg_sub", links[3]);
    const char *refused[] = {
        R"({"cmd":"save_state","path":"dbg_link_dir/new.state"})",
        R"({"cmd":"save_state","path":"dbg_link_dir/deeper/new.state"})",
        R"({"cmd":"save_state","path":"dbg_link_file.state"})",
        R"({"cmd":"load_state","path":"dbg_link_file.state"})",
        R"({"cmd":"save_state","path":"dbg_dangling.state"})",
        R"({"cmd":"screenshot","recompose":1,"path":"dbg_link_dir/shot.ppm"})",
    };
    // The time is kept to show that the refused save through the file link did not rewrite the
    // target.
    const auto theirs_before = fs::last_write_time(outside / "theirs.state");
    for (const char *request : refused)
        EXPECT_EQ(ask(fd, std::string(request) + "\n"),
                  R"({"id":0,"ok":false,"error":"path outside the state folder"})")
            << request;
    // The refused requests must not have created anything outside either, neither a file nor the
    // folder a save would need.
    EXPECT_FALSE(fs::exists(outside / "new.state"));
    EXPECT_FALSE(fs::exists(outside / "deeper"));
    EXPECT_FALSE(fs::exists(outside / "absent.state"));
    EXPECT_FALSE(fs::exists(outside / "shot.ppm"));
    EXPECT_EQ(fs::last_write_time(outside / "theirs.state"), theirs_before);

    // A link that stays inside the folder is followed; missing folders inside it are made for a save.
    for (const char *name : {"dbg_inner/a.state", "dbg_made/deeper/b.state"}) {
        const std::string reply =
            ask(fd, std::string("{\"cmd\":\"save_state\",\"path\":\"") + name + "\"}\n");
        EXPECT_EQ(reply.rfind("{\"id\":0,\"ok\":true,", 0), 0u) << reply;
        EXPECT_TRUE(fs::exists(state / name)) << name;
    }
    // remove takes away the links only. The folder and files made inside the state folder follow
    // in the next loop.
    for (const fs::path &l : links)
        fs::remove(l);
    for (const char *name : {"dbg_sub", "dbg_made", "dbg_real.state"})
        fs::remove_all(state / name);
}

} // namespace

namespace {

// sdl_event, key and mouse: each request's reply, and the events it left in SDL's queue (type, key or
// button, repeat, pointer marker, text pieces).
TEST_F(DebugServer, SyntheticEventsReachTheQueue) {
    // The event queue needs this part of SDL, and no window. It is released at the end of the
    // test.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Discards events already waiting, so that the first case sees only its own.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const int fd = connect_client();
    // An SDL text event has room for 31 bytes and the terminator, so 40 bytes have to be sent as
    // 31 + 9.
    const std::string forty(40, 'a');
    // A cut at 31 bytes would split the last character. The first piece must therefore stop at 30,
    // and the second holds the three bytes left.
    const std::string euro_at_31 = std::string(30, 'b') + "\xE2\x82\xAC"; // bytes 30..32 are one character
    struct Case {
        std::string request;
        std::string reply;
        std::vector<std::string> events; // "type detail" of each queued event
    };
    // down counts only as an integer: false leaves the default of 1, and 0 releases. A key release
    // drops the repeat flag. A button with both coordinates moves the pointer first, hence pushed
    // 2; with y missing no motion is sent, the reply shows -1 and the event is at 0,0. An empty
    // button name means left. 512 is one past the highest scancode. For text, events gives the
    // number of pieces.
    const Case cases[] = {
        {R"({"cmd":"key","scancode":4,"down":false,"id":1})",
         R"({"id":1,"ok":true,"type":"key","scancode":4,"key":"A","down":1,"repeat":0,"pushed":1,"frame":0})",
         {"keydown 4 repeat 0"}},
        {R"({"cmd":"sdl_event","key":"Return","repeat":1,"id":2})",
         R"({"id":2,"ok":true,"type":"key","scancode":40,"key":"Return","down":1,"repeat":1,"pushed":1,"frame":0})",
         {"keydown 40 repeat 1"}},
        {R"({"cmd":"key","key":"Return","down":0,"repeat":1,"id":3})",
         R"({"id":3,"ok":true,"type":"key","scancode":40,"key":"Return","down":0,"repeat":0,"pushed":1,"frame":0})",
         {"keyup 40 repeat 0"}},
        {R"({"cmd":"key","key":"NoSuchKey","id":4})",
         R"({"id":4,"ok":false,"error":"sdl_event: need scancode:N or a valid key name"})",
         {}},
        {R"({"cmd":"key","scancode":512,"id":5})",
         R"({"id":5,"ok":false,"error":"sdl_event: need scancode:N or a valid key name"})",
         {}},
        {R"({"cmd":"mouse","x":10,"y":20,"id":6})",
         R"({"id":6,"ok":true,"type":"mouse_move","x":10,"y":20,"pushed":1,"frame":0})",
         {"motion 10,20 marked"}},
        {R"({"cmd":"mouse","button":"right","x":5,"y":6,"id":7})",
         R"({"id":7,"ok":true,"type":"mouse_button","button":3,"down":1,"x":5,"y":6,"pushed":2,"frame":0})",
         {"motion 5,6 marked", "buttondown 3 at 5,6"}},
        {R"({"cmd":"mouse","button":"","down":0,"x":-4,"id":8})",
         R"({"id":8,"ok":true,"type":"mouse_button","button":1,"down":0,"x":-4,"y":-1,"pushed":1,"frame":0})",
         {"buttonup 1 at 0,0"}},
        {R"({"cmd":"mouse","button":"side","id":9})",
         R"({"id":9,"ok":false,"error":"sdl_event: button must be left/middle/right/x1/x2"})",
         {}},
        {R"({"cmd":"sdl_event","type":"mouse_wheel","y":-2,"id":10})",
         R"({"id":10,"ok":true,"type":"mouse_wheel","x":0,"y":-2,"pushed":1,"frame":0})",
         {"wheel 0,-2"}},
        {R"({"cmd":"sdl_event","type":"text","text":")" + forty + R"(","id":11})",
         R"({"id":11,"ok":true,"type":"text","text":")" + forty + R"(","events":2,"pushed":1,"frame":0})",
         {"text 31", "text 9"}},
        {R"({"cmd":"sdl_event","type":"text","text":")" + euro_at_31 + R"(","id":12})",
         R"({"id":12,"ok":true,"type":"text","text":")" + euro_at_31 +
             R"(","events":2,"pushed":1,"frame":0})",
         {"text 30", "text 3"}},
        {R"({"cmd":"sdl_event","type":"text","id":13})",
         R"({"id":13,"ok":false,"error":"sdl_event: text requires a text argument"})",
         {}},
        {R"({"cmd":"sdl_event","type":"joystick","id":14})",
         R"({"id":14,"ok":false,"error":"sdl_event: type must be key/mouse_move/mouse_button/mouse_wheel/text"})",
         {}},
    };
    for (const Case &c : cases) {
        // The request is handled on this thread while ask polls, so its events are in the queue
        // before the loop below reads them.
        EXPECT_EQ(ask(fd, c.request + "\n"), c.reply) << c.request;
        std::vector<std::string> seen;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            char line[96];
            // Each event is turned into a short text so that a whole list can be compared at once
            // and a mismatch prints readably. Only the fields a command can set are included.
            switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                std::snprintf(line, sizeof line, "%s %d repeat %d",
                              e.type == SDL_KEYDOWN ? "keydown" : "keyup", e.key.keysym.scancode,
                              e.key.repeat);
                break;
            case SDL_MOUSEMOTION:
                std::snprintf(line, sizeof line, "motion %d,%d %s", e.motion.x, e.motion.y,
                              e.motion.which == 0x67420001 ? "marked" : "warp");
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                std::snprintf(line, sizeof line, "%s %d at %d,%d",
                              e.type == SDL_MOUSEBUTTONDOWN ? "buttondown" : "buttonup", e.button.button,
                              e.button.x, e.button.y);
                break;
            case SDL_MOUSEWHEEL:
                std::snprintf(line, sizeof line, "wheel %d,%d", e.wheel.x, e.wheel.y);
                break;
            case SDL_TEXTINPUT:
                // Records the length of each piece and not its text, as the cases are about where
                // the text is split.
                std::snprintf(line, sizeof line, "text %zu", std::strlen(e.text.text));
                break;
            default:
                continue; // the queue's own events (none expected here)
            }
            seen.push_back(line);
        }
        // The lists must match in number and order. An empty list shows that a refused request
        // pushed nothing.
        EXPECT_EQ(seen, c.events) << c.request;
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
