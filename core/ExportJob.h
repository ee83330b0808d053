// One export run from its inputs to its single result text, as load, edit, write: compile the
// caption filter; load every input (in parallel when they are regular files, in any input
// format, through the entry reader of core/formats/EntryReader.h) and the allow lists; edit (sort,
// remove duplicates, --merge, take the allowed ranges out, as the options say); write the output
// in the output format; and show either the summary, built in one place, or a message naming the
// file that failed. For the merged output formats (core/output/OutputFormat.h) the store's range
// variant is loaded: only each entry's packed range (core/RangeExport.h), sorted by radix and
// merged, with the bytes and counts that records would give; the summary's Output counts the
// entries written.
//
// Runs on the caller's thread (the window's worker, or the command line's main thread); the
// store belongs to the run alone. Uses only `showResult` of the sink, exactly once on every
// return. Running out of memory propagates as std::bad_alloc after the store has been released;
// the caller reports it.
//
// With a RunControl, the job adds the inputs' sizes to its total, counts the bytes it reads, and
// looks for a stop request before each input, each block read or written, the sort, and the
// commit of the output. A stopped job leaves the output exactly as it was, shows
// kExportStoppedText, sets `stopped` and returns false. Tested by tests/core/export_job_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "common/AddressFamily.h"
#include "common/ResultSink.h"
#include "common/RunControl.h"
#include "core/InputLoader.h"
#include "core/formats/LineTally.h"
#include "core/output/OutputFormat.h"

namespace quillmere {

// The switches of an export run; the defaults are the window's start-up state.
struct ExportOptions {
    bool sortByCaption = true;
    bool sortByAddress = true;
    bool removeDuplicates = true;
    bool appendOutput = false;
    bool filterAnd = true;
    bool filterExclude = false;
    // The filter's words match whole words of the caption only (core/store/CaptionFilter.h); off
    // unless asked for.
    bool filterWholeWords = false;
    // Range arithmetic, off unless asked for: join overlapping and adjacent ranges (needs
    // sortByAddress).
    bool mergeOverlaps = false;
    // Write an nft or ipset output that holds no element. Off: such a run writes nothing,
    // shows the output's path and kEmptySetRefusedText and returns false, since loading an
    // empty set empties the firewall's live one.
    bool allowEmptySet = false;
    // The addresses the run takes (common/AddressFamily.h): V6 is the IPv6 export of
    // core/Export6.h; All writes the output of V4, then the IPv6 part of core/Export6.h
    // (runExport6Part) before the commit, the summary counting both and no tallies given.
    AddressFamily family = AddressFamily::V4;
};

// Everything the window or the command line hands to the job.
struct ExportJobInput {
    ExportOptions options;
    std::u16string filterText;
    std::vector<std::u16string> inputPaths;  // in list order
    std::u16string outputPath;
    // Lists whose addresses are taken out of the output; none unless asked for. Read in
    // `allowFormat`, by content unless asked otherwise, whatever the inputs' format: an allow list
    // of `104.16.0.0/13`, `1.1.1.1` and `8.8.8.8/32` allows what iprange --except takes out.
    // DAT lines of level 128 or more in the inputs allow their ranges too.
    std::vector<std::u16string> allowPaths;
    InputFormat allowFormat = InputFormat::Auto;
    // How the inputs are read (core/InputLoader.h) and the output written
    // (core/output/OutputFormat.h); the defaults are the list formats.
    InputOptions inputOptions;
    OutputSettings output;
    // Write to standard output instead of `outputPath` (which then only names it in messages).
    bool outputToStandardOutput = false;
};

// With mergeOverlaps or allowPaths, the records of the list and dat outputs go through
// sortAndEditRecords (core/store/RecordArithmetic.h) instead of sortAndRemoveDuplicates, Output
// counts the lines written, and the summary gains " Merged: N" and " Allowed: N" after Output for
// the option that is on. An allow list that cannot be read fails the run as an input does. True
// when the run reached its summary; false when an input could not be read or converted, or the
// output could not be written or converted (the pane then names that path), or when stopped. When
// it reached its summary and `tallies` is not null, `*tallies` holds the count of each input's
// lines (core/formats/LineTally.h), in input order, for the front end's notice of skipped lines.
// `emptySetRefused` (may be null) is set to whether the run was the refusal of an empty set.
[[nodiscard]] bool runExportJob(const ExportJobInput& input, ResultSink& sink,
                                RunControl* control = nullptr,
                                std::vector<LineTally>* tallies = nullptr,
                                bool* emptySetRefused = nullptr);

}  // namespace quillmere
