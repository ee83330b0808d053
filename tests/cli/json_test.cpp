// The JSON of every command that has --json (verify, export, verify-export, stats, lookup)
// through the real program (QUILLMERE_CLI), validated against its schema in docs/schema by
// Debian's python3-jsonschema (tests/cli/validate_json.py), with the counts checked against the
// text the same run prints without --json.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/ScratchDir.h"
#include "tests/support/ShellRun.h"

namespace quillmere {
namespace {

using testing::ShellRun;

class JsonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three entries, one of them a duplicate, and a comment. An export therefore reports input
        // 3, invalid 1 for the second b line, and 2 written lines.
        m_dir.write("a.txt", "b:5.6.7.8-5.6.7.9\na:1.2.3.4-1.2.3.5\nb:5.6.7.8-5.6.7.9\n# note\n");
        // The octet 999 makes the first line the illegal address that the findings count. The
        // prefix and the spaced range show that lines in other shapes do not count as syntax
        // errors without --strict.
        m_dir.write("bad.txt", "x:1.2.3.999-1.2.3.4\ny:1.2.3.0/24\nz:1.2.3.4 - 1.2.3.9\n");
        m_dir.write("allow.txt", "ok:5.6.7.9-5.6.7.9\nok2:1.2.3.4-1.2.3.4\n");
        // A name with a two-byte UTF-8 character, a space and quotes, so the JSON has to escape a
        // path as well as captions.
        m_dir.write("caf\xC3\xA9 \"q\".txt", "c:9.9.9.9-9.9.9.9\n");
        // Two IPv6 entries and one IPv4 entry, so the entry count tells which family was read: 2
        // for --family 6 and 3 for --family all.
        m_dir.write("m.txt", "v6:2001:db8::/32\nv4:1.2.3.4-1.2.3.5\nall:8000::/1\n");
        m_dir.write("allow6.txt", "big:2001:db8::/33\nhalf:8000::/1\nv4:1.2.3.5-1.2.3.5\n");
    }

    ShellRun shell(const std::string& command) {
        return testing::runShell(m_dir, QUILLMERE_CLI, command);
    }

    // Empty when `json` is valid against docs/schema/NAME.schema.json, else the error.
    std::string invalidity(const std::string& json, const std::string& name, bool lines = false) {
        // Passing the JSON through a file keeps its quotes and backslashes away from the shell.
        m_dir.write(".json", json);
        const ShellRun r = shell("/usr/bin/python3 '" QUILLMERE_SOURCE_DIR
                                 "/tests/cli/validate_json.py' '" QUILLMERE_SOURCE_DIR
                                 "/docs/schema/" +
                                 name + ".schema.json'" + (lines ? " --lines" : "") +
                                 " < .json");
        return r.status == 0 ? "" : r.out + r.err;
    }

    testing::ScratchDir m_dir;
};

TEST_F(JsonTest, JobSummariesMatchTheirSchema) {
    struct Case {
        const char* command;
        int status;
        const char* contains;  // a part of the object that the case is about
    };
    // The contains strings are matched byte for byte, so they also pin the order of the members
    // and the spacing, which the schema check does not look at.
    const Case kCases[] = {
        {"verify a.txt", 0, "\"status\": \"ok\""},
        {"verify a.txt bad.txt", 1,
         "\"findings\": {\"syntax_error\": 0, \"illegal_address\": 1, \"repairable\": 1}"},
        {"verify a.txt nosuch.txt", 1, "\"path\": \"nosuch.txt\", \"lines\": null"},
        {"verify --strict bad.txt", 1, "\"status\": \"verify failed\""},
        {"export -o out.txt a.txt", 0,
         "\"export\": {\"input\": 3, \"invalid\": 1, \"written_lines\": 2, \"merged\": null, "
         "\"allowed\": null}"},
        {"export --merge --allow allow.txt -o out.txt a.txt", 0,
         "\"allowed\": {\"entries\": 2, \"addresses\": 2}"},
        {"export --output-format nft -o out.nft a.txt", 0,
         "\"output\": {\"path\": \"out.nft\", \"format\": \"nft\"}"},
        {"export -o out.txt a.txt nosuch.txt", 1, "\"status\": \"export failed\""},
        {"verify-export -o out.txt a.txt", 0, "\"command\": \"verify-export\""},
        {"verify-export -o out.txt bad.txt", 1, "\"export\": null"},
        {"export -o out.txt 'caf\xC3\xA9 \"q\".txt'", 0, "\"path\": \"caf\\u00e9 \\\"q\\\".txt\""},
        {"export -o out.txt - < a.txt", 0, "\"path\": \"-\", \"lines\": null"},
        // IPv6: the run's family's entries; addresses past 2^53 as a string of digits.
        {"verify --family 6 m.txt", 0, "\"path\": \"m.txt\", \"lines\": 3, \"entries\": 2"},
        {"verify --family all m.txt", 0, "\"path\": \"m.txt\", \"lines\": 3, \"entries\": 3"},
        {"export --family 6 --output-format cidr --allow allow6.txt -o out.txt m.txt", 0,
         "\"allowed\": {\"entries\": 2, \"addresses\": "
         "\"170141183500083312988819472512656080896\"}"},
        {"export --family all --merge --allow allow6.txt -o out.txt m.txt", 0,
         "\"export\": {\"input\": 3, \"invalid\": 0, \"written_lines\": 2, \"merged\": 0, "
         "\"allowed\": {\"entries\": 3, \"addresses\": "
         "\"170141183500083312988819472512656080897\"}}"},
        {"verify-export --family 6 -o out.txt m.txt", 0, "\"entries\": 2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        // --json goes at the very end, even after "- < a.txt": the shell takes the redirection
        // out, and the option still reaches the program as an argument.
        const ShellRun r = shell(std::string("$Q ") + c.command + " --json");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(invalidity(r.out, "summary"), "");
        EXPECT_NE(r.out.find(c.contains), std::string::npos) << r.out;
        // The closing brace in the search text pins exit_status as the last member, with the
        // status the process really returned.
        EXPECT_NE(r.out.find("\"exit_status\": " + std::to_string(c.status) + "}"),
                  std::string::npos);
        // --summary-file writes the same object beside the run's usual text.
        const ShellRun loud = shell(std::string("$Q ") + c.command);
        const ShellRun beside = shell(std::string("$Q ") + c.command + " --summary-file sum.json");
        EXPECT_EQ(beside.status, c.status);
        EXPECT_EQ(beside.out, loud.out);
        EXPECT_EQ(m_dir.read("sum.json"), r.out);
    }
}

TEST_F(JsonTest, StatsAndLookupMatchTheirSchemas) {
    // bad.txt is among the inputs on purpose: stats describes a file with illegal lines and still
    // exits with 0, where verify would fail.
    const ShellRun stats = shell("$Q stats --json a.txt bad.txt");
    EXPECT_EQ(stats.status, 0);
    EXPECT_EQ(invalidity(stats.out, "stats"), "");
    const ShellRun lookup = shell(
        "$Q lookup --json --misses 1.2.3.4 9.9.9.9 1.2.0.0/16 -- a.txt 'caf\xC3\xA9 \"q\".txt'");
    EXPECT_EQ(lookup.status, 0);
    // lookup prints one object per query, each on its own line, so the output as a whole is not a
    // single JSON document and has to be validated line by line.
    EXPECT_EQ(invalidity(lookup.out, "lookup", true), "");
    EXPECT_NE(lookup.out.find("{\"query\": \"9.9.9.9\", \"entries\": [{\"file\": \"caf\\u00e9"),
              std::string::npos)
        << lookup.out;
    // The schema does catch a wrong object.
    EXPECT_NE(invalidity("{\"query\": \"1.2.3.4\"}\n", "lookup", true), "");
    EXPECT_NE(invalidity("{\"command\": \"verify\"}", "summary"), "");
}

}  // namespace
}  // namespace quillmere
