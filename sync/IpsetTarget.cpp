/*
 * Writes the elements as a restore file, runs ipset with that file as its standard input and waits
 * for it to end. Each stage returns early with its own reason in detail, so ipset starts only
 * after the file was written.
 */
#include "sync/IpsetTarget.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/output/MergedWriters.h"
#include "core/output/OutputFile.h"

extern char** environ;

namespace quillmere {

bool applyIpset(const IpsetTargetConfig& target, std::span<const AddressRange> elements,
                const std::string& restoreFile, std::string& detail) {
    {
        // The inner block ends this object's life before the child opens the path.
        OutputFile file = OutputFile::open(restoreFile.c_str(), OutputFile::Mode::Replace);
        if (!file.isOpen() ||
            !writeIpsetSet(elements, outputSettings(OutputFormat::Ipset, target.set), file,
                           nullptr)) {
            detail = "the restore file could not be written";
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as descriptor 0, leaving the caller's own input alone.
    posix_spawn_file_actions_addopen(&actions, 0, restoreFile.c_str(), O_RDONLY, 0);
    char program[] = "ipset";
    char command[] = "restore";
    char* argv[] = {program, command, nullptr};
    pid_t child = 0;
    // Returns an error number directly instead of setting errno.
    const int spawned = posix_spawnp(&child, "ipset", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        detail = "ipset could not be started";
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            detail = "ipset could not be waited for";
            return false;
        }
    }
    // Death by a signal counts as failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        detail = "ipset restore failed (its message is above)";
        return false;
    }
    return true;
}

}  // namespace quillmere
