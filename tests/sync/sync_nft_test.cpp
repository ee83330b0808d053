// The sync's nft and ipset targets in network namespaces that the test makes (`unshare -n`, as
// root: under `unshare -rn` nft refuses sets of a few thousand intervals). Each scenario is one
// shell script of the test's own, run in a fresh namespace; the program is started by it with
// fixed arguments. Skipped, saying why, where no such namespace or tool is to be had.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/BytesCompare.h"
#include "tests/sync/SyncTestSupport.h"

namespace quillmere {
namespace {

using testing::ProgramRun;
using testing::runProgram;

std::string dotted(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// `count` random ranges as list lines, the same for the same seed.
std::string randomList(unsigned seed, std::size_t count) {
    std::mt19937 random(seed);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t first = (random() & 0xFFFFFF00u) | 0x01000000u;
        const std::uint32_t last = first + (random() % 700);
        text += "r" + std::to_string(i) + ":" + dotted(first) + "-" + dotted(last) + "\n";
    }
    return text;
}

// The element list of `nft -j list set` output.
std::string elements(const std::string& json) {
    const std::size_t start = json.find("\"elem\": [");
    if (start == std::string::npos) {
        return "no elements in: " + json.substr(0, 300);
    }
    return json.substr(start, json.rfind(']') - start);
}

class SyncNftTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the nft target's test needs root for unshare -n";
        }
        if (runProgram({"unshare", "-n", "nft", "list", "ruleset"}, m_dir).status != 0) {
            GTEST_SKIP() << "nft in a private network namespace (unshare -n) is not available";
        }
    }

    // Runs `script` with sh in a new network namespace, in the scratch folder.
    ProgramRun inNamespace(const std::string& script) {
        const std::string path = m_dir.write(
            "scenario.sh", "cd '" + m_dir.path().string() + "'\nQ='" QUILLMERE_CLI "'\n" + script);
        return runProgram({"unshare", "-n", "sh", path}, m_dir);
    }

    std::string config(const std::string& targets) {
        return m_dir.write("sync.toml", "[[sources]]\nname = \"src\"\npath = \"" +
                                            m_dir.file("src.txt") + "\"\n" + targets);
    }

    testing::ScratchDir m_dir;
};

constexpr const char* kNftTarget =
    "[[targets.nft]]\nfamily = \"inet\"\ntable = \"quillmere\"\nset = \"blocklist\"\n";

TEST_F(SyncNftTest, ReplacesTheSetInOneTransaction) {
    const std::string v1 = randomList(1, 4000) + randomList(4, 3000);
    // The second list: most of the first, some gone, some new; the third: 1 % changed.
    std::string v2 = randomList(1, 3500) + randomList(2, 800);
    std::string v3 = randomList(1, 3460) + randomList(2, 800) + randomList(3, 40);
    m_dir.write("v1.txt", v1);
    m_dir.write("v2.txt", v2);
    m_dir.write("v3.txt", v3);
    m_dir.write("empty.txt", "# nothing today\n");
    m_dir.write("rule.nft",
                "table inet quillmere {\n\tset blocklist { type ipv4_addr; flags interval; }\n"
                "\tchain input { type filter hook input priority 0; ip saddr @blocklist counter "
                "packets 7 bytes 700 drop; }\n}\n");
    config(kNftTarget);
    const std::string sync = "$Q sync --cache-dir cache --state-dir state sync.toml";
    const std::string list = "nft -j list set inet quillmere";
    const ProgramRun run = inNamespace(
        "nft -f rule.nft || exit 10\n"
        "for v in 1 2 3; do\n"
        "  cp v$v.txt src.txt\n"
        "  if [ $v = 3 ]; then " + sync + " --delta 2> r$v.err; else " + sync +
        " 2> r$v.err; fi\n"
        "  echo $? > r$v.status\n"
        "  " + list + " blocklist > set$v.json\n"
        "  $Q export --output-format nft --set-name ref -o ref$v.nft v$v.txt > /dev/null\n"
        "  nft -f ref$v.nft && " + list + " ref > ref$v.json\n"
        "done\n"
        "cp empty.txt src.txt\n" + sync + " 2> r4.err; echo $? > r4.status\n" +
        list + " blocklist > set4.json\n"
        "nft list chain inet quillmere input > chain.txt\n"
        // A set that no longer holds what was recorded: the delta falls back to the whole set.
        "nft flush set inet quillmere blocklist\ncp v2.txt src.txt\n" + sync +
        " --delta 2> r5.err; echo $? > r5.status\n" + list + " blocklist > set5.json\n"
        // A delta of thousands of intervals, more than one netlink message holds.
        "cp v1.txt src.txt\n" + sync + " --delta 2> r6.err; echo $? > r6.status\n" + list +
        " blocklist > set6.json\n");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* v : {"1", "2", "3"}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(m_dir.read(std::string("r") + v + ".status"), "0\n")
            << m_dir.read(std::string("r") + v + ".err");
        const std::string set = elements(m_dir.read(std::string("set") + v + ".json"));
        EXPECT_EQ(set, elements(m_dir.read(std::string("ref") + v + ".json")));
        EXPECT_GT(set.size(), 1000u);
    }
    // The 1 % change went as a delta, not as the whole set.
    const std::string r3 = m_dir.read("r3.err");
    const std::size_t line = r3.find("target nft inet quillmere blocklist: applied, ");
    ASSERT_NE(line, std::string::npos) << r3;
    EXPECT_EQ(r3.find('(', line), std::string::npos) << r3;
    EXPECT_EQ(m_dir.read("r5.status"), "0\n") << m_dir.read("r5.err");
    EXPECT_NE(m_dir.read("r5.err").find("(the whole set was sent: the kernel refused the change: "
                                        "No such file or directory)"),
              std::string::npos)
        << m_dir.read("r5.err");
    EXPECT_EQ(elements(m_dir.read("set5.json")), elements(m_dir.read("ref2.json")));
    EXPECT_EQ(m_dir.read("r6.status"), "0\n") << m_dir.read("r6.err");
    EXPECT_EQ(m_dir.read("r6.err").find("(the whole set was sent"), std::string::npos)
        << m_dir.read("r6.err");
    EXPECT_EQ(elements(m_dir.read("set6.json")), elements(m_dir.read("ref1.json")));
    // The empty source is refused and the set keeps the third list.
    EXPECT_EQ(m_dir.read("r4.status"), "1\n");
    EXPECT_NE(m_dir.read("r4.err").find("source src: failed, 0 entries (no entries)\n"),
              std::string::npos)
        << m_dir.read("r4.err");
    EXPECT_EQ(elements(m_dir.read("set4.json")), elements(m_dir.read("set3.json")));
    // The rule that uses the set was not touched: its counter keeps its value.
    EXPECT_NE(m_dir.read("chain.txt").find("ip saddr @blocklist counter packets 7 bytes 700 drop"),
              std::string::npos)
        << m_dir.read("chain.txt");
}

// The table and the set are made when missing; a sync killed at any moment leaves the old set
// or the new one, never a mix or an empty set.
TEST_F(SyncNftTest, KilledSyncLeavesOldOrNewSet) {
    m_dir.write("a.txt", randomList(5, 30000));
    m_dir.write("b.txt", randomList(6, 30000));
    config(kNftTarget);
    const std::string sync = "$Q sync --cache-dir cache --state-dir state sync.toml 2>/dev/null";
    const std::string list = "nft -j list set inet quillmere blocklist";
    std::string script = "cp a.txt src.txt\n" + sync + " || exit 11\n" + list +
                         " > a.json\ncp b.txt src.txt\n" + sync + " || exit 12\n" + list +
                         " > b.json\n";
    for (int k = 0; k < 8; ++k) {
        script += std::string("cp ") + (k % 2 == 0 ? "a" : "b") + ".txt src.txt\n" + sync +
                  " & pid=$!\nsleep 0." + std::to_string(5 + 9 * k).insert(0, k < 1 ? "0" : "") +
                  "\nkill -9 $pid\nwait $pid\n" + list + " > kill" + std::to_string(k) +
                  ".json\n";
    }
    const ProgramRun run = inNamespace(script);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string a = elements(m_dir.read("a.json"));
    const std::string b = elements(m_dir.read("b.json"));
    ASSERT_NE(a, b);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const std::string seen = elements(m_dir.read("kill" + std::to_string(k) + ".json"));
        EXPECT_PRED_FORMAT3(testing::bytesOneOf, seen, a, b);
    }
}

TEST_F(SyncNftTest, IpsetSwapsAndGrows) {
    if (runProgram({"unshare", "-n", "ipset", "list"}, m_dir).status != 0) {
        GTEST_SKIP() << "ipset in a private network namespace is not available (no ip_set module "
                        "in this kernel, or no ipset program)";
    }
    std::string large;
    for (std::uint32_t i = 0; i < 70000; ++i) {
        large += "r:" + dotted(0x0A000000u + 4 * i) + "-" + dotted(0x0A000000u + 4 * i) + "\n";
    }
    m_dir.write("small.txt", "a:1.2.3.0-1.2.3.255\nb:5.6.7.8-5.6.7.8\n");
    m_dir.write("large.txt", large);
    m_dir.write("smaller.txt", "a:1.2.3.0-1.2.3.255\n");
    config("[[targets.ipset]]\nset = \"blocklist\"\n");
    const std::string sync = "$Q sync --force --cache-dir cache --state-dir state sync.toml";
    const ProgramRun run = inNamespace(
        "for v in small large smaller; do\n"
        "  cp $v.txt src.txt\n  " + sync + " 2> $v.err; echo $? > $v.status\n"
        "  ipset list blocklist | sed -n '/^Members:/,$p' | tail -n +2 | sort > $v.members\n"
        "done\nipset list -n > names\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(m_dir.read("small.status"), "0\n") << m_dir.read("small.err");
    EXPECT_EQ(m_dir.read("small.members"), "1.2.3.0/24\n5.6.7.8\n");
    EXPECT_EQ(m_dir.read("large.status"), "0\n") << m_dir.read("large.err");
    const std::string members = m_dir.read("large.members");
    EXPECT_EQ(std::count(members.begin(), members.end(), '\n'), 70000);
    EXPECT_EQ(m_dir.read("smaller.status"), "0\n") << m_dir.read("smaller.err");
    EXPECT_EQ(m_dir.read("smaller.members"), "1.2.3.0/24\n");
    EXPECT_EQ(m_dir.read("names"), "blocklist\n");
}

}  // namespace
}  // namespace quillmere
