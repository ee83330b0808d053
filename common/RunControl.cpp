/*
 * Adds up the input sizes that a job's progress is measured against, asking the file system
 * without opening the files.
 */
#include "common/RunControl.h"

#include <sys/stat.h>

#include <optional>

#include "common/Narrow.h"

namespace quillmere {

std::uint64_t inputSizeTotal(std::span<const std::u16string> paths) {
    std::uint64_t total = 0;
    for (const std::u16string& path : paths) {
        const std::optional<std::string> narrow = toNarrowString(path);
        struct stat info {};
        // The order matters: narrow must hold a value before it is dereferenced, and info is
        // filled only once stat succeeds.
        if (narrow && ::stat(narrow->c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size > 0) {
            total += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return total;
}

void addInputSizes(RunControl* control, std::span<const std::u16string> paths) {
    if (control != nullptr) {
        control->bytesTotal.fetch_add(inputSizeTotal(paths), std::memory_order_relaxed);
    }
}

}  // namespace quillmere
