// Whole runs through the command line at one thread and at several: the report, the summary and
// the output file must be the same bytes, on random lists with heavy duplication, on adversarial
// orders, on the real lists kept in tests/data (and the large ones where they are present) and on
// hostile lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/ChunkReader.h"
#include "common/Threads.h"
#include "tests/support/CliRun.h"
#include "tests/support/ScratchDir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

using testing::CliRun;
using testing::run;

std::string dotted(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// About 3 MB: several chunks of the default size, so that the files are read in parallel.
std::string heavyDuplication(std::mt19937& random) {
    const char* const kCaptions[] = {"Spam", "spam",    "SPAM host", "Botnet",   "",     "a",
                                     "A",    "Level 3", "level 3",   "Tor exit", "\xE4", "\xC4"};
    std::string bytes;
    while (bytes.size() < 3'000'000) {
        const std::uint32_t first = static_cast<std::uint32_t>(random() % 2000) << 8;
        const std::uint32_t last = first + static_cast<std::uint32_t>(random() % 3) * 128;
        const unsigned form = random() % 20;
        const std::string caption = kCaptions[random() % std::size(kCaptions)];
        if (form == 0) {
            bytes += caption + ":" + dotted(first) + "-" + dotted(last) + ".9\n";  // bad
        } else if (form == 1) {
            bytes += std::string(1010 + random() % 30, 'w') + ":" + dotted(first) + "/24\n";
        } else if (form == 2) {
            bytes += caption + " " + dotted(first) + "--" + dotted(last) + "\n";  // loose
        } else {
            bytes += caption + ":" + dotted(first) + "-" + dotted(last) + "\n";
        }
    }
    return bytes;
}

// Ranges in an order that troubles quicksorts, all with few distinct captions.
std::string ordered(const char* shape, std::size_t n) {
    std::string bytes;
    const std::string name = shape;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t value = k;
        if (name == "equal") {
            value = 7;
        } else if (name == "reversed") {
            value = n - k;
        } else if (name == "organ pipe") {
            value = k < n / 2 ? k : n - k;
        } else if (name == "median-of-three killer") {
            const std::size_t half = n / 2;
            value = k < half ? (k % 2 == 0 ? k + 1 : half + k) : 2 * (k - half + 1);
        }
        const auto address = static_cast<std::uint32_t>(value * 256);
        bytes += std::string(k % 3 == 0 ? "b" : "A") + ":" + dotted(address) + "-" +
                 dotted(address + 255) + "\n";
    }
    return bytes;
}

// Every command and a few option mixes.
const std::vector<std::vector<std::string>> kAllModes = {
    {"verify"},
    {"export"},
    {"export", "--keep-duplicates", "--no-sort-caption"},
    {"export", "--no-sort-address"},
    {"export", "--filter", "spam level", "--or"},
    {"export", "--filter", "a", "--exclude"},
    {"export", "--output-format", "cidr"},
};

class ParallelRuns : public ::testing::Test {
protected:
    // Each mode at --threads 1 with the default chunk size, and at more threads, also with files
    // read in chunks of 64 bytes: the same report, summary and output bytes.
    void expectSameAtEveryThreadCount(
        const std::vector<std::string>& inputs,
        const std::vector<std::vector<std::string>>& modes = kAllModes,
        const std::vector<unsigned>& threadCounts = {2u, 3u, 8u, availableCores()},
        const std::vector<unsigned>& tinyChunkThreadCounts = {1u, 3u, availableCores()}) {
        for (const auto& mode : modes) {
            const auto runWith = [&](unsigned threads) {
                std::vector<std::string> args = mode;
                const std::string output = m_dir.file("out-" + std::to_string(threads) + ".txt");
                if (mode[0] != "verify") {
                    args.insert(args.end(), {"-o", output});
                }
                args.insert(args.end(), {"--threads", std::to_string(threads)});
                args.insert(args.end(), inputs.begin(), inputs.end());
                const CliRun result = run(args);
                const std::string written =
                    mode[0] != "verify" ? testing::readBytes(output).value_or("missing") : "";
                return std::make_tuple(result.status, result.out, result.err, written);
            };
            const auto single = runWith(1);
            for (const unsigned threads : threadCounts) {
                SCOPED_TRACE(::testing::Message() << inputs[0] << " " << mode[0] << " "
                                                  << mode.size() << " threads " << threads);
                EXPECT_EQ(runWith(threads), single);
            }
            const ChunkBytesForTests tiny(64);
            for (const unsigned threads : tinyChunkThreadCounts) {
                SCOPED_TRACE(::testing::Message()
                             << inputs[0] << " " << mode[0] << " " << mode.size() << " threads "
                             << threads << ", chunks of 64 bytes");
                EXPECT_EQ(runWith(threads), single);
            }
        }
    }

    std::string file(const std::string& name, const std::string& bytes) {
        return m_dir.write(name, bytes);
    }

    testing::ScratchDir m_dir;
};

TEST_F(ParallelRuns, RandomListsWithHeavyDuplication) {
    std::mt19937 random(31337);
    expectSameAtEveryThreadCount({file("heavy.txt", heavyDuplication(random))});
}

TEST_F(ParallelRuns, AdversarialOrders) {
    for (const char* shape :
         {"equal", "sorted", "reversed", "organ pipe", "median-of-three killer"}) {
        expectSameAtEveryThreadCount({file(std::string(shape) + ".txt", ordered(shape, 34000))});
    }
}

TEST_F(ParallelRuns, RealLists) {
    for (const auto& entry : fs::directory_iterator(QUILLMERE_TEST_DATA_DIR)) {
        if (entry.path().extension() == ".txt") {
            expectSameAtEveryThreadCount({entry.path().string()});
        }
    }
}

TEST_F(ParallelRuns, HostileLines) {
    std::string bytes;
    for (int k = 0; k < 3000; ++k) {
        bytes += std::string(1023, 'a') + "1.2.3.4-1.2.3.5\n";  // a cut read before the range
        bytes += std::string(k % 5, '\0') + "x:1.1.1.1-1.1.1.1\r\n";
        bytes += "\r\r\r9.9.9.9/33\n\n";
    }
    bytes += std::string(5000, '7');  // a last line without line feed, longer than one read
    expectSameAtEveryThreadCount({file("hostile.txt", bytes)});
}

// Several regular files are read at once, by the default export and by a merged format: the
// output and the summary are those of the same entries in one file, and of a damaged file among
// them the run names that one.
TEST_F(ParallelRuns, SeveralFilesReadAtOnce) {
    std::mt19937 random(2718);
    std::vector<std::string> parts;
    std::vector<std::string> paths;
    for (int k = 0; k < 3; ++k) {
        parts.push_back(heavyDuplication(random).substr(0, 400000 * (k + 1)));
        paths.push_back(file("part-" + std::to_string(k) + ".txt", parts.back()));
    }
    const std::string joined = file("joined.txt", parts[0] + parts[1] + parts[2]);
    // A gzip header followed by garbage: a regular file whose reading fails.
    const std::string damaged = file("damaged.gz", "\x1f\x8b\x08\x00" + std::string(5000, 'z'));
    const std::vector<std::string> withDamaged = {paths[0], damaged, paths[2], damaged};
    const std::string output = m_dir.file("out.txt");
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"export"},
          std::vector<std::string>{"export", "--output-format", "cidr"}}) {
        SCOPED_TRACE(mode.size());
        const auto exportOf = [&](const std::vector<std::string>& inputs, unsigned threads) {
            std::vector<std::string> args = mode;
            args.insert(args.end(), {"-o", output, "--threads", std::to_string(threads)});
            args.insert(args.end(), inputs.begin(), inputs.end());
            const CliRun result = run(args);
            return std::make_tuple(result.status, result.out, result.err,
                                   testing::readBytes(output).value_or("missing"));
        };
        const auto expected = exportOf({joined}, 1);
        for (const unsigned threads : {1u, 2u, availableCores()}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(exportOf(paths, threads), expected);
        }
        const auto failed = exportOf(withDamaged, 1);
        EXPECT_NE(std::get<0>(failed), 0);
        EXPECT_NE((std::get<1>(failed) + std::get<2>(failed)).find("damaged.gz"),
                  std::string::npos);
        expectSameAtEveryThreadCount(withDamaged, {mode});
    }
}

// The large real lists, where the build was told where they are, read together as one run:
// the default export and the report, at one thread and at every core.
TEST_F(ParallelRuns, LargeRealLists) {
    std::vector<std::string> lists;
    if (fs::is_directory(QUILLMERE_LARGE_LISTS_DIR)) {
        for (const auto& entry : fs::directory_iterator(QUILLMERE_LARGE_LISTS_DIR)) {
            if (entry.path().extension() == ".txt") {
                lists.push_back(entry.path().string());
            }
        }
    }
    if (lists.empty()) {
        GTEST_SKIP() << "no large lists in " << QUILLMERE_LARGE_LISTS_DIR;
    }
    std::sort(lists.begin(), lists.end());
    expectSameAtEveryThreadCount(lists, {{"verify"}, {"export"}}, {availableCores()}, {});
}

}  // namespace
}  // namespace quillmere
