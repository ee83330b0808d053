#include "core/ExportJob.h"

#include <oneapi/tbb/task_group.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/InputSource.h"
#include "common/Narrow.h"
#include "common/Texts.h"
#include "core/store/CaptionFilter.h"
#include "core/InputLoader.h"
#include "core/store/ListLoader.h"
#include "core/output/OutputFile.h"
#include "core/output/OutputFormat.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/RangeExport.h"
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

// An input that could not be loaded, for `error`. The loaders also give up at a stop request;
// then the stop is what happened, else the file could not be read.
bool loadFailed(ResultSink& sink, RangeStore& store, RunControl* control, std::u16string_view path,
                const ReadError& error) {
    if (stopRequested(control)) {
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

// Reads the lists in the regular files `paths` at once into `store`, their records joined in
// file order: the list of reading them one after another. The index of the first file in order
// that could not be read (and why, in `error`), or nothing.
std::optional<std::size_t> loadListsAtOnce(const std::vector<std::string>& paths,
                                           const InputOptions& options, RangeStore& store,
                                           RunControl* control, std::vector<LineTally>& tallies,
                                           ReadError& error) {
    struct FileChains {
        std::vector<LoadedChain> chains;
        LineTally tally;
        bool loaded = false;
        ReadError error;
    };
    std::vector<FileChains> files(paths.size());
    oneapi::tbb::task_group readers;
    for (std::size_t k = 0; k < files.size(); ++k) {
        readers.run([&, k] {
            InputSource source =
                InputSource::open(paths[k].c_str(), options.standardInput, control);
            files[k].error = source.error();
            files[k].loaded = source.isOpen() && loadListSourceChains(source, store, control,
                                                                      files[k].chains,
                                                                      &files[k].error,
                                                                      &files[k].tally);
        });
    }
    readers.wait();
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!files[k].loaded) {
            error = files[k].error;
            return k;
        }
    }
    for (const FileChains& file : files) {
        for (const LoadedChain& chain : file.chains) {
            appendChain(store, chain.first, chain.last, chain.count);
        }
        tallies.push_back(file.tally);
    }
    return std::nullopt;
}

// A merged output format without record arithmetic: ranges alone (core/RangeExport.h). The
// filter is the store's; the store itself stays empty.
bool runMergedExport(const ExportJobInput& input, const OutputFormatRow& format,
                     RangeStore& store, ResultSink& sink, RunControl* control,
                     std::vector<LineTally>* tallies, bool* emptySetRefused) {
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    // Regular files are read at once, each into its own ranges, and joined in file order: the
    // ranges, and the first file that fails, are those of reading them one after another.
    struct FileRanges {
        std::optional<std::string> path;
        std::vector<Range> ranges;
        AllowedRanges load;
        LineTally tally;
        bool loaded = false;
        ReadError error = kUnspellable;
    };
    std::vector<FileRanges> files(input.inputPaths.size());
    const bool allRegular = regularFilePaths(input.inputPaths).has_value();
    for (std::size_t k = 0; k < files.size(); ++k) {
        files[k].path = toNarrowString(input.inputPaths[k]);
    }
    const auto read = [&](FileRanges& file) {
        file.loaded = file.path && loadInputRanges(file.path->c_str(), store.filter(),
                                                   input.inputOptions, file.ranges, file.load,
                                                   control, &file.error, &file.tally);
    };
    if (allRegular) {
        oneapi::tbb::task_group readers;
        for (FileRanges& file : files) {
            readers.run([&read, &file] { read(file); });
        }
        readers.wait();
    } else {
        for (FileRanges& file : files) {
            if (stopRequested(control)) {
                break;
            }
            read(file);
            if (!file.loaded) {
                break;
            }
        }
    }
    std::vector<Range> ranges;
    AllowedRanges load;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!files[k].loaded) {
            return loadFailed(sink, store, control, input.inputPaths[k], files[k].error);
        }
    }
    std::vector<LineTally> fileTallies;
    for (FileRanges& file : files) {
        fileTallies.push_back(file.tally);
        if (ranges.empty()) {
            ranges = std::move(file.ranges);
        } else {
            ranges.insert(ranges.end(), file.ranges.begin(), file.ranges.end());
        }
        file.ranges = {};
        load.allowRanges.insert(load.allowRanges.end(), file.load.allowRanges.begin(),
                                file.load.allowRanges.end());
    }
    files = {};
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    const auto inputCount = static_cast<std::int64_t>(ranges.size());
    sortPackedRanges(ranges, control);
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    const std::int64_t invalidCount = countDroppedRanges(ranges, input.options.removeDuplicates);
    std::vector<AddressRange> merged = mergedSetOfSortedPacked(ranges);
    ranges = {};
    // DAT lines of level 128 or more allow their ranges, as in the record path.
    const bool allowing = !load.allowRanges.empty();
    std::int64_t allowedCount = 0;
    if (allowing) {
        std::vector<AddressRange> allowed;
        for (const Range range : load.allowRanges) {
            allowed.push_back(orderedRange(range));
        }
        allowed = mergedSetOfRanges(std::move(allowed));
        allowedCount = static_cast<std::int64_t>(addressCount(intersectRanges(merged, allowed)));
        merged = subtractRanges(merged, allowed);
    }
    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    if (refusesEmptySet(input, merged.empty())) {
        return refuseEmptySet(sink, store, input, emptySetRefused);
    }
    OutputFile file = openOutput(input, control);
    const WrittenLines written =
        file.isOpen() ? format.writeMerged(merged, input.output, file, control) : std::nullopt;
    if (!written) {
        if (stopRequested(control)) {
            return stop(sink, store, control);
        }
        fail(sink, store, input.outputPath, IDS_WRITE_FAILED);
        sink.writeFailed(input.outputPath, file.error());
        return false;
    }
    const std::int64_t lines = *written;
    resetStore(store);
    std::u16string summary =
        formatText(text(IDS_EXPORT_SUMMARY), {inputCount, invalidCount, lines});
    if (allowing) {
        summary += formatText(text(IDS_SUMMARY_ALLOWED), {allowedCount});
    }
    sink.exportSummarized({inputCount, invalidCount, lines, std::nullopt,
                           allowing ? std::optional<std::int64_t>(allowedCount) : std::nullopt});
    sink.showResult(summary);
    if (tallies != nullptr) {
        *tallies = std::move(fileTallies);
    }
    return true;
}

}  // namespace

bool runExportJob(const ExportJobInput& input, ResultSink& sink, RunControl* control,
                  std::vector<LineTally>* tallies, bool* emptySetRefused) {
    if (emptySetRefused != nullptr) {
        *emptySetRefused = false;
    }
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

    // Every input is read and closed before the output is opened, so the output may be one of
    // the inputs in either mode.
    addInputSizes(control, input.inputPaths);
    const OutputFormatRow& format = outputFormatRow(input.output.format);
    if (format.merged() && !options.mergeOverlaps && input.allowPaths.empty()) {
        return runMergedExport(input, format, store, sink, control, tallies, emptySetRefused);
    }
    AllowedRanges load;
    std::vector<LineTally> fileTallies;
    const std::optional<std::vector<std::string>> lists =
        input.inputOptions.format == InputFormat::List && input.inputPaths.size() > 1
            ? regularFilePaths(input.inputPaths)
            : std::nullopt;
    if (lists) {
        if (stopRequested(control)) {
            return stop(sink, store, control);
        }
        ReadError error;
        if (const auto failed = loadListsAtOnce(*lists, input.inputOptions, store, control,
                                                fileTallies, error)) {
            return loadFailed(sink, store, control, input.inputPaths[*failed], error);
        }
    } else {
        for (const std::u16string& path : input.inputPaths) {
            if (stopRequested(control)) {
                return stop(sink, store, control);
            }
            const std::optional<std::string> narrow = toNarrowString(path);
            LineTally& tally = fileTallies.emplace_back();
            ReadError error = kUnspellable;
            if (!narrow || !loadInputFile(narrow->c_str(), store, input.inputOptions, load,
                                          control, &error, &tally)) {
                return loadFailed(sink, store, control, path, error);
            }
        }
    }

    // The allow lists are read into a store of their own, with no caption filter: every range
    // they hold is allowed. DAT lines of level 128 or more, in the inputs or in the allow lists,
    // allow their ranges too.
    const bool allowing = !input.allowPaths.empty() || !load.allowRanges.empty();
    std::vector<AddressRange> allowed;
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
        if (!narrow ||
            !loadInputFile(narrow->c_str(), allowStore, allowOptions, load, control, &error)) {
            return loadFailed(sink, store, control, path, error);
        }
        for (const RangeRecord* r = allowStore.first(); r != nullptr; r = r->next) {
            allowed.push_back(orderedRange(r->range));
        }
    }
    for (const Range range : load.allowRanges) {
        allowed.push_back(orderedRange(range));
    }
    allowed = mergedSetOfRanges(std::move(allowed));

    if (stopRequested(control)) {
        return stop(sink, store, control);
    }
    // A merged output has no caption order to keep.
    const bool sortByCaption = options.sortByCaption && !format.merged();
    const bool arithmetic = options.mergeOverlaps || allowing;
    RecordEdits edits;
    ListOrder order;
    if (arithmetic) {
        edits =
            sortAndEditRecords(store, sortByCaption, options.sortByAddress,
                               options.removeDuplicates, options.mergeOverlaps, allowed, control);
        order = std::move(edits.order);
    } else {
        order = sortAndRemoveDuplicates(store, sortByCaption, options.sortByAddress,
                                        options.removeDuplicates, control);
    }
    if (stopRequested(control)) {
        order = {};
        return stop(sink, store, control);
    }

    // The merged set is empty when no live record keeps a range (0 marks a dropped one).
    if (isFirewallSet(format.format)) {
        bool empty = true;
        for (const RangeRecord* r = store.first(); r != nullptr && empty; r = r->next) {
            empty = r->range == 0;
        }
        if (refusesEmptySet(input, empty)) {
            order = {};
            return refuseEmptySet(sink, store, input, emptySetRefused);
        }
    }
    // The list writer counts the records it has written; the other writers name the phase only.
    beginPhase(control, RunPhase::Writing,
               format.format == OutputFormat::List
                   ? static_cast<std::uint64_t>(store.recordCount())
                   : 0);
    OutputFile file = openOutput(input, control);
    const WrittenLines written =
        file.isOpen() ? writeStore(store, input.output, file, control, order.view()) : std::nullopt;
    // The order goes with the store, before any result text is built.
    order = {};
    if (!written) {
        // The writer leaves the output as it was both when it fails and when it is stopped.
        if (stopRequested(control)) {
            return stop(sink, store, control);
        }
        fail(sink, store, input.outputPath, IDS_WRITE_FAILED);
        sink.writeFailed(input.outputPath, file.error());
        return false;
    }
    const std::int64_t lines = *written;

    // Output is what the file got. For a list export, Invalid is everything loaded that it did
    // not get: the removed duplicates and, whatever the options, the records 0.0.0.0-0.0.0.0,
    // which are never written. Range arithmetic and the merged formats join records, which the
    // summary counts apart; there Invalid is the same two kinds, counted as the arithmetic
    // drops them (a merged format here always comes with range arithmetic).
    const std::int64_t inputCount = store.recordCount();
    const std::int64_t invalidCount = arithmetic ? edits.dropped : inputCount - lines;
    resetStore(store);
    std::u16string summary =
        formatText(text(IDS_EXPORT_SUMMARY), {inputCount, invalidCount, lines});
    if (options.mergeOverlaps) {
        summary += formatText(text(IDS_SUMMARY_MERGED), {edits.merged});
    }
    if (allowing) {
        summary += formatText(text(IDS_SUMMARY_ALLOWED), {edits.allowed});
    }
    sink.exportSummarized(
        {inputCount, invalidCount, lines,
         options.mergeOverlaps ? std::optional<std::int64_t>(edits.merged) : std::nullopt,
         allowing ? std::optional<std::int64_t>(edits.allowed) : std::nullopt});
    sink.showResult(summary);
    if (tallies != nullptr) {
        *tallies = std::move(fileTallies);
    }
    return true;
}

}  // namespace quillmere
