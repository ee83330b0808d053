#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cli/RangeCommands.h"
#include "sync/SyncConfig.h"
#include "sync/SyncRun.h"

namespace quillmere {
namespace {

constexpr std::string_view kSyncUsage =
    "Usage: quillmere-cli sync [SYNC OPTIONS] [CONFIG]\n"
    "\n"
    "Fetch, check and merge the sources that CONFIG (a TOML file; default\n"
    "/etc/quillmere/sync.toml) names, take the allow lists out, and put the result into\n"
    "its nft sets, ipsets and files, after the guards have passed.\n"
    "\n"
    "  --config FILE       the configuration (the same as CONFIG)\n"
    "  --dry-run           do everything but apply\n"
    "  --force             apply what guards.min-entries or guards.max-shrink refuse\n"
    "  --delta             nft targets: send only the additions and removals\n"
    "  --json              the report also as JSON on standard output\n"
    "  --cache-dir DIR     the fetched sources' cache (default $XDG_CACHE_HOME/quillmere,\n"
    "                      /var/cache/quillmere for root)\n"
    "  --state-dir DIR     the last applied result (default $XDG_STATE_HOME/quillmere,\n"
    "                      /var/lib/quillmere for root)\n"
    "  --threads N         use N threads\n"
    "\n"
    "The report goes to standard error. Exit status: 0 applied or nothing to do, 1 a guard\n"
    "refused, a target failed or a source is stale or failed, 2 usage or configuration error.\n";

constexpr std::string_view kDefaultConfig = "/etc/quillmere/sync.toml";

// $VARIABLE/quillmere, else $HOME/FALLBACK/quillmere; for root `rootDir`.
std::string userDirectory(const char* variable, const char* fallback, const char* rootDir) {
    if (::geteuid() == 0) {
        return rootDir;
    }
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return std::string(value) + "/quillmere";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] != '\0' ? home : "/tmp") + "/" + fallback +
           "/quillmere";
}

}  // namespace

int runSyncCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                   RunControl* control) {
    SyncOptions options;
    std::optional<std::string> config;
    const auto usageError = [&](const std::string& message) {
        err << "quillmere-cli: " << message << "\n" << kSyncUsage;
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out << kSyncUsage;
            return 0;
        }
        if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--delta") {
            options.delta = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--config" || arg == "--cache-dir" || arg == "--state-dir") {
            if (i + 1 == args.size() || args[i + 1].empty()) {
                return usageError("option " + arg + " needs a value");
            }
            const std::string& value = args[++i];
            if (arg == "--cache-dir") {
                options.cacheDir = value;
            } else if (arg == "--state-dir") {
                options.stateDir = value;
            } else if (config) {
                return usageError("one configuration only");
            } else {
                config = value;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option for sync: " + arg);
        } else if (config) {
            return usageError("one configuration only");
        } else {
            config = arg;
        }
    }
    if (options.cacheDir.empty()) {
        options.cacheDir = userDirectory("XDG_CACHE_HOME", ".cache", "/var/cache/quillmere");
    }
    if (options.stateDir.empty()) {
        options.stateDir = userDirectory("XDG_STATE_HOME", ".local/state", "/var/lib/quillmere");
    }
    const SyncConfigResult loaded = loadSyncConfig(config.value_or(std::string(kDefaultConfig)));
    if (!loaded.config) {
        err << "quillmere-cli: " << loaded.error << "\n";
        return 2;
    }
    return runSync(*loaded.config, options, out, err, control);
}

}  // namespace quillmere
