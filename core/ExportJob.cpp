#include "core/ExportJob.h"

#include <oneapi/tbb/task_group.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/InputSource.h"
#include "common/Narrow.h"
#include "common/Texts.h"
#include "core/Export6.h"
#include "core/InputLoader.h"
#include "core/RangeExport.h"
#include "core/formats/EntryReader.h"
#include "core/output/OutputFile.h"
#include "core/output/OutputFormat.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/store/CaptionFilter.h"
#include "core/store/ListLoader.h"
#include "core/store/RangeStore.h"
#include "core/store/RecordArithmetic.h"
#include "core/store/Sorting.h"

namespace quillmere {
namespace {

// The store goes first, so that the message is built with the run's memory given back.
bool fail(ResultSink& sink, RangeStore& store, std::u16string_view path, TextId message) {
    resetStore(store);
    std::u16string result(path);
    result.append(text(message));
    sink.showResult(result);
    return false;
}

// A stop request was seen: nothing was written, or what was is undone.
bool stop(ResultSink& sink, RangeStore& store, RunControl* control) {
    resetStore(store);
    sink.showResult(kExportStoppedText);
    markStopped(control);
    return false;
}

// An input that was not loaded: at a stop, the stop; else the file could not be read, for
// `error`.
bool loadFailed(ResultSink& sink, RangeStore& store, RunControl* control, std::u16string_view path,
                ReadStatus status, const ReadError& error) {
    if (status == ReadStatus::Stopped) {
        return stop(sink, store, control);
    }
    fail(sink, store, path, IDS_READ_FAILED);
    sink.readFailed(path, error);
    return false;
}

// What a path that no file name can spell gives.
constexpr ReadError kUnspellable = systemReadError(EILSEQ);
// The formats whose file is loaded into a live firewall set: an empty one would empty it.
bool isFirewallSet(OutputFormat format) {
    return format == OutputFormat::Nft || format == OutputFormat::Ipset;
}

// An nft or ipset output that would hold no element, unless allowed: the output stays as it was.
bool refusesEmptySet(const ExportJobInput& input, bool empty) {
    return empty && isFirewallSet(input.output.format) && !input.options.allowEmptySet;
}

bool refuseEmptySet(ResultSink& sink, RangeStore& store, const ExportJobInput& input,
                    bool* emptySetRefused) {
    resetStore(store);
    std::u16string result(input.outputPath);
    result.append(kEmptySetRefusedText);
    sink.showResult(result);
    if (emptySetRefused != nullptr) {
        *emptySetRefused = true;
    }
    return false;
}

OutputFile openOutput(const ExportJobInput& input, RunControl* control) {
    OutputFile file;
    if (input.outputToStandardOutput) {
        file = OutputFile::standardOutput();
    } else if (const std::optional<std::string> output = toNarrowString(input.outputPath)) {
        file = OutputFile::open(
            output->c_str(),
            input.options.appendOutput ? OutputFile::Mode::Append : OutputFile::Mode::Replace,
            randomTempSalt, control);
    }
    if (file.isOpen()) {
        file.encodeWith(input.output.encoding);
    }
    return file;
}

// What the inputs gave: their records in the store or, in the range variant, their packed ranges;
// the ranges that their DAT lines allow; and each file's tally.
struct LoadedInputs {
    std::vector<PackedRange> ranges;
    AllowedRanges load;
    std::vector<LineTally> tallies;
};

// Reads every input, in any format, into the store's records or, with `rangesOnly` (a merged
// output format, which holds no captions and no order of its own), into 8-byte packed ranges
// (core/RangeExport.h) with the store's filter. Regular files are read at once, each on every
// thread, and joined in file order: the records, the ranges and the first file that fails are
// those of reading them one after another, which is how other inputs (pipes, standard input) are
// read. False, with the result shown, when an input cannot be read or at a stop request.
bool loadInputs(const ExportJobInput& input, bool rangesOnly, RangeStore& store, ResultSink& sink,
                RunControl* control, LoadedInputs& loaded) {
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    struct FileLoad {
        std::optional<std::string> path;
        std::vector<LoadedChain> chains;
        std::vector<PackedRange> ranges;
        AllowedRanges load;
        LineTally tally;
        ReadStatus status = ReadStatus::OpenFailed;
        ReadError error = kUnspellable;
    };
    std::vector<FileLoad> files(input.inputPaths.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        files[k].path = toNarrowString(input.inputPaths[k]);
    }
    const auto read = [&](FileLoad& file) {
        if (!file.path) {
            return;
        }
        if (rangesOnly) {
            file.status =
                loadInputRanges(file.path->c_str(), store.filter(), input.inputOptions, file.ranges,
                                file.load, control, &file.error, &file.tally);
            return;
        }
        InputSource source =
            InputSource::open(file.path->c_str(), input.inputOptions.standardInput, control);
        if (!source.isOpen()) {
            file.error = source.error();
            file.status = settledReadStatus(ReadStatus::OpenFailed, control);
            return;
        }
        file.status = loadSourceRecords(
            source, SourceFormat{input.inputOptions.format, fileCaptionOf(*file.path)}, store,
            control, jobChunkBytes(), &file.error, &file.tally, &file.load.allowRanges,
            &file.chains);
    };
    if (regularFilePaths(input.inputPaths)) {
        oneapi::tbb::task_group readers;
        for (FileLoad& file : files) {
            readers.run([&read, &file] { read(file); });
        }
        readers.wait();
    } else {
        for (FileLoad& file : files) {
            if (stopRequested(control)) {
                file.status = ReadStatus::Stopped;
                break;
            }
            read(file);
            if (file.status != ReadStatus::Done) {
                break;
            }
        }
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (files[k].status != ReadStatus::Done) {
            return loadFailed(sink, store, control, input.inputPaths[k], files[k].status,
                              files[k].error);
        }
    }
    // Joined once, into room of the right size.
    std::size_t rangeCount = 0;
    for (const FileLoad& file : files) {
        rangeCount += file.ranges.size();
    }
    loaded.ranges.reserve(rangeCount);
    for (FileLoad& file : files) {
        loaded.tallies.push_back(file.tally);
        for (const LoadedChain& chain : file.chains) {
            appendChain(store, chain.first, chain.last, chain.count);
        }
        loaded.ranges.insert(loaded.ranges.end(), file.ranges.begin(), file.ranges.end());
        file.ranges = {};
        loaded.load.allowRanges.insert(loaded.load.allowRanges.end(), file.load.allowRanges.begin(),
                                       file.load.allowRanges.end());
    }
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    return true;
}

// Reads the allow lists into a store of their own each, with no caption filter: every range
// they hold is allowed. DAT lines of level 128 or more, in the inputs (already in `load`) or in
// the allow lists, allow their ranges too. `allowed` becomes the merged set of them all. False,
// with the result shown, when a list cannot be read or at a stop request.
bool loadAllowed(const ExportJobInput& input, AllowedRanges& load, RangeStore& store,
                 ResultSink& sink, RunControl* control, std::vector<AddressRange>& allowed) {
    addInputSizes(control, input.allowPaths);
    InputOptions allowOptions = input.inputOptions;
    allowOptions.format = input.allowFormat;
    for (const std::u16string& path : input.allowPaths) {
        if (stopRequested(control)) {
            return stop(sink, store, control);
        }
        RangeStore allowStore;
        const std::optional<std::string> narrow = toNarrowString(path);
        ReadError error = kUnspellable;
        const ReadStatus status =
            narrow ? loadInputFile(narrow->c_str(), allowStore, allowOptions, load, control, &error)
                   : ReadStatus::OpenFailed;
        if (status != ReadStatus::Done) {
            return loadFailed(sink, store, control, path, status, error);
        }
        for (const RangeRecord* r = allowStore.first(); r != nullptr; r = r->next) {
            allowed.push_back(orderedRange(r->range));
        }
    }
    for (const PackedRange range : load.allowRanges) {
        allowed.push_back(orderedRange(range));
    }
    allowed = mergedSetOfRanges(std::move(allowed));
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    return true;
}

// Opens the output and has `write(OutputFile&)`, which gives the lines it wrote
// (core/output/OutputWriter.h WrittenLines), fill it. False, with the result shown, when it
// cannot be written or at a stop (the writers leave the output as it was both ways).
// With `ipv6` (an export of both families), its part follows the IPv4 writer's bytes.
template <typename Write>
bool writeOutput(const ExportJobInput& input, RangeStore& store, ResultSink& sink,
                 RunControl* control, Export6Part* ipv6, std::int64_t& lines, Write&& write) {
    OutputFile file = openOutput(input, control);
    if (ipv6 != nullptr && file.isOpen()) {
        file.writeAtCommit(std::move(ipv6->bytes));
    }
    if (const WrittenLines written = file.isOpen() ? write(file) : std::nullopt) {
        lines = *written;
        return true;
    }
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    fail(sink, store, input.outputPath, IDS_WRITE_FAILED);
    sink.writeFailed(input.outputPath, file.error());
    return false;
}

// The edit and the write of the range variant: sorted by radix, duplicates dropped, merged, the
// allowed addresses taken out, and the set written.
bool editAndWriteRanges(const ExportJobInput& input, const OutputFormatRow& format,
                        std::vector<PackedRange>& ranges, const std::vector<AddressRange>& allowed,
                        RangeStore& store, ResultSink& sink, RunControl* control, Export6Part* ipv6,
                        ExportCounts& counts, bool* emptySetRefused) {
    counts.input = static_cast<std::int64_t>(ranges.size());
    sortPackedRanges(ranges, control);
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    RangeEdits edits = editSortedRanges(ranges, input.options.removeDuplicates, allowed, control);
    ranges = {};
    counts.invalid = edits.dropped;
    counts.merged = edits.joined;
    counts.allowed = edits.allowed;
    const std::vector<AddressRange> merged = std::move(edits.set);
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    if (refusesEmptySet(input, merged.empty() && (ipv6 == nullptr || ipv6->setEmpty))) {
        return refuseEmptySet(sink, store, input, emptySetRefused);
    }
    return writeOutput(input, store, sink, control, ipv6, counts.written, [&](OutputFile& file) {
        return format.writeMerged(merged, input.output, file, control);
    });
}

// The edit and the write of the records: sorted, duplicates removed, with --merge or allowed
// ranges the record arithmetic, and the records written in the sort's order.
bool editAndWriteRecords(const ExportJobInput& input, const OutputFormatRow& format,
                         const std::vector<AddressRange>& allowed, bool allowing, RangeStore& store,
                         ResultSink& sink, RunControl* control, Export6Part* ipv6,
                         ExportCounts& counts) {
    const ExportOptions& options = input.options;
    const bool arithmetic = options.mergeOverlaps || allowing;
    RecordEdits edits;
    ListOrder order;
    if (arithmetic) {
        edits =
            sortAndEditRecords(store, options.sortByCaption, options.sortByAddress,
                               options.removeDuplicates, options.mergeOverlaps, allowed, control);
        order = std::move(edits.order);
    } else {
        order = sortAndRemoveDuplicates(store, options.sortByCaption, options.sortByAddress,
                                        options.removeDuplicates, control);
    }
    if (stopRequested(control)) {
        order = {};
        return stop(sink, store, control);
    }
    // The list writer counts the records it has written; the other writers name the phase only.
    beginPhase(
        control, RunPhase::Writing,
        format.format == OutputFormat::List ? static_cast<std::uint64_t>(store.recordCount()) : 0);
    const bool written =
        writeOutput(input, store, sink, control, ipv6, counts.written, [&](OutputFile& file) {
            return writeStore(store, input.output, file, control, order.view());
        });
    // The order goes with the store, before any result text is built.
    order = {};
    if (!written) {
        return false;
    }
    // Output is what the file got. For a list export, Invalid is everything loaded that it did
    // not get: the removed duplicates and, whatever the options, the records 0.0.0.0-0.0.0.0,
    // which are never written. Range arithmetic joins records, which the summary counts apart;
    // there Invalid is the same two kinds, counted as the arithmetic drops them.
    counts.input = store.recordCount();
    counts.invalid = arithmetic ? edits.dropped : counts.input - counts.written;
    counts.merged = edits.merged;
    counts.allowed = edits.allowed;
    return true;
}

}  // namespace

bool runExportJob(const ExportJobInput& input, ResultSink& sink, RunControl* control,
                  std::vector<LineTally>* tallies, bool* emptySetRefused) {
    if (emptySetRefused != nullptr) {
        *emptySetRefused = false;
    }
    if (input.options.family == AddressFamily::V6) {
        return runExport6(input, sink, control);
    }
    // Both families: the IPv6 part is read, edited and written to memory first; it follows the
    // IPv4 part in the output, and the summary counts both.
    std::optional<Export6Part> ipv6;
    if (input.options.family == AddressFamily::All) {
        ipv6.emplace();
        if (!runExport6Part(input, sink, control, *ipv6)) {
            return false;
        }
    }
    Export6Part* const part = ipv6 ? &*ipv6 : nullptr;
    // Its destructor releases everything also when std::bad_alloc leaves the job.
    RangeStore store;
    const ExportOptions& options = input.options;

    if (!input.filterText.empty()) {
        // A filter text that cannot be converted leaves the filter absent: the run keeps every
        // record, as for an empty text.
        if (const std::optional<std::string> words = toNarrowString(input.filterText)) {
            compileCaptionFilter(store.filter(), words->c_str(),
                                 options.filterAnd ? FilterMode::All : FilterMode::Any,
                                 options.filterExclude, options.filterWholeWords);
        }
    }

    // Load. Every input is read and closed before the output is opened, so the output may be one
    // of the inputs in either mode. A merged output format holds no captions and no order of its
    // own: the run keeps only each entry's range (8 bytes instead of a record and its caption),
    // and the result is byte for byte, counts included, the one of the records.
    addInputSizes(control, input.inputPaths);
    const OutputFormatRow& format = outputFormatRow(input.output.format);
    const bool rangesOnly = format.merged();
    LoadedInputs loaded;
    if (!loadInputs(input, rangesOnly, store, sink, control, loaded)) {
        return false;
    }
    const bool allowing = !input.allowPaths.empty() || !loaded.load.allowRanges.empty();
    std::vector<AddressRange> allowed;
    if (!loadAllowed(input, loaded.load, store, sink, control, allowed)) {
        return false;
    }

    // Edit and write.
    ExportCounts counts;
    if (rangesOnly ? !editAndWriteRanges(input, format, loaded.ranges, allowed, store, sink,
                                         control, part, counts, emptySetRefused)
                   : !editAndWriteRecords(input, format, allowed, allowing, store, sink, control,
                                          part, counts)) {
        return false;
    }

    // The summary: what was read, dropped and written, and what --merge joined and the allow
    // lists took out when they were asked for.
    resetStore(store);
    if (!options.mergeOverlaps) {
        counts.merged.reset();
    }
    if (!allowing) {
        counts.allowed.reset();
    }
    // Both families: the sums; the allowed addresses may pass 2^63 and are written in full.
    std::optional<std::string> allowedText;
    if (ipv6) {
        counts.input += ipv6->counts.input;
        counts.invalid += ipv6->counts.invalid;
        counts.written += ipv6->counts.written;
        if (counts.merged) {
            *counts.merged += ipv6->counts.merged.value_or(0);
        }
        if (allowing || ipv6->allowed) {
            const std::uint64_t ipv4 = static_cast<std::uint64_t>(counts.allowed.value_or(0));
            const AddressCount6 sum = ipv6->allowed.value_or(AddressCount6{});
            allowedText = countSum6(sum, ipv4);
            counts.allowed.reset();
            if (!sum.all && sum.value + ipv4 <= static_cast<Address6>(INT64_MAX)) {
                counts.allowed = static_cast<std::int64_t>(sum.value + ipv4);
            } else {
                counts.allowedDigits = allowedText;
            }
        }
    }
    std::u16string summary =
        formatText(text(IDS_EXPORT_SUMMARY), {counts.input, counts.invalid, counts.written});
    if (counts.merged) {
        summary += formatText(text(IDS_SUMMARY_MERGED), {*counts.merged});
    }
    if (allowedText) {
        std::u16string allowedPart(text(IDS_SUMMARY_ALLOWED));
        allowedPart.replace(allowedPart.find(u"%d"), 2, fromNarrowBytes(*allowedText));
        summary += allowedPart;
    } else if (counts.allowed) {
        summary += formatText(text(IDS_SUMMARY_ALLOWED), {*counts.allowed});
    }
    sink.exportSummarized(counts);
    sink.showResult(summary);
    // The IPv4 reader's tallies count the IPv6 lines as skipped: both families give none.
    if (tallies != nullptr && !ipv6) {
        *tallies = std::move(loaded.tallies);
    }
    return true;
}

}  // namespace quillmere
