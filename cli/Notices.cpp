/*
 * Writes one line on the error stream for each input whose tally earns a notice; the two functions
 * differ in the type of the paths and in the format and hint they pass on.
 */
#include "cli/Notices.h"

#include "common/Narrow.h"

namespace quillmere {

void printSkippedLines(const std::vector<std::u16string>& paths,
                       const std::vector<LineTally>& tallies, InputFormat format,
                       std::ostream& err) {
    // Paths and tallies are paired by index, and the loop ends with the shorter of the two.
    for (std::size_t i = 0; i < paths.size() && i < tallies.size(); ++i) {
        if (deservesNotice(tallies[i])) {
            err << "quillmere-cli: "
                << toDisplayBytes(
                       skippedLinesNotice(paths[i], tallies[i], format, u"--input-format auto"))
                << '\n';
        }
    }
    err.flush();
}

void printSkippedListLines(std::span<const std::string> paths,
                           const std::vector<LineTally>& tallies, std::ostream& err) {
    for (std::size_t i = 0; i < paths.size() && i < tallies.size(); ++i) {
        if (deservesNotice(tallies[i])) {
            err << "quillmere-cli: "
                << toDisplayBytes(skippedLinesNotice(fromNarrowBytes(paths[i]), tallies[i],
                                                     InputFormat::List, u""))
                << '\n';
        }
    }
    err.flush();
}

}  // namespace quillmere
