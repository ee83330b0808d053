// `quillmere-cli sync` with local sources, through the real program: the configuration's
// errors, the merged result in file targets, the report and its JSON, the guards, stale and
// failed sources, and --dry-run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sync/SyncTestSupport.h"

namespace quillmere {
namespace {

using testing::ProgramRun;
using testing::runSync;

// Each test gets a fresh fixture, and so its own scratch folder, but the runs inside one test
// share that folder. The later runs rely on this: the files and state left by one run are what the
// next is compared with.
class SyncTest : public ::testing::Test {
protected:
    // A configuration with the sources `one` (a list) and `two` (CIDR lines), the allow list
    // `ours`, a list and a cidr file target, and `extra` appended.
    std::string config(const std::string& extra = "") {
        return m_dir.write("sync.toml",
                           "[[sources]]\nname = \"one\"\npath = \"" + m_dir.file("one.txt") +
                               "\"\ncaption = \"One: \"\n\n"
                               "[[sources]]\nname = \"two\"\nurl = \"file://" +
                               m_dir.file("two.cidr") + "\"\nformat = \"cidr\"\n\n"
                               "[[allow]]\nname = \"ours\"\npath = \"" + m_dir.file("allow.txt") +
                               "\"\n\n"
                               "[[targets.file]]\npath = \"" + m_dir.file("out.txt") +
                               "\"\n\n[[targets.file]]\npath = \"" + m_dir.file("out.cidr") +
                               "\"\nformat = \"cidr\"\n" + extra);
    }

    void writeLists(const std::string& one, const std::string& two) {
        m_dir.write("one.txt", one);
        m_dir.write("two.cidr", two);
        m_dir.write("allow.txt", "mine:10.1.0.0-10.1.255.255\n");
    }

    // Empty when `json` is valid against docs/schema/sync.schema.json, else the error.
    std::string schemaInvalidity(const std::string& json) {
        // This leaves report.json in the scratch folder, so a test that lists the folder must do
        // so before calling the helper.
        m_dir.write("report.json", json);
        // The shell is there for the `<` redirection, as the validator takes the JSON on its
        // standard input. The paths stand in single quotes, so they may hold spaces but no single
        // quote. If Python cannot be started, the shell's error text comes back and the caller's
        // comparison with "" fails.
        const ProgramRun r = testing::runProgram(
            {"/bin/sh", "-c",
             "/usr/bin/python3 '" QUILLMERE_SOURCE_DIR "/tests/cli/validate_json.py' '"
             QUILLMERE_SOURCE_DIR "/docs/schema/sync.schema.json' < '" +
                 m_dir.file("report.json") + "'"},
            m_dir);
        return r.status == 0 ? "" : r.out + r.err;
    }

    testing::ScratchDir m_dir;
};

// 256 addresses and one more: 257 in two entries, which the totals expected below build on.
constexpr const char* kOne = "a:1.2.3.0-1.2.3.255\nb:5.6.7.8-5.6.7.8\n";
// The comment line is not counted, so this is one entry of 16,777,216 addresses.
constexpr const char* kTwo = "# a comment\n10.0.0.0/8\n";

TEST_F(SyncTest, MergesSourcesIntoFileTargets) {
    writeLists(kOne, kTwo);
    const std::string path = config();
    const ProgramRun first = runSync(m_dir, {path});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err,
              "source one: read, 2 entries\nsource two: read, 1 entries\n"
              "allow ours: read, 1 entries\n"
              "merged: 3 entries, 4 elements, 16711937 addresses\n"
              "target file " + m_dir.file("out.txt") + ": applied, 4 added, 0 removed\n"
              "target file " + m_dir.file("out.cidr") + ": applied, 4 added, 0 removed\n");
    // As the export writes them: captions prefixed, sorted, the allowed addresses cut out.
    EXPECT_EQ(m_dir.read("out.txt"),
              "One: a:1.2.3.0-1.2.3.255\r\nOne: b:5.6.7.8-5.6.7.8\r\n"
              "two:10.0.0.0-10.0.255.255\r\ntwo:10.2.0.0-10.255.255.255\r\n");
    EXPECT_EQ(m_dir.read("out.cidr"),
              "1.2.3.0/24\n5.6.7.8\n10.0.0.0/16\n10.2.0.0/15\n10.4.0.0/14\n10.8.0.0/13\n"
              "10.16.0.0/12\n10.32.0.0/11\n10.64.0.0/10\n10.128.0.0/9\n");

    // The same again changes nothing; a changed source is counted per target.
    m_dir.write("one.txt", "a:1.2.3.0-1.2.3.255\nc:9.9.9.9-9.9.9.9\n");
    // Here the configuration is named with --config, elsewhere by position. One single address
    // replaces another, so each target gains one element and loses one while the address total
    // stays 16,711,937.
    const ProgramRun second = runSync(m_dir, {"--json", "--config", path});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("target file " + m_dir.file("out.txt") +
                              ": applied, 1 added, 1 removed\n"),
              std::string::npos)
        << second.err;
    // The comparison is byte for byte, so the order of the keys and the final line feed are fixed
    // too. With --json the readable report still goes to standard error, as checked just above.
    EXPECT_EQ(second.out,
              "{\"sources\":[{\"kind\":\"source\",\"name\":\"one\",\"status\":\"read\",\"entries\":2,"
              "\"age\":null,\"detail\":\"\"},{\"kind\":\"source\",\"name\":\"two\",\"status\":"
              "\"read\",\"entries\":1,\"age\":null,\"detail\":\"\"},{\"kind\":\"allow\",\"name\":"
              "\"ours\",\"status\":\"read\",\"entries\":1,\"age\":null,\"detail\":\"\"}],"
              "\"entries\":3,\"elements\":4,\"addresses\":16711937,\"refused\":null,\"targets\":["
              "{\"target\":\"file " + m_dir.file("out.txt") + "\",\"status\":\"applied\","
              "\"added\":1,\"removed\":1,\"detail\":\"\"},{\"target\":\"file " +
                  m_dir.file("out.cidr") + "\",\"status\":\"applied\",\"added\":1,\"removed\":1,"
                  "\"detail\":\"\"}],\"status\":0}\n");
    EXPECT_EQ(schemaInvalidity(second.out), "");
    // No input has changed since the second run, so the new result equals what the targets already
    // hold.
    const ProgramRun third = runSync(m_dir, {path});
    EXPECT_EQ(third.status, 0);
    EXPECT_NE(third.err.find(": unchanged, 0 added, 0 removed\n"), std::string::npos);
}

// List sources without a caption prefix are read straight into the merged records: the file
// targets hold the bytes that the export of the same lists and allow list writes.
TEST_F(SyncTest, ListSourcesGiveTheExportsBytes) {
    const std::string a = m_dir.write("a.txt", "z:9.9.9.0-9.9.9.255\na:1.2.3.0-1.2.3.255\n"
                                               "dup:1.2.3.0-1.2.3.255\nb:10.0.0.0-10.255.255.255\n");
    const std::string b = m_dir.write("b.txt", "c:1.2.3.128-1.2.4.10\nzero:0.0.0.0-0.0.0.0\n");
    const std::string allow = m_dir.write("allow.txt", "mine:10.1.0.0-10.1.255.255\n");
    const std::string path = m_dir.write(
        "sync.toml", "[[sources]]\nname = \"a\"\npath = \"" + a + "\"\nformat = \"list\"\n"
                     "[[sources]]\nname = \"b\"\npath = \"" + b + "\"\nformat = \"list\"\n"
                     "[[allow]]\nname = \"ours\"\npath = \"" + allow + "\"\nformat = \"list\"\n"
                     "[[targets.file]]\npath = \"" + m_dir.file("out.list") + "\"\n"
                     "[[targets.file]]\npath = \"" + m_dir.file("out.nft") + "\"\n"
                     "format = \"nft\"\n");
    const ProgramRun run = runSync(m_dir, {path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with("source a: read, 4 entries\nsource b: read, 1 entries\n"))
        << run.err;
    // The format name is also the extension of the target file, so a format added here needs a
    // matching out.* target in the configuration above.
    for (const std::string format : {"list", "nft"}) {
        SCOPED_TRACE(format);
        const std::string expected = m_dir.file("expected." + format);
        const ProgramRun exported = testing::runProgram(
            {QUILLMERE_CLI, "export", "--output-format", format, "--allow", allow, "-o", expected,
             a, b},
            m_dir);
        // Without a successful export there is nothing to compare with, so the test stops here.
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(m_dir.read("out." + format), m_dir.read("expected." + format));
    }
    // No entries: the list is not used.
    m_dir.write("b.txt", "# empty today\n");
    // `b` was read well in the run before, yet a local list that has become empty is reported as
    // failed and ends the run with status 1.
    const ProgramRun empty = runSync(m_dir, {path});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("source b: failed, 0 entries (no entries)\n"), std::string::npos)
        << empty.err;
}

// A source that cannot be used, with no last good copy, stops the whole run: every target
// stays as it was.
TEST_F(SyncTest, UnusableSourceAppliesNothing) {
    struct Case {
        const char* name;
        std::string one;
        std::string extra;
        std::string detail;
    };
    const std::string sha(64, '0');
    const Case kCases[] = {
        {"an HTML page", "<!DOCTYPE html><html><body>502</body></html>\n", "",
         "source one: failed, 0 entries (an HTML page, not a list)\n"},
        {"no entries", "# nothing\n", "", "source one: failed, 0 entries (no entries)\n"},
        {"fewer than min-entries", kOne, "",
         ""},  // filled below: min-entries goes into the source table
        {"a wrong checksum", kOne, "", ""},
    };
    // The loop runs by index because the cases at 2 and 3 also change the configuration. Those
    // numbers follow the order of kCases: a case put in before them must shift them.
    for (std::size_t k = 0; k < std::size(kCases); ++k) {
        const Case& c = kCases[k];
        SCOPED_TRACE(c.name);
        writeLists(c.one, kTwo);
        std::string path = config();
        std::string expected = c.detail;
        // config() has just written the file afresh, so a key added for one case does not carry
        // over to the next.
        std::string text = m_dir.read("sync.toml");
        // Only source `one` has this caption line, so a key put right after it falls into that
        // source's table. If config() stops writing the line exactly so, find() gives npos and
        // replace() throws.
        const std::string anchor = "caption = \"One: \"\n";
        if (k == 2) {
            // kOne has 2 entries, one below the limit. The list is read and counted first, so the
            // message gives 2 entries rather than 0.
            text.replace(text.find(anchor), anchor.size(), anchor + "min-entries = 3\n");
            expected = "source one: failed, 2 entries (2 entries, fewer than its min-entries 3)\n";
        } else if (k == 3) {
            text.replace(text.find(anchor), anchor.size(), anchor + "sha256 = \"" + sha + "\"\n");
            expected = "source one: failed, 0 entries (its SHA-256 is "
                       "6b1cd3e9ab6f2b5bb8e8ab2fa5b92c7a3a8bd1f5d1d3ee4f8b8d1d7e5d2a5e27, not the "
                       "one configured)\n";
        }
        m_dir.write("sync.toml", text);
        // Known old content shows that the target is neither rewritten nor emptied nor removed.
        m_dir.write("out.txt", "old\n");
        const ProgramRun run = runSync(m_dir, {path});
        EXPECT_EQ(run.status, 1);
        if (k != 3) {
            EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find("(its SHA-256 is "), std::string::npos) << run.err;
        }
        // Source `two` is sound in each case, but its entries are not applied on their own: one
        // failed source holds back the targets.
        EXPECT_NE(run.err.find("refused: a source could not be read and has no good copy\n"
                               "target file " + m_dir.file("out.txt") +
                               ": not applied, 0 added, 0 removed\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(m_dir.read("out.txt"), "old\n");
    }
}

// The steps build on each other: each run is measured against the result last applied, so their
// order cannot be changed.
TEST_F(SyncTest, GuardsRefuseUnlessForced) {
    writeLists(kOne, "10.0.0.0/8\n");
    const std::string path = config("\n[guards]\nmin-entries = 3\nmax-shrink = 20\n");
    // The first run has no earlier result to shrink from, and its 4 elements satisfy min-entries =
    // 3. It sets the baseline of 16,711,937 addresses.
    ASSERT_EQ(runSync(m_dir, {path}).status, 0);
    const std::string applied = m_dir.read("out.cidr");

    // 10.0.0.0/8 becomes a /9: half the addresses go.
    m_dir.write("two.cidr", "10.0.0.0/9\n");
    // What is left is 257 + 8,388,608 - 65,536 = 8,323,329 addresses. That is 49.8 % of the
    // baseline, a shrink of 50.2 %.
    const ProgramRun shrunk = runSync(m_dir, {path});
    EXPECT_EQ(shrunk.status, 1);
    EXPECT_NE(shrunk.err.find("refused: the addresses shrink by 50.2 % from the last applied "
                              "result, more than guards.max-shrink 20.0 %; --force applies it\n"),
              std::string::npos)
        << shrunk.err;
    EXPECT_EQ(m_dir.read("out.cidr"), applied);
    const ProgramRun forced = runSync(m_dir, {"--force", path});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(m_dir.read("out.cidr"), "1.2.3.0/24\n5.6.7.8\n10.0.0.0/16\n10.2.0.0/15\n"
                                      "10.4.0.0/14\n10.8.0.0/13\n10.16.0.0/12\n10.32.0.0/11\n"
                                      "10.64.0.0/10\n");

    // Fewer elements than guards.min-entries.
    m_dir.write("one.txt", "a:1.2.3.0-1.2.3.255\n");
    m_dir.write("two.cidr", "10.0.0.0/16\n");
    m_dir.write("allow.txt", "# none\n1.1.1.1\n");
    // This result breaks both guards: 2 elements, and 65,792 addresses after 8,323,329. Forcing it
    // makes it the new baseline, so the next run with the same input shrinks by nothing and only
    // min-entries can refuse it.
    const ProgramRun few = runSync(m_dir, {"--force", path});
    EXPECT_EQ(few.status, 0) << few.err;
    m_dir.write("one.txt", "a:1.2.3.0-1.2.3.255\n");
    const ProgramRun refused = runSync(m_dir, {"--json", path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("refused: the merged result holds 2 elements, fewer than "
                               "guards.min-entries 3; --force applies it\n"),
              std::string::npos)
        << refused.err;
    // The report of a refusal is one of the schema's too.
    EXPECT_EQ(schemaInvalidity(refused.out), "");
    EXPECT_NE(refused.out.find("\"status\":\"not applied\""), std::string::npos) << refused.out;
    // A counter-check: without it, a helper that returned "" for any input would let the schema
    // checks pass.
    EXPECT_NE(schemaInvalidity("{\"sources\":[]}"), "") << "the schema catches a wrong object";
}

TEST_F(SyncTest, DryRunAppliesNothing) {
    writeLists(kOne, kTwo);
    const std::string path = config();
    const ProgramRun run = runSync(m_dir, {"--dry-run", "--json", path});
    // The targets do not exist yet, so the 4 elements are counted as added, just as a real first
    // run would count them.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("target file " + m_dir.file("out.txt") +
                           ": dry run, 4 added, 0 removed\n"),
              std::string::npos)
        << run.err;
    // Only the run's lock is made.
    EXPECT_EQ(m_dir.names(), (std::vector<std::string>{"allow.txt", "one.txt", "state",
                                                       "sync.toml", "two.cidr"}));
    std::vector<std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("state"))) {
        state.push_back(entry.path().filename().string());
    }
    // No applied result is recorded, so a dry run does not move the baseline of the max-shrink
    // guard.
    EXPECT_EQ(state, std::vector<std::string>{"sync.lock"});
    EXPECT_EQ(schemaInvalidity(run.out), "");
}

// Every configuration error names the file, the line and the key, with exit status 2.
TEST_F(SyncTest, ConfigurationErrors) {
    struct Case {
        const char* toml;
        const char* message;  // after "FILE:"
    };
    const Case kCases[] = {
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\nnmae = \"b\"\n",
         "4: sources[0].nmae: unknown key"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\nmin-entries = \"1000\"\n",
         "4: sources[0].min-entries: wrong type: an integer is needed, not a string"},
        {"[[sources]]\nname = \"a\"\n\n[[targets.file]]\npath = \"/o\"\n",
         "1: sources[0].url: missing: every source needs a url or a path"},
        {"[[targets.file]]\npath = \"/o\"\n",
         "1: sources: missing: at least one [[sources]] table is needed"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\n",
         "1: targets: missing: at least one [[targets.nft]], [[targets.ipset]] or "
         "[[targets.file]] table is needed"},
        {"[[sources]]\nname = \"a\"\nurl = \"ftp://h/x\"\n",
         "3: sources[0].url: only https://, http:// and file:// URLs are read: ftp://h/x"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\nformat = \"csv\"\n",
         "4: sources[0].format: list, dat, cidr or auto is needed, not csv"},
        {"[[sources]]\nname = \"../a\"\npath = \"/x\"\n",
         "2: sources[0].name: 1 to 64 letters, digits, '_', '-' and '.', not starting with '.', "
         "are needed: ../a"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\n[[allow]]\nname = \"a\"\npath = \"/y\"\n",
         "1: sources[0].name: the name a is used twice"},  // allow is read first
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\n[[targets.nft]]\nfamily = \"arp\"\n"
         "table = \"t\"\nset = \"s\"\n",
         "5: targets.nft[0].family: inet, ip, ip6, bridge or netdev is needed: arp"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\n[[targets.nft]]\nfamily = \"inet\"\n"
         "table = \"t; flush ruleset\"\nset = \"s\"\n",
         "6: targets.nft[0].table: 1 to 31 letters, digits, '_' and '-', starting with a letter "
         "or '_', are needed: t; flush ruleset"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\n[[targets.ipset]]\n",
         "4: targets.ipset[0].set: missing: every such target needs it"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\n[[targets.file]]\npath = \"/o\"\n"
         "format = \"png\"\n",
         "6: targets.file[0].format: list, dat, cidr, range, nft or ipset is needed: png"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\n[guards]\nmax-shrink = 120\n",
         "5: guards.max-shrink: a per cent from 0 to 100 is needed"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\n[guards]\nmin-entries = 1.5\n",
         "5: guards.min-entries: wrong type: an integer is needed, not a number"},
        {"sources = 3\n", "1: sources: wrong type: an array of tables ([[sources]]) is needed, not "
                          "an integer"},
        {"[[sources]]\nname = \"a\"\npath = \"/x\"\n[other]\n",
         "4: other: unknown key (sources, allow, targets or guards)"},
        {"[[sources]\n", "1: "},  // a TOML syntax error: toml++'s own words follow
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.toml);
        const std::string path = m_dir.write("bad.toml", c.toml);
        const ProgramRun run = runSync(m_dir, {path});
        EXPECT_EQ(run.status, 2);
        // Only the start is compared, because the text after a syntax error's line number belongs
        // to toml++.
        EXPECT_TRUE(run.err.starts_with("quillmere-cli: " + path + ":" + c.message)) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
    }
    // A file that cannot be read has no line to name, so the message goes straight from the path
    // to the reason.
    const ProgramRun missing = runSync(m_dir, {m_dir.file("none.toml")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "quillmere-cli: " + m_dir.file("none.toml") + ": cannot read the configuration file\n");
    const ProgramRun usage = runSync(m_dir, {"--frobnicate"});
    EXPECT_EQ(usage.status, 2);
    // The 45 characters end inside the option's name, at "--fro", which leaves the rest of the
    // message free to change.
    EXPECT_EQ(usage.err.substr(0, 45), "quillmere-cli: unknown option for sync: --fro");
}

}  // namespace
}  // namespace quillmere
