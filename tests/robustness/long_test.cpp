// Counters past 2^31: a stream of more than 2^31 line reads, fed through a FIFO so that nothing
// is stored, must number the line after them correctly. Built and run in optimised builds only
// (label "long"), because it reads 2 GiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Writes `count` line feeds and then `tail` into the FIFO at `path`; stops early if the reader
// goes away.
void feed(const fs::path& path, std::uint64_t count, const std::string& tail) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        return;
    }
    const std::string block(1 << 20, '\n');
    bool ok = true;
    while (ok && count > 0) {
        const std::size_t n = count < block.size() ? static_cast<std::size_t>(count) : block.size();
        std::size_t done = 0;
        while (ok && done < n) {
            const ssize_t w = ::write(fd, block.data() + done, n - done);
            ok = w > 0;
            done += ok ? static_cast<std::size_t>(w) : 0;
        }
        count -= n;
    }
    if (ok) {
        ok = ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
    }
    ::close(fd);
}

TEST(LongCounts, LineNumbersPast2To31) {
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path dir =
        fs::temp_directory_path() / ("quillmere-long-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path fifo = dir / "lines.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::uint64_t blankLines = (std::uint64_t{1} << 31) + 5;
    std::thread writer(feed, fifo, blankLines, "x:1.2.3.4 5.6.7.8\n");
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args{"verify", fifo.string()};
    const int status = runCli(args, out, err);
    writer.join();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(), fifo.string() +
                             " : following error was found\n"
                             "[ Line 2147483654 ] Syntax error\n\n");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillmere
