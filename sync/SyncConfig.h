// The configuration of `quillmere-cli sync`: a TOML file naming the sources, the allow lists,
// the targets and the guards. The key names are fixed (README and the man page list them):
//
//   [[sources]] / [[allow]]: name, url (https://, http://, file://) or path, format, caption,
//                            sha256, min-entries, timeout
//   [[targets.nft]]: family, table, set      [[targets.ipset]]: set
//   [[targets.file]]: path, format           [guards]: min-entries, max-shrink
//
// Every value is checked here, before anything runs: an unknown key, a value of the wrong type
// or out of range, a source without a url or path (or with both), a name used twice, a file
// without a source or without a target, each give one message that names the file, the line
// and the key. Names are what the cache's file names and the nft commands are made of, so only
// plain identifier characters pass. Pure functions on the caller's thread.
// Tested by tests/sync/sync_config_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/InputFormat.h"
#include "core/output/OutputFormat.h"

namespace quillmere {

// A source or an allow list.
struct SyncSource {
    std::string name;  // letters, digits, '_', '-', '.'; not starting with '.'; unique
    std::string url;   // http:// or https://; empty for a local file
    std::string path;  // a local file (from `path`, or a file:// url decoded)
    InputFormat format = InputFormat::Auto;
    std::string caption;                // prefix of this source's captions
    std::optional<std::string> sha256;  // 64 lower-case hex digits of the whole file
    std::int64_t minEntries = 1;        // a source with fewer entries is not used
    std::optional<std::int64_t> timeout;  // seconds for the whole transfer
    [[nodiscard]] bool fetched() const { return !url.empty(); }
};

struct NftTargetConfig {
    std::string family;  // inet, ip, ip6, bridge, netdev
    std::string table;
    std::string set;
};

struct IpsetTargetConfig {
    std::string set;
};

struct FileTargetConfig {
    std::string path;
    OutputFormat format = OutputFormat::List;
};

struct SyncGuards {
    std::int64_t minEntries = 0;          // elements of the merged result
    std::optional<double> maxShrink;      // per cent of addresses, against the last applied
};

struct SyncConfig {
    std::string file;  // the configuration's path, for messages
    std::vector<SyncSource> sources;
    std::vector<SyncSource> allow;
    std::vector<NftTargetConfig> nft;
    std::vector<IpsetTargetConfig> ipset;
    std::vector<FileTargetConfig> files;
    SyncGuards guards;
};

struct SyncConfigResult {
    std::optional<SyncConfig> config;
    std::string error;  // "FILE:LINE: KEY: what is wrong" when config is empty
};

// Reads and checks the configuration file at `path`.
[[nodiscard]] SyncConfigResult loadSyncConfig(const std::string& path);

// The same from the text `toml`, `path` naming it in messages.
[[nodiscard]] SyncConfigResult parseSyncConfig(const std::string& toml, const std::string& path);

}  // namespace quillmere
