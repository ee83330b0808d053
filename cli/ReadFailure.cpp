/*
 * Prints the reason of a failed read and flushes it; ReadFault::None prints nothing at all.
 */
#include "cli/ReadFailure.h"

namespace quillmere {

void printReadFailure(std::ostream& err, std::string_view path, const ReadError& error) {
    if (error.fault == ReadFault::None) {
        return;
    }
    err << "quillmere-cli: " << path << ": " << readErrorText(error) << '\n';
    err.flush();
}

}  // namespace quillmere
