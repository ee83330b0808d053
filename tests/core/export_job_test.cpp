/*
 * Runs complete export jobs on real files in a scratch directory and checks the returned result,
 * the text shown and the bytes left on disk. A test writes range lists and hands their paths to
 * runExportJob, which reads and filters them, drops duplicates if asked, sorts the rest and writes
 * one output; a StringSink catches the text. Besides the output itself, many tests compare the
 * directory listing, so that a leftover temporary file fails them. The file-size limit is tried in
 * a forked child, because it holds for a whole process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/Narrow.h"
#include "common/Texts.h"
#include "core/ExportJob.h"
#include "io_test_files.h"
#include "tests/support/BytesCompare.h"
#include "tests/support/StringSink.h"

namespace quillmere {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::StringSink;
using testing::writeBytes;
namespace fs = testing::fs;

// The job takes paths and filter text as UTF-16, while the test files are named by byte strings.
std::u16string wide(const std::string& narrow) { return fromNarrowBytes(narrow); }

// Builds the expectation from the same text resource as the program, so it checks the numbers but
// not the wording. SummaryTextByteForByte spells the wording out.
std::u16string summary(int input, int invalid, int output) {
    return formatText(text(IDS_EXPORT_SUMMARY), {input, invalid, output});
}

struct Outcome {
    bool result;
    // The summary after a success, or the path concerned followed by the failure text.
    std::u16string shown;
};

// The framework makes a new fixture object for each test, so no test sees the files of another.
class ExportJobTest : public ::testing::Test {
protected:
    std::string write(std::string_view name, std::string_view bytes) {
        const std::string path = m_dir.file(name);
        writeBytes(path, bytes);
        return path;
    }

    // Runs the job and insists on its contract with the sink: one showResult, nothing else.
    Outcome run(const std::vector<std::string>& inputs, const std::string& output,
                ExportOptions options = {}, const std::string& filter = "") {
        ExportJobInput input;
        input.options = options;
        input.filterText = wide(filter);
        for (const std::string& path : inputs) {
            input.inputPaths.push_back(wide(path));
        }
        input.outputPath = wide(output);
        return run(input);
    }

    // Takes paths as UTF-16 directly, for those that have no byte form. The overload above ends
    // here too, so the check of the sink holds for both.
    Outcome run(const ExportJobInput& input) {
        StringSink sink;
        const bool result = runExportJob(input, sink);
        EXPECT_EQ(sink.calls, std::vector<std::u16string>{u"<show>"}) << "one showResult alone";
        return {result, sink.text};
    }

    ScratchDir m_dir;
};

ExportOptions appending() {
    ExportOptions options;
    options.appendOutput = true;
    return options;
}

TEST_F(ExportJobTest, SummaryTextByteForByte) {
    // Three records with one and the same range, spread over two files, and a line that is no
    // record. That line is missing from Input, the two dropped records make Invalid 2, and the
    // record read last, "z", is the one that stays.
    const std::string a = write("a.txt", "x:1.1.1.1-1.1.1.1\nbad line\ny:1.1.1.1-1.1.1.1\n");
    const std::string b = write("b.txt", "z:1.1.1.1-1.1.1.1\n");
    const Outcome outcome = run({a, b}, m_dir.file("out.txt"));
    EXPECT_TRUE(outcome.result);
    // Written out instead of calling summary(), so that a change to the text resource shows up.
    EXPECT_EQ(outcome.shown, u"[Done] \n\nInput: 3,\n Invalid: 2,\n Output: 1\n");
    // Input lines end in LF, output lines in CR LF.
    EXPECT_EQ(readBytes(m_dir.file("out.txt")), "z:1.1.1.1-1.1.1.1\r\n");
}

TEST_F(ExportJobTest, CountsAndOutputOfTheEdgeCases) {
    // Duplicates are removed by default; the rows with empty options rely on that.
    ExportOptions keepAll;
    keepAll.removeDuplicates = false;
    struct Case {
        const char* name;
        std::vector<std::string> inputs;  // file contents, one file each
        ExportOptions options;
        std::string filter;
        std::u16string summary;
        std::string output;
    };
    const Case cases[] = {
        {"three inputs, one range",
         {"a:5.5.5.5-5.5.5.6\n", "b:5.5.5.5-5.5.5.6\n", "c:5.5.5.5-5.5.5.6\n"},
         {},
         "",
         summary(3, 2, 1),
         "c:5.5.5.5-5.5.5.6\r\n"},
        {"duplicates kept",
         {"a:5.5.5.5-5.5.5.6\n", "b:5.5.5.5-5.5.5.6\n"},
         keepAll,
         "",
         summary(2, 0, 2),
         "a:5.5.5.5-5.5.5.6\r\nb:5.5.5.5-5.5.5.6\r\n"},
        {"zero range, removal on",
         {"z:0.0.0.0-0.0.0.0\nr:1.0.0.0-1.0.0.9\n"},
         {},
         "",
         summary(2, 1, 1),
         "r:1.0.0.0-1.0.0.9\r\n"},
        // Output counts the lines written, Invalid the rest: a zero range is never written.
        {"zero range, removal off",
         {"z:0.0.0.0-0.0.0.0\nr:1.0.0.0-1.0.0.9\n"},
         keepAll,
         "",
         summary(2, 1, 1),
         "r:1.0.0.0-1.0.0.9\r\n"},
        {"a zero range alone", {"z:0.0.0.0-0.0.0.0\n"}, {}, "", summary(1, 1, 0), ""},
        {"a zero range alone, removal off", {"z:0.0.0.0-0.0.0.0\n"}, keepAll, "",
         summary(1, 1, 0), ""},
        {"duplicates and zero ranges, removal off",
         {"z:0.0.0.0-0.0.0.0\nr:1.0.0.0-1.0.0.9\nz:0.0.0.0-0.0.0.0\nr:1.0.0.0-1.0.0.9\n"},
         keepAll,
         "",
         summary(4, 2, 2),
         "r:1.0.0.0-1.0.0.9\r\nr:1.0.0.0-1.0.0.9\r\n"},
        {"malformed and out-of-range lines count nowhere",
         {"junk\nr:1.0.0.0-1.0.0.9\na:1.2.3.4-5.6.7.8 x\nb:1.1.1.1/33\nc:256.1.1.1-1.1.1.1\n"},
         {},
         "",
         summary(1, 0, 1),
         "r:1.0.0.0-1.0.0.9\r\n"},
        {"filter keeps some",
         {"spam:1.0.0.0-1.0.0.1\nham:2.0.0.0-2.0.0.1\n"},
         {},
         "SPAM",
         summary(1, 0, 1),
         "spam:1.0.0.0-1.0.0.1\r\n"},
        {"filter matching nothing",
         {"spam:1.0.0.0-1.0.0.1\n"},
         {},
         "nothing",
         summary(0, 0, 0),
         ""},
        {"sorted by caption, then address",
         {"b:9.0.0.0-9.0.0.1\nB:1.0.0.0-1.0.0.1\na:5.0.0.0/8\n"},
         {},
         "",
         summary(3, 0, 3),
         "a:5.0.0.0-5.255.255.255\r\nB:1.0.0.0-1.0.0.1\r\nb:9.0.0.0-9.0.0.1\r\n"},
        {"no input files", {}, {}, "", summary(0, 0, 0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            paths.push_back(write("in" + std::to_string(i) + ".txt", c.inputs[i]));
        }
        // The old content has to vanish even when no line is written: the output is then an empty
        // file, neither the old one nor none.
        const std::string output = write("out.txt", "previous\r\n");
        const Outcome outcome = run(paths, output, c.options, c.filter);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.shown, c.summary);
        EXPECT_EQ(readBytes(output), c.output);

        // Appending adds exactly the same lines; nothing at all where none were written.
        writeBytes(output, "previous\r\n");
        // A copy of the row's options, so that the choice about duplicates holds for the second
        // run as well.
        ExportOptions append = c.options;
        append.appendOutput = true;
        const Outcome appended = run(paths, output, append, c.filter);
        EXPECT_TRUE(appended.result);
        EXPECT_EQ(appended.shown, c.summary);
        EXPECT_EQ(readBytes(output), "previous\r\n" + c.output);
        // The next row may have fewer inputs. With these gone, the listing must show the output
        // alone, and anything else was left by the job.
        for (const std::string& path : paths) {
            fs::remove(path);
        }
        EXPECT_EQ(m_dir.names(), std::vector<std::string>{"out.txt"});
    }
}

// Each failure, with what the pane says and what the output holds afterwards: always what it
// held before, and never a stray file beside it.
TEST_F(ExportJobTest, FailuresLeaveTheOutputAsItWas) {
    const std::string good = write("good.txt", "g:1.1.1.1-1.1.1.2\n");
    // Serves both as an input that cannot be read and as an output that cannot be written.
    fs::create_directory(m_dir.file("dir"));
    const std::string out = m_dir.file("out.txt");
    // 0xD800 is a high surrogate without its partner, so the string is no valid UTF-16 and cannot
    // be converted to a file name.
    const std::u16string badPath = u"bad\xD800path";
    struct Case {
        const char* name;
        std::vector<std::u16string> inputs;
        std::u16string output;
        bool append;
        // nullopt means that out.txt does not exist before and must not exist afterwards.
        std::optional<std::string> before;  // the output's content before and after
        std::u16string message;
    };
    const std::u16string readFailed(text(IDS_READ_FAILED));
    const std::u16string writeFailed(text(IDS_WRITE_FAILED));
    const std::u16string missing = wide(m_dir.file("missing.txt"));
    const std::u16string wout = wide(out);
    // The missing input comes second, so the job fails when it already has records from the first
    // and must not write them. On Linux /proc/self/mem opens but cannot be read at offset 0, where
    // nothing is mapped, and /dev/full opens but refuses writes with ENOSPC. These rows therefore
    // get past the opening and fail in the reading or writing itself.
    const Case cases[] = {
        {"second input missing, no output",
         {wide(good), missing},
         wout,
         false,
         std::nullopt,
         missing + readFailed},
        {"second input missing, overwrite",
         {wide(good), missing},
         wout,
         false,
         "old\r\n",
         missing + readFailed},
        {"second input missing, append",
         {wide(good), missing},
         wout,
         true,
         "old\r\n",
         missing + readFailed},
        {"input is a directory",
         {wide(m_dir.file("dir"))},
         wout,
         false,
         "old\r\n",
         wide(m_dir.file("dir")) + readFailed},
        {"input read error",
         {wide(good), u"/proc/self/mem"},
         wout,
         false,
         "old\r\n",
         u"/proc/self/mem" + readFailed},
        {"input path not convertible", {badPath}, wout, false, "old\r\n", badPath + readFailed},
        {"output directory missing",
         {wide(good)},
         wide(m_dir.file("nodir/out.txt")),
         false,
         std::nullopt,
         wide(m_dir.file("nodir/out.txt")) + writeFailed},
        {"output is a directory",
         {wide(good)},
         wide(m_dir.file("dir")),
         false,
         std::nullopt,
         wide(m_dir.file("dir")) + writeFailed},
        {"output is a directory, append",
         {wide(good)},
         wide(m_dir.file("dir")),
         true,
         std::nullopt,
         wide(m_dir.file("dir")) + writeFailed},
        {"output path not convertible",
         {wide(good)},
         badPath,
         false,
         std::nullopt,
         badPath + writeFailed},
        {"output path empty", {wide(good)}, u"", false, std::nullopt, writeFailed},
        {"output /dev/full",
         {wide(good)},
         u"/dev/full",
         false,
         std::nullopt,
         u"/dev/full" + writeFailed},
        {"output /dev/full, append",
         {wide(good)},
         u"/dev/full",
         true,
         std::nullopt,
         u"/dev/full" + writeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left, so that the starting state depends on this row alone.
        fs::remove(out);
        if (c.before) {
            writeBytes(out, *c.before);
        }
        ExportJobInput input;
        input.options.appendOutput = c.append;
        input.inputPaths = c.inputs;
        input.outputPath = c.output;
        const Outcome outcome = run(input);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.shown, c.message);
        // Both sides are optional, so a missing file and an empty one count as different.
        EXPECT_EQ(readBytes(out), c.before);
        std::vector<std::string> expected{"dir", "good.txt"};
        if (c.before) {
            expected.push_back("out.txt");
        }
        EXPECT_EQ(m_dir.names(), expected);
        // The listing above covers the top level only; a file dropped inside the directory would
        // go unnoticed there.
        EXPECT_TRUE(fs::is_empty(m_dir.file("dir")));
    }
}

TEST_F(ExportJobTest, DevNullTakesAnyOutput) {
    const std::string good = write("good.txt", "g:1.1.1.1-1.1.1.2\n");
    for (const ExportOptions& options : {ExportOptions{}, appending()}) {
        // The summary counts the line as written although the device keeps nothing.
        const Outcome outcome = run({good}, "/dev/null", options);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.shown, summary(1, 0, 1));
    }
}

// A file-size limit hit in the middle of the output: the write fails part-way, for real.
TEST_F(ExportJobTest, WriteLimitInTheMiddleOfTheOutput) {
    // 20,000 lines of at least 31 bytes, over 600 KB against the limit of 64 KiB set below.
    // Captions and start addresses all differ, so removing duplicates does not shrink the output.
    std::string big;
    for (unsigned i = 0; i < 20000; ++i) {
        big += "caption " + std::to_string(i) + ":10." + std::to_string(i / 256 % 256) + "." +
               std::to_string(i % 256) + ".0-10.20.30.40\n";
    }
    const std::string input = write("big.txt", big);
    struct Case {
        const char* name;
        bool append;
        std::optional<std::string> before;
        bool ignoreSignal;  // else SIGXFSZ keeps its default action, which ends the process
    };
    // The old content of 5000 bytes is well under the limit, so an append starts normally and
    // fails only on the way.
    const Case cases[] = {
        {"overwrite", false, std::string(5000, 'p'), true},
        {"append", true, std::string(5000, 'p'), true},
        {"new file", false, std::nullopt, true},
        {"new file, append", true, std::nullopt, true},
        {"overwrite, default SIGXFSZ", false, std::string(5000, 'p'), false},
        {"append, default SIGXFSZ", true, std::string(5000, 'p'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool append = c.append;
        const std::string out = m_dir.file("out.txt");
        fs::remove(out);
        if (c.before) {
            writeBytes(out, *c.before);
        }
        ExportOptions options;
        options.appendOutput = append;
        // The limit and the signal action belong to the process, and an unprivileged process
        // cannot raise a lowered hard limit again. Set in the test program itself, they would
        // affect the tests that follow.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, c.ignoreSignal ? SIG_IGN : SIG_DFL);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Calls the job directly instead of through run(): a failed expectation in the child
            // would not reach the parent, which sees the exit status alone.
            ExportJobInput in;
            in.options = options;
            in.inputPaths = {wide(input)};
            in.outputPath = wide(out);
            StringSink sink;
            const bool result = runExportJob(in, sink);
            // Exit status 0 means that the job failed and said so correctly, 1 that it claimed
            // success, 2 that it failed with the wrong text or number of calls. _exit leaves out
            // the exit handlers and the flushing of buffers inherited from the parent.
            const bool reported =
                std::count(sink.calls.begin(), sink.calls.end(), u"<show>") == 1 &&
                sink.text == wide(out) + std::u16string(text(IDS_WRITE_FAILED));
            ::_exit(result ? 1 : reported ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Catches a child ended by SIGXFSZ: under the default action the job itself has to keep
        // the signal from killing the process.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Neither the old content may be cut or extended, nor may a new file remain with the part
        // that fitted.
        EXPECT_EQ(readBytes(out), c.before);
        const std::vector<std::string> expected =
            c.before ? std::vector<std::string>{"big.txt", "out.txt"}
                     : std::vector<std::string>{"big.txt"};
        EXPECT_EQ(m_dir.names(), expected);
    }
}

TEST_F(ExportJobTest, OutputNamingAnInput) {
    const std::string other = write("other.txt", "b:2.0.0.0-2.0.0.1\n");
    // Ends in CR LF like the job's own output, which must be readable as input again.
    const std::string self = "a:1.0.0.0-1.0.0.1\r\n";
    const std::string merged = "a:1.0.0.0-1.0.0.1\r\nb:2.0.0.0-2.0.0.1\r\n";
    const std::string out = write("out.txt", self);
    // The old content has to be read before the output is replaced; emptied first, the file would
    // lose record "a" and the summary would count 1.
    EXPECT_EQ(run({out, other}, out).shown, summary(2, 0, 2));
    EXPECT_EQ(readBytes(out), merged);

    writeBytes(out, self);
    EXPECT_EQ(run({out, other}, out, appending()).shown, summary(2, 0, 2));
    // Duplicates are removed among the records read, not against what the output already holds, so
    // "a" stands in the file twice.
    EXPECT_EQ(readBytes(out), self + merged);
    EXPECT_EQ(m_dir.names(), (std::vector<std::string>{"other.txt", "out.txt"}));
}

TEST_F(ExportJobTest, SymbolicLinkOutputReplacesTheFileItPointsTo) {
    const std::string in = write("in.txt", "n:3.0.0.0-3.0.0.1\n");
    const std::string line = "n:3.0.0.0-3.0.0.1\r\n";
    fs::create_directory(m_dir.file("real"));
    const std::string real = write("real/list.txt", "old\r\n");
    ::chmod(real.c_str(), 0640);
    const std::string link = m_dir.file("link.txt");
    fs::create_symlink("real/list.txt", link);  // relative to the link's own directory
    const std::string chain = m_dir.file("chain.txt");
    // chain.txt leads to link.txt and that one to real/list.txt, so the job has two links to
    // follow.
    fs::create_symlink(link, chain);

    // A new file put in place under the given name would replace the link and leave list.txt old.
    // Both links must survive, and the file at the end gets the new content but keeps its mode
    // 0640.
    EXPECT_TRUE(run({in}, chain).result);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(chain));
    EXPECT_EQ(readBytes(real), line);
    EXPECT_EQ(testing::permissionBits(real), 0640u);

    EXPECT_TRUE(run({in}, link, appending()).result);
    EXPECT_EQ(readBytes(real), line + line);

    // The target does not exist yet: it has to be created where the link points, with the link
    // left in place.
    const std::string dangling = m_dir.file("dangling.txt");
    fs::create_symlink("real/new.txt", dangling);
    EXPECT_TRUE(run({in}, dangling).result);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(readBytes(m_dir.file("real/new.txt")), line);

    EXPECT_EQ(m_dir.names(), (std::vector<std::string>{"chain.txt", "dangling.txt", "in.txt",
                                                       "link.txt", "real"}));
    // The listing of the scratch directory does not go into "real", so files left beside the true
    // target need a look of their own. The names are sorted because the iterator gives them in no
    // fixed order.
    std::vector<std::string> inReal;
    for (const auto& entry : fs::directory_iterator(m_dir.file("real"))) {
        inReal.push_back(entry.path().filename().string());
    }
    std::sort(inReal.begin(), inReal.end());
    EXPECT_EQ(inReal, (std::vector<std::string>{"list.txt", "new.txt"}));
}

TEST_F(ExportJobTest, PermissionBits) {
    const std::string in = write("in.txt", "n:3.0.0.0-3.0.0.1\n");
    for (const mode_t mode : {0640u, 0755u, 0600u, 0604u}) {
        SCOPED_TRACE(mode);
        const std::string out = write("out.txt", "old\r\n");
        // chmod is not subject to the umask, so the file has exactly this mode before it is
        // overwritten and must have it afterwards.
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        EXPECT_TRUE(run({in}, out).result);
        EXPECT_EQ(testing::permissionBits(out), mode);
        EXPECT_EQ(readBytes(out), "n:3.0.0.0-3.0.0.1\r\n");
    }
    // A new output gets the usual mode 0666 less the umask: 027 gives 0640, 0 gives 0666 and 077
    // gives 0600, for overwriting and appending alike.
    for (const mode_t mask : {027u, 0u, 077u}) {
        SCOPED_TRACE(mask);
        for (const ExportOptions& options : {ExportOptions{}, appending()}) {
            const std::string out = m_dir.file("new.txt");
            fs::remove(out);
            // The umask holds for the whole process, so it is put back directly after the run and
            // before the checks.
            const mode_t saved = ::umask(mask);
            const bool result = run({in}, out, options).result;
            ::umask(saved);
            EXPECT_TRUE(result);
            EXPECT_EQ(testing::permissionBits(out), 0666u & ~mask);
        }
    }
}

TEST_F(ExportJobTest, SameInputsGiveTheSameFile) {
    std::mt19937 random(7);
    std::string list;
    for (unsigned i = 0; i < 5000; ++i) {
        // Four first numbers and 200 last ones make at most 800 different ranges for 5000 lines,
        // under 50 captions. Many records therefore tie in range or caption, which is where an
        // unsettled order would show.
        const unsigned a = random() % 4;
        list += "c" + std::to_string(random() % 50) + ":" + std::to_string(a) + ".0.0." +
                std::to_string(random() % 200) + "-" + std::to_string(a) + ".0.1.0\n";
    }
    const std::string in = write("in.txt", list);
    for (const bool removeDuplicates : {true, false}) {
        ExportOptions options;
        options.removeDuplicates = removeDuplicates;
        // Naming the file twice gives every record an exact twin; with removal off all 10,000 go
        // through the sort.
        ASSERT_TRUE(run({in, in}, m_dir.file("one.txt"), options).result);
        ASSERT_TRUE(run({in, in}, m_dir.file("two.txt"), options).result);
        const std::optional<std::string> one = readBytes(m_dir.file("one.txt"));
        ASSERT_TRUE(one.has_value());
        // Two empty files would be equal as well and prove nothing.
        EXPECT_FALSE(one->empty());
        EXPECT_PRED_FORMAT2(testing::bytesEqual, one, readBytes(m_dir.file("two.txt")));
    }
}

// Under the sanitizers this is the leak check of a big run: every record and caption of a
// million lines must be released.
TEST_F(ExportJobTest, MillionLineExport) {
    std::string list;
    list.reserve(40 * 1000000);
    std::mt19937 random(3);
    for (unsigned i = 0; i < 1000000; ++i) {
        // The lowest byte of v is not used: a range covers x.y.z.0 to x.y.z.255, so there are 2^24
        // possible ranges.
        const unsigned v = random();
        char line[80];
        const int n = std::snprintf(line, sizeof line, "entry %u:%u.%u.%u.%u-%u.%u.%u.255\n",
                                    i % 1000, v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, 0u,
                                    v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF);
        list.append(line, static_cast<std::size_t>(n));
        if (i % 10 == 0) {
            list.append(line, static_cast<std::size_t>(n));  // a duplicate range
        }
    }
    const std::string in = write("million.txt", list);
    // clear() alone keeps the memory; the shrink request is there to give back some 40 MB before
    // the job runs.
    list.clear();
    list.shrink_to_fit();
    const Outcome outcome = run({in}, m_dir.file("out.txt"));
    EXPECT_TRUE(outcome.result);
    // 1,100,000 records; at least the 100,000 planted duplicates go.
    EXPECT_EQ(outcome.shown.substr(0, 24), u"[Done] \n\nInput: 1100000,");
    const std::optional<std::string> written = readBytes(m_dir.file("out.txt"));
    ASSERT_TRUE(written.has_value());
    std::size_t lines = 0;
    for (const char c : *written) {
        // Each line ends in CR LF, so counting LF counts the lines.
        lines += c == '\n';
    }
    // A million draws from 2^24 ranges repeat some by chance, about 10^12 / 2^25 or 30,000,
    // besides the planted ones. Hence fewer than a million lines are expected, but far more than
    // 900,000.
    EXPECT_LE(lines, 1000000u);
    EXPECT_GT(lines, 900000u);
    // The counts shown must agree with the lines found in the file: those not written are Invalid,
    // and both together make 1,100,000.
    EXPECT_EQ(outcome.shown,
              summary(1100000, static_cast<int>(1100000 - lines), static_cast<int>(lines)));
}

}  // namespace
}  // namespace quillmere
