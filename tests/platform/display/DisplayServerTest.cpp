// The browser display's server over real loopback connections (a Boost.Beast
// client): who is let in, what is refused, and how frames and messages flow.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "DisplayPage.h"
#include "platform/display/BrowserDisplay.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/LimitedLog.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/views/Window.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Log lines from any thread.
class LogLines {
public:
    // The sink keeps a pointer to this object, so the LogLines must outlive whatever server or
    // display holds the sink. In both fixtures it is declared before the server or display, so it
    // is destroyed after it.
    DisplayServer::LogSink sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    // Returns a copy taken under the lock, so callers can scan it while other threads go on
    // appending.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Counts lines, not occurrences: a line holding the text twice adds one. It scans a snapshot,
    // so lines written during the count are not seen.
    std::size_t countContaining(const std::string& text) {
        std::size_t count = 0;
        for (const auto& line : lines()) count += line.find(text) != std::string::npos;
        return count;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The status comes from the response line. The body stays empty for a 101 answer, since after it
// the connection is no longer plain HTTP.
struct Reply {
    int status = 0;
    std::string body;
};

// One GET with the headers given (an empty value leaves the header out).
Reply get(int port, const std::string& target, const std::map<std::string, std::string>& headers,
          bool upgrade = false) {
    // Each call uses its own io_context and a fresh connection, and blocks until the answer is
    // read. The stream closes when it goes out of scope.
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    // Beast adds no Host of its own, so a case that gives an empty Host really sends a request
    // without one.
    http::request<http::empty_body> request{http::verb::get, target, 11};
    // The upgrade headers are set by hand rather than through a websocket stream, so a refusal
    // comes back as an ordinary HTTP status the test can compare. The key is a fixed sample value
    // because only the status is looked at.
    if (upgrade) {
        request.set(http::field::connection, "Upgrade");
        request.set(http::field::upgrade, "websocket");
        request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
        request.set(http::field::sec_websocket_version, "13");
    }
    // These are set after the upgrade fields, so a caller's header of the same name replaces them.
    for (const auto& [name, value] : headers)
        if (!value.empty()) request.set(name, value);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Only the header is read first, since a 101 answer has no body to wait for. Any other status
    // then reads its body through the same parser and buffer.
    http::read_header(stream, buffer, parser);
    Reply reply{static_cast<int>(parser.get().result_int()), {}};
    if (reply.status != 101) {
        http::read(stream, buffer, parser);
        reply.body = parser.get().body();
    }
    return reply;
}

// A live connection as the page opens it.
std::unique_ptr<websocket::stream<beast::tcp_stream>> openSocket(asio::io_context& io, int port,
                                                                 const std::string& token) {
    // The stream uses the caller's io_context, which must outlive it. connectAsPage uses the
    // throwing connect and handshake, so a refused connection throws here instead of returning a
    // stream.
    auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(io);
    memorant_test::connectAsPage(*ws, port, token);
    return ws;
}

class DisplayServerTest : public ::testing::Test {
protected:
    // The page directory gets just enough to recognise: a title in the index and one line of
    // script, both of which the body checks look for.
    void SetUp() override {
        std::ofstream(page.file("index.html")) << "<!DOCTYPE html><title>screen</title>";
        std::ofstream(page.file("display.js")) << "'use strict';";
        // Sink and handler are given before start, so the server has both from its first
        // connection. The handler moves each message into the shared list under the mutex, because
        // tests read that list while the server is running.
        server.setLogSink(log.sink());
        server.setMessageHandler([this](std::string message) {
            std::lock_guard lock(messagesMutex);
            messages.push_back(std::move(message));
        });
        DisplayServer::Options options;
        options.pageDirectory = page.str();
        // The oversized-message test sends 4096 bytes against this bound and expects the log line
        // to name 1024.
        options.maxMessageBytes = 1024;
        Error error;
        ASSERT_TRUE(server.start(options, &error)) << error.description();
        // The port is read back after start, since the tests build every Host, Origin and address
        // from it.
        port = server.port();
        host = "127.0.0.1:" + std::to_string(port);
    }

    std::size_t messageCount() {
        std::lock_guard lock(messagesMutex);
        return messages.size();
    }

    memorant_test::TempDir page;
    LogLines log;
    DisplayServer server;
    std::mutex messagesMutex;
    std::vector<std::string> messages;
    int port = 0;
    std::string host;
};

// The token is 32 characters and travels in the address after '#'. A second server that is never
// started already has a token unlike the first, so each server makes its own.
TEST_F(DisplayServerTest, TheAddressNamesTheLoopbackPortAndTheRunsToken) {
    EXPECT_GT(port, 0);
    EXPECT_EQ(32u, server.token().size());
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(port) + "/#" + server.token(), server.address());
    DisplayServer other;
    EXPECT_NE(server.token(), other.token());
}

TEST_F(DisplayServerTest, ThePageIsServedOnlyToRequestsThatNameTheServer) {
    const std::string origin = "http://" + host;
    // Each case gives the Host and Origin to send; an empty one is left out of the request.
    struct Case {
        const char* what;
        std::string target, host, origin;
        int status;
    };
    const Case cases[] = {
        {"the page", "/", host, "", 200},
        {"a file of the page", "/display.js", host, origin, 200},
        {"the IPv6 loopback name", "/", "[::1]:" + std::to_string(port), "", 200},
        {"localhost", "/", "localhost:" + std::to_string(port), "", 200},
        {"a rebound name", "/", "evil.example:" + std::to_string(port), "", 403},
        {"another port", "/", "127.0.0.1:1", "", 403},
        {"no Host", "/", "", "", 403},
        {"a foreign Origin", "/", host, "http://evil.example", 403},
        {"an https Origin", "/", host, "https://" + host, 403},
        {"a file outside the page", "/../../etc/passwd", host, "", 404},
        {"an unknown file", "/secret.json", host, "", 404},
    };
    // Every case goes on its own connection, so one refusal cannot affect the next.
    for (const auto& c : cases) {
        Reply reply = get(port, c.target, {{"Host", c.host}, {"Origin", c.origin}});
        EXPECT_EQ(c.status, reply.status) << c.what;
        // A refusal shows nothing of the page.
        EXPECT_EQ(c.status == 200, reply.body.find("'use strict'") != std::string::npos ||
                                       reply.body.find("<title>") != std::string::npos)
            << c.what;
    }
    // Five cases are refused with 403: the rebound name, the other port, no Host, the foreign
    // Origin and the https Origin. The two 404s are not counted, so this line is written only for
    // refusals over the Host or Origin.
    EXPECT_EQ(5u, log.countContaining("refused a request from another site"));
}

// The whole answer to raw bytes sent on a new connection.
std::string sendRaw(int port, const std::string& bytes) {
    // Reads until any error, usually end of file once the server closes. The request asks for
    // Connection: close so that this happens.
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    asio::write(socket, asio::buffer(bytes));
    std::string answer;
    beast::error_code ec;
    char chunk[4096];
    while (!ec) answer.append(chunk, socket.read_some(asio::buffer(chunk), ec));
    return answer;
}

TEST_F(DisplayServerTest, ARequestWithTwoHostHeadersIsABadRequest) {
    // The first Host names the server, so the 400 comes from the pair of them, not from a wrong
    // name.
    const std::string answer =
        sendRaw(port, "GET / HTTP/1.1\r\nHost: " + host + "\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
    // rfind from position 0 returns 0 only when the answer begins with the status line asked for.
    EXPECT_EQ(0u, answer.rfind("HTTP/1.1 400", 0)) << answer;
    EXPECT_EQ(std::string::npos, answer.find("<title>"));
}

// This is a second server with a bound of 8. It logs into the fixture's LogLines, which outlives
// it.
TEST_F(DisplayServerTest, PastTheBoundTheOldestIdleConnectionsCloseAndThePageStillAnswers) {
    DisplayServer bounded;
    bounded.setLogSink(log.sink());
    DisplayServer::Options options;
    options.pageDirectory = page.str();
    options.maxConnections = 8;
    ASSERT_TRUE(bounded.start(options));
    asio::io_context io;
    std::vector<tcp::socket> idle;
    // These are twenty connections that never send a byte. The server takes them on its own
    // thread, so its count is polled below until it falls to the bound or ten seconds pass.
    for (int i = 0; i < 20; ++i) {
        idle.emplace_back(io);
        idle.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(bounded.port())));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bounded.connectionCount() > 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_LE(bounded.connectionCount(), 8u);
    // The oldest went first: the first connection is closed, the last kept.
    char byte;
    beast::error_code ec;
    // A connection the server closed reads as end of file. The first one opened, the oldest, is
    // expected to be among those closed.
    idle.front().read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(asio::error::eof, ec);
    // A new request past the bound is still answered with the page.
    EXPECT_EQ(200, get(bounded.port(), "/", {{"Host", "127.0.0.1:" + std::to_string(bounded.port())}}).status);
    EXPECT_GE(log.countContaining("over the bound of 8"), 1u);
}

// With 1000 lines of one kind at one instant, kLinesPerKind of them are written and the rest
// counted; the summary's 995 means kLinesPerKind is 5. Lines that differ only in the number after
// "partial message" are one kind, and the summary quotes them up to there.
TEST(LimitedLog, KeepsTheFirstLinesOfEachKindAWindowAndCountsTheRest) {
    std::vector<std::string> lines;
    LimitedLog limited([&](const std::string& line) { lines.push_back(line); });
    const auto start = LimitedLog::Clock::now();
    for (int i = 0; i < 1000; ++i)
        limited.write("Display: refused a request that could not be read (partial message " + std::to_string(i) + ")",
                      start);
    // A line of another kind at the same instant is written at once, since the limit is kept per
    // kind.
    limited.write("Display: refused a live connection without the run's token", start);
    ASSERT_EQ(LimitedLog::kLinesPerKind + 1, lines.size());
    // A flush one second in writes nothing and returns when the window ends, which is when the
    // next flush is due.
    EXPECT_EQ(start + LimitedLog::kWindow, limited.flush(start + std::chrono::seconds(1)));
    // Flushing at the window's end writes the one summary line for the kind, naming the window as
    // 10 s.
    limited.flush(start + LimitedLog::kWindow);
    ASSERT_EQ(LimitedLog::kLinesPerKind + 2, lines.size());
    EXPECT_EQ("Display: left out 995 more lines like \"Display: refused a request that could not be read (partial "
              "message\" in 10 s",
              lines.back());
    // A new window writes again.
    limited.write("Display: refused a request that could not be read (partial message)", start + LimitedLog::kWindow);
    // The same kind, written at the start of the next window, is written again rather than
    // counted.
    EXPECT_EQ(LimitedLog::kLinesPerKind + 3, lines.size());
}

// Each case is an upgrade request sent through get, so a refusal is read as its HTTP status.
TEST_F(DisplayServerTest, ALiveConnectionNeedsTheTokenAndTheServersOrigin) {
    const std::string origin = "http://" + host;
    // This has the same length as the token but is all zeros, so a refusal cannot rest on length
    // alone. The prefix case below drops only the last of the 32 characters.
    const std::string wrong(server.token().size(), '0');
    struct Case {
        const char* what;
        std::string target, origin;
        int status;
    };
    const Case cases[] = {
        {"no token", "/socket", origin, 403},
        {"an empty token", "/socket?token=", origin, 403},
        {"a wrong token", "/socket?token=" + wrong, origin, 403},
        {"a prefix of the token", "/socket?token=" + server.token().substr(0, 31), origin, 403},
        {"no Origin", "/socket?token=" + server.token(), "", 403},
        {"a foreign Origin", "/socket?token=" + server.token(), "http://evil.example", 403},
        {"the token and the Origin", "/socket?token=" + server.token(), origin, 101},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, get(port, c.target, {{"Host", host}, {"Origin", c.origin}}, true).status) << c.what;
    // Even the accepted connection sends nothing, so no message is handed on.
    EXPECT_EQ(0u, messageCount());
}

TEST_F(DisplayServerTest, TextMessagesArriveAndBinaryOrOversizedOnesAreRefusedWithALogLine) {
    asio::io_context io;
    auto ws = openSocket(io, port, server.token());
    // The text message goes to the handler as it is, while the binary one is dropped with one log
    // line.
    ws->text(true);
    ws->write(asio::buffer(std::string(R"({"type":"key","key":"a"})")));
    ws->binary(true);
    ws->write(asio::buffer(std::string("\x01\x02", 2)));
    // Waits for both at once: one binary-message line and exactly one message, which is the text
    // one checked below.
    ASSERT_TRUE(memorant_test::runMainLoopUntil(
        [&] { return log.countContaining("ignored a binary message") == 1 && messageCount() == 1; }));
    {
        std::lock_guard lock(messagesMutex);
        EXPECT_EQ(R"({"type":"key","key":"a"})", messages.front());
    }

    // Over the bound: the connection is closed, nothing is handed on.
    ws->text(true);
    // This is four times the fixture's 1024-byte bound.
    ws->write(asio::buffer(std::string(4096, 'x')));
    beast::flat_buffer buffer;
    beast::error_code ec;
    // The server closes the connection rather than answering, so the read ends with an error.
    ws->read(buffer, ec);
    EXPECT_TRUE(ec);
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return log.countContaining("a message over 1024 bytes") == 1; }));
    // The count is still one, because the oversized message was never handed on.
    EXPECT_EQ(1u, messageCount());
    // Closing the connection also takes it off the count of viewers.
    EXPECT_TRUE(memorant_test::runMainLoopUntil([&] { return server.viewerCount() == 0; }));
}

TEST_F(DisplayServerTest, WhileReadingIsPausedMessagesWaitAndAllArriveInOrderOnceItResumes) {
    asio::io_context io;
    auto ws = openSocket(io, port, server.token());
    // Waits until the server counts the connection as a viewer before pausing, so the messages
    // below go to a connection it is reading.
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return server.viewerCount() == 1; }));
    server.setReadingPaused(true);
    ws->text(true);
    // The read under way when the pause came may still take one message.
    constexpr int kMessages = 200;
    // These short writes are expected to complete while the server reads none of them, as 200
    // short messages fit in the socket buffers.
    for (int i = 0; i < kMessages; ++i) ws->write(asio::buffer(std::to_string(i)));
    EXPECT_LE(messageCount(), 1u);
    server.setReadingPaused(false);
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return messageCount() == kMessages; }));
    std::lock_guard lock(messagesMutex);
    // Order is checked index by index: message i must be the string of i.
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(std::to_string(i), messages[static_cast<std::size_t>(i)]);
}

// Each frame is its number followed by 8 MiB of 'f', so the first bytes tell which frame arrived.
// Frame 0 reads as "0ff" and the last as "19f".
TEST_F(DisplayServerTest, ASlowPageGetsTheNewestFrameNotAQueueAndEveryPageGetsIt) {
    asio::io_context io;
    auto slow = openSocket(io, port, server.token());
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return server.viewerCount() == 1; }));
    // Frames far larger than the socket buffers, while the page reads nothing.
    constexpr int kFrames = 20;
    // All twenty are published before the page reads any. For a page that is behind, only the
    // newest waits to be sent, so most are never sent.
    for (int i = 0; i < kFrames; ++i) server.publishFrame(std::to_string(i) + std::string(8 << 20, 'f'));
    std::vector<std::string> received;
    // Reads until a frame beginning with "19", the last one published.
    while (received.empty() || received.back().rfind(std::to_string(kFrames - 1), 0) != 0) {
        beast::flat_buffer buffer;
        slow->read(buffer);
        received.push_back(beast::buffers_to_string(buffer.data()).substr(0, 3));
    }
    // Fewer than four reads means the page got frame 0, already under way, and then only newer
    // ones, not all twenty in order.
    EXPECT_LT(received.size(), 4u);
    EXPECT_EQ("0ff", received.front());

    // A page that comes later gets the newest at once.
    auto late = openSocket(io, port, server.token());
    beast::flat_buffer buffer;
    late->read(buffer);
    // Only the first two bytes, "19", are compared, and the frame arrives as a binary message.
    EXPECT_EQ(std::to_string(kFrames - 1), beast::buffers_to_string(buffer.data()).substr(0, 2));
    EXPECT_TRUE(late->got_binary());
}

TEST_F(DisplayServerTest, AnUpdateGoesToAPageThatHasTheFrameBeforeAndTheWholeFrameToAnyOther) {
    asio::io_context io;
    auto slow = openSocket(io, port, server.token());
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return server.viewerCount() == 1; }));
    // Counts calls of the whole-frame makers, to show that one is made only when some page needs
    // it.
    std::atomic<int> wholesMade{0};
    auto update = [&](const std::string& name, std::size_t padding = 0) {
        // The maker may be called after update returns, so it holds its own copy of the name and a
        // reference to the counter, which lives to the end of the test.
        server.publishFrame("update " + name + std::string(padding, 'f'), [&wholesMade, name] {
            ++wholesMade;
            return "whole " + name;
        });
    };
    // The first twelve bytes are enough to name each frame: "update 1" followed by four of its
    // padding characters is twelve.
    auto read = [](websocket::stream<beast::tcp_stream>& ws) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        return beast::buffers_to_string(buffer.data()).substr(0, 12);
    };
    server.publishFrame("whole 0");
    EXPECT_EQ("whole 0", read(*slow));
    // The page is still reading an update larger than the socket buffers when two more come: it skips
    // the first of them, so the second, which builds on it, would leave a wrong picture.
    update("1", 8 << 20);
    // Waits until bytes of update 1 have reached the page's socket, so the server is under way
    // with it when updates 2 and 3 come.
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return slow->next_layer().socket().available() > 0; }));
    update("2");
    update("3");
    // Update 1 arrives whole. Update 2 is skipped, so update 3 cannot be applied to what the page
    // has, and its whole frame is sent instead.
    EXPECT_EQ("update 1ffff", read(*slow));
    EXPECT_EQ("whole 3", read(*slow));
    // A page that keeps up gets the update alone.
    update("4");
    // Holding frame 3, the page can take update 4 as it is.
    EXPECT_EQ("update 4", read(*slow));
    // A new page gets the whole frame, made once for any number of pages.
    auto late = openSocket(io, port, server.token());
    auto later = openSocket(io, port, server.token());
    EXPECT_EQ("whole 4", read(*late));
    EXPECT_EQ("whole 4", read(*later));
    // Two makers ran: one for frame 3 for the slow page, and one for frame 4, shared by both new
    // pages.
    EXPECT_EQ(2, wholesMade);
}

TEST_F(DisplayServerTest, APingIsAnsweredAtOnceWithItsPongAndGoesNoFurther) {
    asio::io_context io;
    auto ws = openSocket(io, port, server.token());
    ws->text(true);
    // A ping with an id is answered by the server itself.
    ws->write(asio::buffer(std::string(R"({"type":"ping","id":7})")));
    beast::flat_buffer buffer;
    ws->read(buffer);
    // The pong comes as a text message and is compared as JSON, so the order of its fields does
    // not matter.
    EXPECT_TRUE(ws->got_text());
    EXPECT_EQ(nlohmann::json::parse(R"({"type":"pong","id":7})"),
              nlohmann::json::parse(beast::buffers_to_string(buffer.data())));
    // Anything else that names a ping is input as before.
    const std::string input = R"({"type":"key","key":"ping"})";
    ws->write(asio::buffer(input));
    // Only the key message reaches the handler, so a count of one shows the ping never did.
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return messageCount() == 1; }));
    std::lock_guard lock(messagesMutex);
    EXPECT_EQ(input, messages.front());
}

// A browser display on a page of its own, its log lines kept, and one live
// connection that sends text.
class BrowserDisplayInputTest : public ::testing::Test {
protected:
    // A bare index page is enough here, since these tests only send text to the display and read
    // its log, frames or pongs.
    void SetUp() override {
        std::ofstream(page.file("index.html")) << "<!DOCTYPE html>";
        display.setLogSink(log.sink());
        BrowserDisplay::Options options;
        options.pageDirectory = page.str();
        ASSERT_TRUE(display.start(options));
        // The connection goes to the display's own server, with that server's token.
        ws = openSocket(io, display.server().port(), display.server().token());
        ws->text(true);
    }

    memorant_test::TempDir page;
    LogLines log;
    BrowserDisplay display;
    asio::io_context io;
    std::unique_ptr<websocket::stream<beast::tcp_stream>> ws;
};

TEST_F(BrowserDisplayInputTest, MalformedAndUnknownMessagesAreLoggedOnceEachAndIgnored) {
    // Seven messages, each wrong in one way: not JSON, an array, an unknown type, a pointer
    // without coordinates, an x out of range, an empty key and a negative location.
    for (const std::string message :
         {"not json {", "[1,2]", R"({"type":"launch-missiles"})", R"({"type":"pointer","phase":"down"})",
          R"({"type":"pointer","phase":"down","x":1e308,"y":1,"t":0})", R"({"type":"key","key":""})",
          R"({"type":"edit","location":-1,"length":0,"text":"x"})"})
        ws->write(asio::buffer(message));
    // Each one is logged once as ignored.
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return log.countContaining("ignored a message") == 7; }));
    // Running what is still queued lets any further line show before all lines are counted, so
    // seven means nothing else was logged.
    memorant_test::drainMainLoop();
    EXPECT_EQ(7u, log.lines().size());
    EXPECT_EQ(1u, log.countContaining("unknown type \"launch-missiles\""));
}

TEST_F(BrowserDisplayInputTest, MessagesNestedPastTheBoundAreRefusedAndTheProgramRunsOn) {
    // Builds head, then depth opening brackets, the same number of closing ones, then tail; depth
    // 2 puts "[[]]" between them.
    const auto nested = [](const std::string& head, std::size_t depth, const std::string& tail) {
        return head + std::string(depth, '[') + std::string(depth, ']') + tail;
    };
    // Both nestings are far past the bound. Each is refused with a log line, and the program keeps
    // running to answer the ping below.
    ws->write(asio::buffer(nested(R"({"type":"ping","a":)", 75000, "}")));
    ws->write(asio::buffer(nested(R"({"type":"web","tab":"t","frame":1,"doc":"d","kind":"message","name":"events","body":)",
                                  50000, "}")));
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return log.countContaining("nested deeper than 100") == 2; }));
    // Within the bound, a ping is answered as ever.
    ws->write(asio::buffer(nested(R"({"type":"ping","a":)", 90, "}")));
    beast::flat_buffer buffer;
    // The display also sends frames as binary messages, so reading goes on until a text one, the
    // pong.
    do {
        buffer.clear();
        ws->read(buffer);
    } while (!ws->got_text());
    // The pong begins with the ping's nested field, so that field is sent back with it.
    EXPECT_EQ(0u, beast::buffers_to_string(buffer.data()).rfind(R"({"a":[[[)", 0));
}

TEST_F(BrowserDisplayInputTest, InputFasterThanTheAppTakesItWaitsInsteadOfBeingDropped) {
    // Far more than the bound, sent while the main loop takes none of them.
    constexpr std::size_t kMessages = 3 * BrowserDisplay::kMaxPendingMessages;
    for (std::size_t i = 0; i < kMessages; ++i) ws->write(asio::buffer(std::string("not json {")));
    ws->write(asio::buffer(std::string(R"({"type":"last"})")));
    // The server's thread reads until the bound and pauses (the main loop still takes nothing).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // This waiting loop only yields and never runs the main loop, so nothing is taken while the
    // server's thread fills the bound and pauses.
    while (log.countContaining("input comes faster than the app takes it; reading paused") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The pause is logged once, however many messages are still waiting to be read.
    ASSERT_EQ(1u, log.countContaining("input comes faster than the app takes it; reading paused"));
    // Then every message is taken, in the end, in order (the log counts
    // repeats of a line past its first few).
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return log.countContaining("unknown type \"last\"") == 1; }));
    // The log repeats that line only kLinesPerKind times, so its count cannot be compared with
    // kMessages. The unknown-type line for "last", the final message sent, shows that the rest
    // were taken before it.
    EXPECT_EQ(LimitedLog::kLinesPerKind, log.countContaining("ignored a message (not JSON"));
}

// A window whose frame header gives 390 by 844, with a button titled "Study". A frame is sent only
// after a pass in which something changed.
TEST(BrowserDisplay, AFrameIsTheElementsHeaderAndThePNGOfTheScreenSentOnlyWhenItChanged) {
    memorant_test::TempDir page;
    std::ofstream(page.file("index.html")) << "<!DOCTYPE html>";
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto button = std::make_shared<Button>(Rect(20, 100, 120, 44));
    button->setTitle("Study", ControlStateNormal);
    window->addSubview(button);
    BrowserDisplay display;
    ASSERT_TRUE(display.start(BrowserDisplay::Options{0, 1, page.str()}));
    asio::io_context io;
    auto ws = openSocket(io, display.server().port(), display.server().token());
    // (Each pass does what is queued first, as the program's passes do.)
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] {
        memorant_test::drainMainLoop();
        display.passEnded(true);
        return display.framesSent() == 1;
    }));
    beast::flat_buffer buffer;
    ws->read(buffer);
    ASSERT_TRUE(ws->got_binary());
    const std::string frame = beast::buffers_to_string(buffer.data());
    ASSERT_GT(frame.size(), 4u);
    // The first four bytes are the header's length, high byte first: bytes 00 00 01 2C give 300,
    // so the header is bytes 4 to 303 and the PNG starts at 304.
    const std::size_t length = (std::size_t(std::uint8_t(frame[0])) << 24) |
                               (std::size_t(std::uint8_t(frame[1])) << 16) |
                               (std::size_t(std::uint8_t(frame[2])) << 8) | std::size_t(std::uint8_t(frame[3]));
    // The check is strictly less, so at least one byte follows the header.
    ASSERT_LT(4 + length, frame.size());
    auto header = nlohmann::json::parse(frame.substr(4, length));
    EXPECT_EQ(390, header["width"]);
    EXPECT_EQ(844, header["height"]);
    EXPECT_NE(std::string::npos, header["elements"].dump().find(R"("name":"Study")"));
    // The PNG signature begins right after the header.
    EXPECT_EQ("\x89PNG", frame.substr(4 + length, 4));

    // Passes that change nothing send nothing, over several frame intervals; a change is sent.
    const auto start = std::chrono::steady_clock::now();
    // For 100 ms every pass ends with nothing changed, and the count must stay at one.
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] {
        display.passEnded(true);
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100);
    }));
    EXPECT_EQ(1u, display.framesSent());
    // Changing the title changes the screen, so a following pass sends a second frame.
    button->setTitle("Studied", ControlStateNormal);
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] {
        display.passEnded(true);
        return display.framesSent() == 2;
    }));
}

TEST_F(BrowserDisplayInputTest, ThePictureHasAsManyPixelsAPointAsThePagesDisplayUpToTheFinest) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    // The scale of the next frame that shows the screen at rest, and the
    // width of the picture the page keeps then. A pass that leaves work
    // queued (the server's thread may post between passes on a busy machine)
    // sends its frame as moving, and one more follows to say the screen is
    // still.
    std::size_t read = 0;
    // The picture lives across frames, so each update is applied on top of what the earlier frames
    // built.
    memorant_test::FramePicture picture;
    // Returns {0, 0} when no frame comes in time or a frame cannot be applied, which makes the
    // comparisons below fail.
    const auto nextFrame = [&]() -> std::pair<double, int> {
        for (;;) {
            if (!memorant_test::runMainLoopUntil([&] {
                    memorant_test::drainMainLoop();
                    display.passEnded(true);
                    return display.framesSent() > read;
                }))
                return {0, 0};
            beast::flat_buffer buffer;
            // Skips text messages until the next binary one, which is a frame.
            do {
                buffer.clear();
                ws->read(buffer);
            } while (!ws->got_binary());
            ++read;
            std::string why;
            if (!picture.apply(beast::buffers_to_string(buffer.data()), &why)) {
                ADD_FAILURE() << why;
                return {0, 0};
            }
            // A frame marked as animating is applied but not returned, and the loop waits for the
            // one that follows.
            if (picture.header().value("animating", false)) continue;
            return {picture.header()["scale"].get<double>(), cairo_image_surface_get_width(picture.surface())};
        }
    };
    // With no density from the page yet, the scale is 2, so the picture is 390 × 2 = 780 pixels
    // wide.
    ASSERT_EQ(std::make_pair(2.0, 780), nextFrame());  // until the page says
    struct Case {
        const char* density;
        double scale;
    };
    // From these cases, 1 gives scale 1, 1.5 gives 2, 0.75 gives 1, and 3 is held to 2, the
    // finest. The last case checks that the scale comes back down.
    for (const auto& [density, scale] : {Case{"1", 1}, Case{"1.5", 2}, Case{"0.75", 1}, Case{"3", 2}, Case{"1", 1}}) {
        ws->write(asio::buffer(std::string(R"({"type":"density","scale":)") + density + "}"));
        const auto [frameScale, width] = nextFrame();
        EXPECT_EQ(scale, frameScale) << density;
        // The picture's width is the 390-point screen times the scale, for example 390 × 2 = 780
        // for density 1.5.
        EXPECT_EQ(static_cast<int>(390 * scale), width) << density;
    }
    // A density that is none changes nothing.
    for (const std::string bad : {R"({"type":"density"})", R"({"type":"density","scale":"2"})",
                                  R"({"type":"density","scale":0})", R"({"type":"density","scale":-2})"})
        ws->write(asio::buffer(bad));
    // There are four bad densities: none, a string, zero and a negative number. Each one logs "no
    // density".
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return log.countContaining("no density") == 4; }));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] {
        // Ends passes for 100 ms with no density changed, so no frame is sent and the frames read
        // match those sent.
        display.passEnded(false);
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100);
    }));
    EXPECT_EQ(read, display.framesSent());
}

// Names one lowercase label below localhost, on the server's port, reach only the request handler.
// Everything else on such a host is refused.
TEST_F(DisplayServerTest, HostsBelowLocalhostReachOnlyTheRequestHandler) {
    DisplayServer frames;
    frames.setLogSink(log.sink());
    std::vector<std::string> offered;
    std::mutex offeredMutex;
    std::vector<std::thread> answering;
    // The handler records every target it is offered and takes only paths under /frame/. It
    // answers those later, from another thread, through a copy of the responder.
    frames.setRequestHandler([&](const std::string& target, const DisplayServer::Responder& respond) {
        std::lock_guard lock(offeredMutex);
        offered.push_back(target);
        if (target.rfind("/frame/", 0) != 0) return false;
        // Answered later, from another thread.
        answering.emplace_back([respond] {
            respond({200, "text/plain", "framed", {{"Content-Security-Policy", "sandbox"}}});
        });
        // Returning true tells the server the request is taken and will be answered through
        // respond. Returning false leaves it refused, which is 403 in the cases below.
        return true;
    });
    DisplayServer::Options options;
    options.pageDirectory = page.str();
    ASSERT_TRUE(frames.start(options));
    const std::string port = std::to_string(frames.port());
    struct Case {
        const char* what;
        std::string target, host;
        int status;
        std::string body;
    };
    // Only the first case gets a response from the handler. The two-label name, the capitals and
    // the other port are refused without the handler being offered anything, and the page's own
    // host answers the frame path with 404.
    const Case cases[] = {
        {"a frame's path", "/frame/x/doc.html", "abc123.localhost:" + port, 200, "framed"},
        {"a path the handler does not take", "/other", "abc123.localhost:" + port, 403, ""},
        {"the page's own files", "/display.js", "abc123.localhost:" + port, 403, ""},
        {"a name of two labels", "/frame/x/doc.html", "a.b.localhost:" + port, 403, ""},
        {"a name with capitals", "/frame/x/doc.html", "ABC.localhost:" + port, 403, ""},
        {"another port", "/frame/x/doc.html", "abc.localhost:1", 403, ""},
        {"the page's host", "/frame/x/doc.html", "127.0.0.1:" + port, 404, ""},
    };
    for (const auto& c : cases) {
        const Reply reply = get(frames.port(), c.target, {{"Host", c.host}});
        EXPECT_EQ(c.status, reply.status) << c.what;
        // Only the frame case has a body to compare.
        if (!c.body.empty()) {
            EXPECT_EQ(c.body, reply.body) << c.what;
        }
    }
    // No live connection on a frame's host, with or without the token.
    EXPECT_EQ(403, get(frames.port(), "/socket?token=" + frames.token(),
                       {{"Host", "abc.localhost:" + port}, {"Origin", "http://abc.localhost:" + port}}, true)
                       .status);
    // The handler saw exactly the first three cases' targets, in order. The live connection on a
    // frame's host was refused without reaching it.
    std::lock_guard lock(offeredMutex);
    EXPECT_EQ(offered, (std::vector<std::string>{"/frame/x/doc.html", "/other", "/display.js"}));
    // Every answering thread is joined before the vector is destroyed, as destroying a joinable
    // std::thread ends the program.
    for (auto& thread : answering) thread.join();
}

}  // namespace
