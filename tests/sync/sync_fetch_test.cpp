// The sync's fetching, through the real program against a local HTTP server
// (tests/sync/http_server.py on 127.0.0.1) that the test starts: 200 with ETag and
// Last-Modified, then 304; 404; 500 then 200; a slow body; a truncated body; an HTML error page;
// a gzip body; a redirect loop; a body over the size limit; and a last good copy standing in for
// a bad fetch. Each time: the exit status, the report, what the cache holds and what was applied.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/sync/SyncTestSupport.h"

namespace quillmere {
namespace {

using testing::ProgramRun;
using testing::runSync;

// The server, one for the whole program.
struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string log;
};

Server& server() {
    static Server s;
    return s;
}

class SyncFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Server& s = server();
        const std::string dir = ::testing::TempDir() + "quillmere-http-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        s.log = dir + "/requests.log";
        const std::string portFile = dir + "/port";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, portFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> argv = {"python3", QUILLMERE_HTTP_SERVER, s.log};
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        if (posix_spawnp(&s.pid, "python3", &actions, nullptr, args.data(), environ) != 0) {
            s.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 100 && s.pid > 0 && s.port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string text = testing::readBytes(portFile).value_or("");
            if (!text.empty() && text.back() == '\n') {
                s.port = std::stoi(text);
            }
        }
    }

    static void TearDownTestSuite() {
        if (server().pid > 0) {
            ::kill(server().pid, SIGTERM);
            ::waitpid(server().pid, nullptr, 0);
        }
    }

    void SetUp() override {
        ASSERT_NE(server().port, 0) << "the test HTTP server (python3) did not start";
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server().port) + path;
    }

    // A configuration with one fetched source at `path` and a cidr file target.
    std::string config(const std::string& path, const std::string& extra = "") {
        return m_dir.write("sync.toml", "[[sources]]\nname = \"web\"\nurl = \"" + url(path) +
                                            "\"\n" + extra + "\n[[targets.file]]\npath = \"" +
                                            m_dir.file("out.cidr") + "\"\nformat = \"cidr\"\n");
    }

    // The requests for `path` the server has seen, as logged.
    static std::vector<std::string> requests(const std::string& path) {
        std::vector<std::string> lines;
        std::istringstream in(testing::readBytes(server().log).value_or(""));
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with(path + " ")) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The report's line for the source.
    static std::string sourceLine(const ProgramRun& run) {
        return run.err.substr(0, run.err.find('\n'));
    }

    testing::ScratchDir m_dir;
};

constexpr const char* kApplied = "1.2.3.0/24\n5.6.7.8\n";

TEST_F(SyncFetchTest, ValidatorsGiveNotModified) {
    for (const char* path : {"/etag", "/last-modified"}) {
        SCOPED_TRACE(path);
        const std::string cfg = config(path);
        const ProgramRun first = runSync(m_dir, {cfg});
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(sourceLine(first), "source web: fetched, 2 entries");
        EXPECT_EQ(m_dir.read("cache/web.body"), "a:1.2.3.0-1.2.3.255\nb:5.6.7.8-5.6.7.8\n");
        EXPECT_EQ(m_dir.read("out.cidr"), kApplied);
        const ProgramRun second = runSync(m_dir, {cfg});
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(sourceLine(second), "source web: not modified, 2 entries");
        const std::vector<std::string> seen = requests(path);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1], std::string(path) == "/etag"
                               ? "/etag \"v1\" -"
                               : "/last-modified - Wed, 30 Dec 2026 10:00:00 GMT");
        EXPECT_NE(m_dir.read("cache/web.meta").find("good-since "), std::string::npos);
        // The URL is not kept, only its digest.
        EXPECT_EQ(m_dir.read("cache/web.meta").find("127.0.0.1"), std::string::npos);
        std::filesystem::remove_all(m_dir.file("cache"));
        std::filesystem::remove_all(m_dir.file("state"));
    }
}

// Without a good copy, a source that cannot be fetched applies nothing.
TEST_F(SyncFetchTest, FailedFetches) {
    struct Case {
        const char* path;
        const char* extra;
        std::string line;
        std::size_t requests;
    };
    const Case kCases[] = {
        {"/missing", "", "source web: failed, 0 entries (HTTP status 404)", 1},
        {"/slow", "timeout = 1\n", "source web: failed, 0 entries (Operation timed out after", 3},
        {"/truncated", "", "source web: failed, 0 entries (transfer closed with", 3},
        {"/html", "", "source web: failed, 0 entries (the new body: an HTML page, not a list)", 1},
        {"/loop", "", "source web: failed, 0 entries (Maximum (5) redirects followed)", 6},
        {"/huge", "",
         "source web: failed, 0 entries (the body is larger than 536870912 bytes)", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        m_dir.write("out.cidr", "old\n");
        const ProgramRun run = runSync(m_dir, {config(c.path, c.extra)});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(sourceLine(run).starts_with(c.line)) << run.err;
        EXPECT_NE(run.err.find("refused: a source could not be read and has no good copy\n"),
                  std::string::npos);
        EXPECT_EQ(m_dir.read("out.cidr"), "old\n");
        EXPECT_EQ(requests(c.path).size(), c.requests);
        // Nothing of the failed body is kept.
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("cache/web.body")));
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("cache/.web.part")));
    }
}

TEST_F(SyncFetchTest, RetriesAndDecodes) {
    struct Case {
        const char* path;
        std::size_t requests;
    };
    for (const Case c : {Case{"/flaky", 2}, Case{"/gzip", 1}, Case{"/list.gz", 1}}) {
        SCOPED_TRACE(c.path);
        std::filesystem::remove_all(m_dir.file("state"));
        const ProgramRun run = runSync(m_dir, {config(c.path)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(sourceLine(run), "source web: fetched, 2 entries");
        EXPECT_EQ(m_dir.read("out.cidr"), kApplied);
        EXPECT_EQ(requests(c.path).size(), c.requests);
    }
}

// A bad fetch after a good one: the last good copy is applied, the source is stale (exit 1), and
// the cache keeps the good body.
TEST_F(SyncFetchTest, LastGoodCopyStandsIn) {
    for (const char* then : {"404", "500", "html", "empty"}) {
        SCOPED_TRACE(then);
        std::filesystem::remove_all(m_dir.file("cache"));
        std::filesystem::remove_all(m_dir.file("state"));
        const std::string path = std::string("/good-then-") + then;
        // Read as a list (into the merged records straight) and in the automatic format.
        const std::string cfg =
            config(path, std::string(then) == "404" || std::string(then) == "html"
                             ? "format = \"list\"\n"
                             : "");
        ASSERT_EQ(runSync(m_dir, {cfg}).status, 0);
        const std::string body = m_dir.read("cache/web.body");
        m_dir.write("out.cidr", "old\n");
        const ProgramRun run = runSync(m_dir, {"--json", cfg});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(sourceLine(run).starts_with("source web: stale, the last good copy of "))
            << run.err;
        EXPECT_NE(run.out.find("\"status\":\"stale\""), std::string::npos) << run.out;
        EXPECT_EQ(m_dir.read("out.cidr"), kApplied);
        EXPECT_EQ(m_dir.read("cache/web.body"), body);
    }
    // A changed list that is good replaces the copy.
    std::filesystem::remove_all(m_dir.file("cache"));
    const std::string cfg = config("/good-then-changed");
    ASSERT_EQ(runSync(m_dir, {cfg}).status, 0);
    const ProgramRun changed = runSync(m_dir, {"--force", cfg});
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(m_dir.read("cache/web.body"), "a:1.2.3.0-1.2.3.255\n");
    EXPECT_EQ(m_dir.read("out.cidr"), "1.2.3.0/24\n");
}

}  // namespace
}  // namespace quillmere
