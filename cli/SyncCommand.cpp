/*
 * Turns the parsed arguments of the sync subcommand into a configuration path and a set of
 * options, then hands both to runSync, whose result becomes the exit status. Help is answered
 * first, then options and operands are checked, then missing directories get defaults, and only
 * then is the configuration loaded. A usage or configuration error therefore returns 2 before
 * runSync is called.
 */
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cli/Options.h"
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
    "Options:\n";

constexpr std::string_view kSyncExitStatus =
    "\n"
    "The report goes to standard error. Exit status: 0 applied or nothing to do, 1 a guard\n"
    "refused, a target failed or a source is stale or failed, 2 usage or configuration error.\n";

constexpr std::string_view kDefaultConfig = "/etc/quillmere/sync.toml";

// $VARIABLE/quillmere, else $HOME/FALLBACK/quillmere; for root `rootDir`.
std::string userDirectory(const char* variable, const char* fallback, const char* rootDir) {
    // Decided by the effective user, so under sudo or setuid root the environment variables are
    // not consulted at all.
    if (::geteuid() == 0) {
        return rootDir;
    }
    // A relative value counts as unset, as the XDG base directory rules ask. With
    // XDG_CACHE_HOME=/data/c the result is /data/c/quillmere; with it unset or "c", and
    // HOME=/home/u, it is /home/u/.cache/quillmere.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return std::string(value) + "/quillmere";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] != '\0' ? home : "/tmp") + "/" + fallback +
           "/quillmere";
}

}  // namespace

int runSyncCommand(const ParsedArguments& parsed, std::ostream& out, std::ostream& err,
                   RunControl* control) {
    SyncOptions options;
    std::optional<std::string> config;
    const std::string usage =
        std::string(kSyncUsage) + optionLines(CliCommand::Sync) + std::string(kSyncExitStatus);
    const auto usageError = [&](const std::string& message) {
        printUsageError(err, message);
        err << usage;
        return 2;
    };
    // Tested before any option is looked at, so help with otherwise conflicting arguments still
    // prints to `out` and returns 0.
    if (parsed.help) {
        out << usage;
        return 0;
    }
    // --threads is the caller's (cli/Cli.cpp).
    AddressFamily family = AddressFamily::V4;
    if (const auto error = familyOption(CliCommand::Sync, parsed, family)) {
        return usageError(*error);
    }
    for (const GivenOption& option : parsed.options) {
        switch (option.id) {
        case OptionId::DryRun: options.dryRun = true; break;
        case OptionId::Force: options.force = true; break;
        case OptionId::Delta: options.delta = true; break;
        case OptionId::Json: options.json = true; break;
        case OptionId::CacheDir: options.cacheDir = option.value; break;
        case OptionId::StateDir: options.stateDir = option.value; break;
        case OptionId::Config:
            // The option and the operand fill the same `config`, so giving both, or either one
            // twice, is refused even when the names are equal.
            if (config) {
                return usageError("one configuration only");
            }
            config = option.value;
            break;
        default: break;
        }
    }
    for (const std::string& operand : parsed.operands) {
        if (config) {
            return usageError("one configuration only");
        }
        config = operand;
    }
    // An empty name is still a given one: without this test value_or would pass it on instead of
    // the default path.
    if (config && config->empty()) {
        return usageError("the configuration's name is empty");
    }
    // An empty directory given on the command line is treated like none and gets the default.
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
