/*
 * Turns a run's shared counters into what a watcher shows: input sizes are summed into the byte
 * total, and a percentage and a phase word are derived from the counters on request.
 */
#include "common/RunControl.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "common/Narrow.h"

namespace quillmere {

std::uint64_t inputSizeTotal(std::span<const std::u16string> paths) {
    std::uint64_t total = 0;
    for (const std::u16string& path : paths) {
        const std::optional<std::string> narrow = toNarrowString(path);
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file counts with its target's size;
        // a path listed twice counts twice.
        if (narrow && ::stat(narrow->c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size > 0) {
            total += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return total;
}

int phasePercent(const RunControl& control, std::uint64_t bytesTotal) {
    const bool reading = control.phase.load(std::memory_order_relaxed) == RunPhase::Reading;
    const std::uint64_t total = reading ? bytesTotal : control.phaseTotal.load();
    if (total == 0) {
        return -1;
    }
    // Bytes read from a pipe count as done but add nothing to the total, so done can pass it; the
    // cap holds the result at 100.
    const std::uint64_t done =
        std::min(reading ? control.bytesDone.load() : control.phaseDone.load(), total);
    // Rounds down: 2 of 3 gives 66, and 100 appears only once done reaches the total.
    return static_cast<int>(done * 100 / total);
}

const char* phaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::Reading:
            return "reading";
        case RunPhase::Sorting:
            return "sorting";
        case RunPhase::RemovingDuplicates:
            return "removing duplicates";
        case RunPhase::Writing:
            return "writing";
        case RunPhase::Drawing:
            return "drawing";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

void addInputSizes(RunControl* control, std::span<const std::u16string> paths) {
    if (control != nullptr) {
        control->bytesTotal.fetch_add(inputSizeTotal(paths), std::memory_order_relaxed);
    }
}

}  // namespace quillmere
