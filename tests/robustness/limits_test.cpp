// Resource limits: running out of memory in the middle of an export.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "tests/support/Sanitizers.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, so a missing output fails the
    // comparison with its expected text.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process's virtual memory size in bytes, from /proc/self/status.
std::size_t virtualMemorySize() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        // Drops the rest of the line, so that the next word read is again a key at the start of a
        // line.
        status.ignore(4096, '\n');
    }
    return 0;
}

TEST(Limits, ExportOutOfMemoryReportsAndLeavesTheOutputAlone) {
#ifdef QUILLMERE_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any useful RLIMIT_AS";
#endif
    const fs::path dir =
        fs::temp_directory_path() / ("quillmere-oom-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path input = dir / "big.txt";
    {
        std::ofstream out(input, std::ios::binary);
        const std::string caption(120, 'c');
        for (int i = 0; i < 400'000; ++i) {
            // The shifts bind tighter than the masks: i = 70000 gives 10.1.17.112. The second
            // octet stays at 6 or below, so each range starts below its end, and the number after
            // the caption makes each entry distinct.
            out << caption << i << ":10." << (i >> 16 & 255) << '.' << (i >> 8 & 255) << '.'
                << (i & 255) << "-10.255.255.255\n";
        }
    }
    const fs::path output = dir / "out.txt";
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file
    // before the fork.
    std::ofstream(output, std::ios::binary) << "keep me\n";
    const fs::path errors = dir / "stderr.txt";

    // The limit is set in a child because it holds for a whole process and would otherwise starve
    // the test runner too.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // About 60 MB are needed to hold the records; allow 32 MB more than is mapped now.
        const rlim_t limit = virtualMemorySize() + (32u << 20);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_AS, &rl);
        std::ostringstream out;
        std::ostringstream err;
        const std::vector<std::string> args{"export", "-o", output.string(), input.string()};
        const int status = runCli(args, out, err);
        // The string streams exist only in the child's memory, so a file carries them to the
        // parent. With both texts joined, the exact match below also proves that nothing went to
        // `out`.
        std::ofstream(errors) << err.str() << out.str();
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An uncaught std::bad_alloc would abort the child, which shows here as an end by signal.
    ASSERT_TRUE(WIFEXITED(status)) << "the export did not end normally";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(errors), "out of memory\n");
    EXPECT_EQ(readFile(output), "keep me\n");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir)) {
        left.push_back(entry.path().filename());
    }
    // The three are big.txt, out.txt and stderr.txt.
    EXPECT_EQ(left.size(), 3u) << "a temporary file was left behind";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillmere
