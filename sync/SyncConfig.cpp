/*
 * Turns TOML text into a checked SyncConfig, or into one error message and no configuration at
 * all. loadSyncConfig reads the file and hands its text to parseSyncConfig, which parses it and
 * sends each top-level key to the reader for sources, targets or guards. The readers share one
 * Checker: a failed check records its message there and returns false, and that false passes up
 * through the callers until parsing stops. What has to be present as a whole, a source and a
 * target, is checked after the keys have been read.
 */
#include "sync/SyncConfig.h"

#include <toml++/toml.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "common/Scanner.h"
#include "core/output/MergedWriters.h"

namespace quillmere {
namespace {

// The check's state: the file for messages, and the first error found.
struct Checker {
    // A reference, not a copy: the string given as the file name has to outlive the Checker.
    const std::string& file;
    std::string error;

    // Returns false in every case, so a reader can record a problem and stop in one statement,
    // `return check.fail(...)`. An error already recorded is kept. The message has the form
    // "FILE:LINE: KEY: what", for example "sync.toml:7: sources[0].timeout: must be at least 1".
    bool fail(const toml::source_region& where, std::string_view key, std::string_view what) {
        if (error.empty()) {
            error = file + ":" + std::to_string(where.begin.line) + ": " + std::string(key) +
                    ": " + std::string(what);
        }
        return false;
    }
};

std::string_view typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a number";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        // What is left among TOML values are dates, times and date-times, which no key here takes.
        default:
            return "a date or time";
    }
}

std::string wrongType(const toml::node& node, std::string_view wanted) {
    return "wrong type: " + std::string(wanted) + " is needed, not " + std::string(typeName(node));
}

// Compares against ASCII ranges instead of calling isalnum, so the result does not change with the
// locale and bytes of UTF-8 letters do not pass.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.';
}

// With no '/' among the allowed characters and no '.' in front, a name can be neither a path into
// another directory nor "." or "..". That matters because file names in the cache are made from
// it.
bool isValidSourceName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        if (!isNameChar(c)) {
            return false;
        }
    }
    return true;
}

// Empty text passes, so the caller checks the length as well.
bool isLowerHex(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The local path of a file:// URL ("file:///srv/x" or "file://localhost/srv/x"), with %XX
// decoded; nothing for another host, a relative path or a bad escape.
std::optional<std::string> fileUrlPath(std::string_view url) {
    std::string_view rest = url.substr(7);
    if (rest.starts_with("localhost/")) {
        // Removes the 9 letters of "localhost" but leaves the slash after it, so "localhost/srv/x"
        // becomes the absolute path "/srv/x". Any other host leaves a text that does not start
        // with '/' and is refused below.
        rest.remove_prefix(9);
    }
    if (!rest.starts_with('/')) {
        return std::nullopt;
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // The bound is tested first, so an escape cut short at the end, such as "/a%4", is refused
        // before anything past the text is read.
        if (i + 2 >= rest.size() || hexDigitValue(rest[i + 1]) < 0 || hexDigitValue(rest[i + 2]) < 0) {
            return std::nullopt;
        }
        // "%20" gives 2 * 16 + 0 = 32, a space.
        const int byte = hexDigitValue(rest[i + 1]) * 16 + hexDigitValue(rest[i + 2]);
        // "%00" is plain text when stringValue looks for NUL bytes, so the decoded byte has to be
        // tested again here.
        if (byte == 0) {
            return std::nullopt;
        }
        path += static_cast<char>(byte);
        // Skips the two digits; the loop's own step moves past the '%'.
        i += 2;
    }
    return path;
}

// A string value, checked for type; `key` names it in messages.
const std::string* stringValue(Checker& check, const toml::node& node, const std::string& key) {
    // The pointer leads into the parsed TOML tree, so it is valid only as long as that tree;
    // callers copy the string into the configuration.
    const std::string* value = node.as_string() != nullptr ? &node.as_string()->get() : nullptr;
    if (value == nullptr) {
        check.fail(node.source(), key, wrongType(node, "a string"));
        return nullptr;
    }
    if (value->find('\0') != std::string::npos) {
        check.fail(node.source(), key, "a string without NUL bytes is needed");
        return nullptr;
    }
    return value;
}

// Takes TOML integers only: 5.0 is a floating-point value and is refused as a wrong type. `least`
// itself is allowed.
std::optional<std::int64_t> integerValue(Checker& check, const toml::node& node,
                                         const std::string& key, std::int64_t least) {
    if (node.as_integer() == nullptr) {
        check.fail(node.source(), key, wrongType(node, "an integer"));
        return std::nullopt;
    }
    const std::int64_t value = node.as_integer()->get();
    if (value < least) {
        check.fail(node.source(), key, "must be at least " + std::to_string(least));
        return std::nullopt;
    }
    return value;
}

// Fills `source` from one [[sources]] or [[allow]] table. Each value is checked before it is
// stored, and what must be present is checked after the loop. On false, `source` may be partly
// filled and must be dropped, as parseSyncConfig does.
bool readSource(Checker& check, const toml::table& table, const std::string& where,
                SyncSource& source) {
    bool hasUrl = false;
    for (auto&& [k, node] : table) {
        const std::string key = where + "." + std::string(k.str());
        const std::string_view name = k.str();
        if (name == "name" || name == "url" || name == "path" || name == "format" ||
            name == "caption" || name == "sha256") {
            const std::string* value = stringValue(check, node, key);
            if (value == nullptr) {
                return false;
            }
            if (name == "name") {
                if (!isValidSourceName(*value)) {
                    return check.fail(node.source(), key,
                                      "1 to 64 letters, digits, '_', '-' and '.', not starting "
                                      "with '.', are needed: " + *value);
                }
                source.name = *value;
            } else if (name == "url") {
                hasUrl = true;
                if (value->starts_with("http://") || value->starts_with("https://")) {
                    source.url = *value;
                } else if (value->starts_with("file://")) {
                    const std::optional<std::string> path = fileUrlPath(*value);
                    if (!path) {
                        return check.fail(node.source(), key,
                                          "a file:// URL needs an absolute path on this host: " +
                                              *value);
                    }
                    source.path = *path;
                } else {
                    return check.fail(node.source(), key,
                                      "only https://, http:// and file:// URLs are read: " +
                                          *value);
                }
            } else if (name == "path") {
                if (value->empty()) {
                    return check.fail(node.source(), key, "an empty path names no file");
                }
                if (hasUrl || !source.path.empty()) {
                    return check.fail(node.source(), key, "a source has a url or a path, not both");
                }
                source.path = *value;
            } else if (name == "format") {
                const std::optional<InputFormat> format = inputFormatNamed(*value);
                if (!format) {
                    return check.fail(node.source(), key,
                                      "list, dat, cidr or auto is needed, not " + *value);
                }
                source.format = *format;
            } else if (name == "caption") {
                source.caption = *value;
            } else {
                if (value->size() != 64 || !isLowerHex(*value)) {
                    return check.fail(node.source(), key,
                                      "64 lower-case hexadecimal digits are needed");
                }
                source.sha256 = *value;
            }
        } else if (name == "min-entries") {
            const auto value = integerValue(check, node, key, 1);
            if (!value) {
                return false;
            }
            source.minEntries = *value;
        } else if (name == "timeout") {
            const auto value = integerValue(check, node, key, 1);
            if (!value) {
                return false;
            }
            source.timeout = *value;
        } else {
            return check.fail(k.source(), key, "unknown key");
        }
        // toml++ walks a table in sorted key order, not in the order of the file, so `path` is
        // visited before `url`. When a table has both, the conflict shows up here: reading `url`
        // has just set hasUrl, and the table still contains `path`.
        if (hasUrl && table.contains("path")) {
            return check.fail(node.source(), where + ".path",
                              "a source has a url or a path, not both");
        }
    }
    // An empty name in the file was refused in the loop, so an empty one here means that the key
    // is absent. The same holds below for url and path.
    if (source.name.empty()) {
        return check.fail(table.source(), where + ".name", "missing: every source needs a name");
    }
    if (source.url.empty() && source.path.empty()) {
        return check.fail(table.source(), where + ".url",
                          "missing: every source needs a url or a path");
    }
    return true;
}

// Each element of the array of tables at `node`, handed to `read` with its key for messages.
template <typename Read>
bool forEachTable(Checker& check, const toml::node& node, const std::string& key, Read read) {
    // is_array_of_tables makes sure that every element is a table, which the unchecked as_table()
    // below relies on. A single-bracket [targets.nft] is a plain table and is refused with a
    // message that shows the [[targets.nft]] form.
    const toml::array* array = node.as_array();
    if (array == nullptr || !array->is_array_of_tables()) {
        return check.fail(node.source(), key,
                          wrongType(node, "an array of tables ([[" + key + "]])"));
    }
    for (std::size_t i = 0; i < array->size(); ++i) {
        // The index counts from 0, so the second source is reported as "sources[1]". The first
        // false from `read` ends the walk.
        if (!read(*array->get(i)->as_table(), key + "[" + std::to_string(i) + "]")) {
            return false;
        }
    }
    return true;
}

// The string at `key` of a target table, checked by `valid`.
template <typename Valid>
bool readTargetKeys(Checker& check, const toml::table& table, const std::string& where,
                    std::initializer_list<std::pair<std::string_view, std::string*>> keys,
                    Valid valid) {
    // `keys` pairs each permitted key with the caller's string that receives its value, so the
    // list also decides which keys are unknown. `valid` returns an empty string for a good value
    // or the problem in words, and it runs before the value is stored.
    for (auto&& [k, node] : table) {
        const std::string key = where + "." + std::string(k.str());
        std::string* field = nullptr;
        for (const auto& [name, target] : keys) {
            if (name == k.str()) {
                field = target;
            }
        }
        if (field == nullptr) {
            return check.fail(k.source(), key, "unknown key");
        }
        const std::string* value = stringValue(check, node, key);
        if (value == nullptr) {
            return false;
        }
        if (const std::string problem = valid(k.str(), *value); !problem.empty()) {
            return check.fail(node.source(), key, problem + ": " + *value);
        }
        *field = *value;
    }
    // A field still empty is either absent from the table or was given as "", and both are
    // reported as missing. A field the caller filled beforehand passes without its key, which
    // makes that key optional.
    for (const auto& [name, target] : keys) {
        if (target->empty()) {
            return check.fail(table.source(), where + "." + std::string(name),
                              "missing: every such target needs it");
        }
    }
    return true;
}

// The rule itself is in isValidSetName; the text only puts it into words, so the two have to
// change together. These names go unquoted into the nft command text.
std::string nameProblem(std::string_view value) {
    return isValidSetName(value) ? std::string()
                                 : "1 to 31 letters, digits, '_' and '-', starting with a letter "
                                   "or '_', are needed";
}

bool readTargets(Checker& check, const toml::node& node, SyncConfig& config) {
    const toml::table* targets = node.as_table();
    if (targets == nullptr) {
        return check.fail(node.source(), "targets", wrongType(node, "a table"));
    }
    for (auto&& [k, value] : *targets) {
        const std::string key = "targets." + std::string(k.str());
        if (k.str() == "nft") {
            if (!forEachTable(check, value, key, [&](const toml::table& t, const std::string& w) {
                    NftTargetConfig target;
                    const bool read = readTargetKeys(
                        check, t, w,
                        {{"family", &target.family}, {"table", &target.table},
                         {"set", &target.set}},
                        [](std::string_view field, std::string_view v) -> std::string {
                            if (field != "family") {
                                return nameProblem(v);
                            }
                            // familyNumber in sync/NftTarget.cpp treats every word it does not
                            // know as inet, so a family added to this list needs a case there too.
                            return v == "inet" || v == "ip" || v == "ip6" || v == "bridge" ||
                                           v == "netdev"
                                       ? std::string()
                                       : "inet, ip, ip6, bridge or netdev is needed";
                        });
                    // Stored even when the read failed; this does no harm, since a false result
                    // makes parseSyncConfig discard the whole configuration.
                    config.nft.push_back(std::move(target));
                    return read;
                })) {
                return false;
            }
        } else if (k.str() == "ipset") {
            if (!forEachTable(check, value, key, [&](const toml::table& t, const std::string& w) {
                    IpsetTargetConfig target;
                    const bool read = readTargetKeys(
                        check, t, w, {{"set", &target.set}},
                        [](std::string_view, std::string_view v) { return nameProblem(v); });
                    config.ipset.push_back(std::move(target));
                    return read;
                })) {
                return false;
            }
        } else if (k.str() == "file") {
            if (!forEachTable(check, value, key, [&](const toml::table& t, const std::string& w) {
                    FileTargetConfig target;
                    // The format is read as text because readTargetKeys writes only strings.
                    // Starting from "list" makes the key optional, while `path` starts empty and
                    // is therefore required.
                    std::string format = "list";
                    const bool read = readTargetKeys(
                        check, t, w, {{"path", &target.path}, {"format", &format}},
                        [](std::string_view field, std::string_view v) -> std::string {
                            if (field == "format" && !outputFormatNamed(v)) {
                                return "list, dat, cidr, range, nft or ipset is needed";
                            }
                            return std::string();
                        });
                    target.format = outputFormatNamed(format).value_or(OutputFormat::List);
                    config.files.push_back(std::move(target));
                    return read;
                })) {
                return false;
            }
        } else {
            return check.fail(k.source(), key, "unknown key (nft, ipset or file)");
        }
    }
    return true;
}

bool readGuards(Checker& check, const toml::node& node, SyncGuards& guards) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
        return check.fail(node.source(), "guards", wrongType(node, "a table"));
    }
    for (auto&& [k, value] : *table) {
        const std::string key = "guards." + std::string(k.str());
        if (k.str() == "min-entries") {
            // 0 is allowed here, unlike for a source, where the least is 1; it is also the
            // default, and no count of elements is below it.
            const auto number = integerValue(check, value, key, 0);
            if (!number) {
                return false;
            }
            guards.minEntries = *number;
        } else if (k.str() == "max-shrink") {
            // Both TOML number types are taken, so 20 and 20.0 mean the same.
            double percent = 0;
            if (value.as_integer() != nullptr) {
                percent = static_cast<double>(value.as_integer()->get());
            } else if (value.as_floating_point() != nullptr) {
                percent = value.as_floating_point()->get();
            } else {
                return check.fail(value.source(), key, wrongType(value, "a number"));
            }
            // Written as a negated range so that NaN, which TOML can express as `nan`, is refused
            // too: every comparison with it is false, and `percent < 0 || percent > 100` would let
            // it through.
            if (!(percent >= 0 && percent <= 100)) {
                return check.fail(value.source(), key, "a per cent from 0 to 100 is needed");
            }
            guards.maxShrink = percent;
        } else {
            return check.fail(k.source(), key, "unknown key");
        }
    }
    return true;
}

}  // namespace

SyncConfigResult parseSyncConfig(const std::string& text, const std::string& path) {
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& error) {
        // A syntax error has no key to name, so this message holds only the file, the line and the
        // parser's description.
        return {std::nullopt, path + ":" + std::to_string(error.source().begin.line) + ": " +
                                  std::string(error.description())};
    }
    Checker check{path, {}};
    SyncConfig config;
    config.file = path;
    // Shared by sources and allow lists, so a name may appear only once across both.
    std::set<std::string> names;
    const auto readSources = [&](const toml::node& node, const std::string& key,
                                 std::vector<SyncSource>& into) {
        return forEachTable(check, node, key, [&](const toml::table& t, const std::string& w) {
            SyncSource source;
            if (!readSource(check, t, w, source)) {
                return false;
            }
            // insert reports false in `second` when the name is already there. The message then
            // points at the table read later, which need not be the later one in the file.
            if (!names.insert(source.name).second) {
                return check.fail(t.source(), w + ".name",
                                  "the name " + source.name + " is used twice");
            }
            into.push_back(std::move(source));
            return true;
        });
    };
    // Keys come in sorted order: allow, guards, sources, targets. With several mistakes in a file,
    // the one reported is the first in this order, not necessarily the one nearest the top.
    for (auto&& [k, node] : root) {
        bool read = false;
        if (k.str() == "sources") {
            read = readSources(node, "sources", config.sources);
        } else if (k.str() == "allow") {
            read = readSources(node, "allow", config.allow);
        } else if (k.str() == "targets") {
            read = readTargets(check, node, config);
        } else if (k.str() == "guards") {
            read = readGuards(check, node, config.guards);
        } else {
            read = check.fail(k.source(), k.str(),
                              "unknown key (sources, allow, targets or guards)");
        }
        if (!read) {
            return {std::nullopt, check.error};
        }
    }
    const toml::source_region end{{1, 1}, {1, 1}, nullptr};
    if (config.sources.empty()) {
        check.fail(end, "sources", "missing: at least one [[sources]] table is needed");
    } else if (config.nft.empty() && config.ipset.empty() && config.files.empty()) {
        check.fail(end, "targets",
                   "missing: at least one [[targets.nft]], [[targets.ipset]] or [[targets.file]] "
                   "table is needed");
    }
    if (!check.error.empty()) {
        return {std::nullopt, check.error};
    }
    return {std::move(config), {}};
}

SyncConfigResult loadSyncConfig(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {std::nullopt, path + ": cannot read the configuration file"};
    }
    std::ostringstream text;
    // An empty file sets the fail bit on `text`, not on `in`, so it counts as read and is then
    // refused for having no sources.
    text << in.rdbuf();
    if (in.bad()) {
        return {std::nullopt, path + ": cannot read the configuration file"};
    }
    return parseSyncConfig(text.str(), path);
}

}  // namespace quillmere
