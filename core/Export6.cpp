/*
 * Collects the IPv6 entries of the inputs and turns them into output text. Both export entry
 * points run through `exportIpv6`, which reads the inputs chunk by chunk into `Part6` objects and
 * appends their `Entries6` in line order. From there the path splits: list and dat keep records
 * with captions and rearrange a vector of indexes into them, while the other formats keep bare
 * ranges and do set arithmetic. The writers are templates over their destination, so the same code
 * fills a file or an in-memory `PartText`. The allowed ranges have to be merged before either path
 * uses them, since the binary searches need them sorted and disjoint.
 */
#include "core/Export6.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/Address6.h"
#include "common/ChunkReader.h"
#include "common/Narrow.h"
#include "common/Texts.h"
#include "core/formats/EntryReader.h"
#include "core/formats/LineGrammar6.h"
#include "core/output/MergedWriters.h"
#include "core/output/OutputFile.h"
#include "core/ranges/Range6.h"
#include "core/store/CaptionFilter.h"
#include "core/store/Sorting.h"

namespace quillmere {
namespace {

// One IPv6 record: its range as written and its caption, NUL-terminated in the captions' text.
struct Record6 {
    // Kept as written, so `first` may lie above `last`; code that needs the lower address first
    // goes through `ordered` or std::min.
    Address6 first;
    Address6 last;
    // An offset and not a pointer, because `captions` reallocates as it grows and is joined to
    // other parts' captions.
    std::uint64_t caption;  // offset into the captions
    std::uint64_t length;   // caption bytes, without the NUL
};

// Holds what one chunk gives and also what whole files add up to. Depending on `rangesOnly`, a
// part fills either `records` with `captions` or `ranges`; `allowed` is filled in both cases.
struct Entries6 {
    std::vector<Record6> records;
    std::string captions;
    std::vector<Range6> ranges;   // the entries' ranges alone, for the merged outputs
    std::vector<Range6> allowed;  // DAT lines of level 128 or more
    // Working space that lives here so that its memory is reused from entry to entry; `append`
    // leaves it out.
    std::string caption;          // the caption being judged, NUL-terminated

    // Adds the records and allowed ranges of `next`, which follow these in line order.
    void append(Entries6&& next) {
        // Taken before the texts are joined: the new captions start where the old ones end. With 5
        // bytes already held, a record at offset 0 of `next` moves to offset 5.
        const std::uint64_t base = captions.size();
        captions += next.captions;
        for (Record6& record : next.records) {
            record.caption += base;
            records.push_back(record);
        }
        ranges.insert(ranges.end(), next.ranges.begin(), next.ranges.end());
        allowed.insert(allowed.end(), next.allowed.begin(), next.allowed.end());
    }
};

// The part of one chunk: the IPv6 entries among the pieces that give no IPv4 entry.
class Part6 {
public:
    // `rangesOnly`: the entries' ranges without records or captions.
    Part6(LineGrammar6 grammar, std::string_view fileCaption, const CaptionFilter& filter,
          bool rangesOnly)
        : m_grammar(grammar),
          m_fileCaption(fileCaption),
          m_filter(filter),
          m_filtering(isFilterActive(filter)),
          m_rangesOnly(rangesOnly) {}

    // IPv4 entries are dropped here, so they reach neither the counts nor the output.
    void entry(const ReadEntry& /*ipv4*/) {}

    // Sorts one piece into `entries`: a line that allows a range, a record, or nothing. The
    // caption filter is asked before anything of a record is stored, so a rejected one leaves no
    // trace.
    void noEntry(const SkippedPiece& piece) {
        if (piece.cut) {
            return;
        }
        const ParsedLine6 parsed = m_grammar(piece.text, m_fileCaption);
        // Comes before the filter: an allowing line takes its range out of the result whatever its
        // caption says.
        if (parsed.kind == LineKind::Allow) {
            entries.allowed.push_back({parsed.first, parsed.last});
            return;
        }
        if (parsed.kind != LineKind::Record) {
            return;
        }
        if (m_filtering) {
            // Copied because the filter reads a NUL-terminated text, which the parsed caption need
            // not be.
            entries.caption.assign(parsed.caption);
            if (!captionPasses(m_filter, entries.caption.c_str())) {
                return;
            }
        }
        // The caption was needed only for the filter; the set formats never write it.
        if (m_rangesOnly) {
            entries.ranges.push_back({parsed.first, parsed.last});
            return;
        }
        // The record must be stored before its caption is added: the current size of `captions` is
        // the offset at which that caption will begin.
        entries.records.push_back(
            {parsed.first, parsed.last, entries.captions.size(), parsed.caption.size()});
        entries.captions += parsed.caption;
        // The NUL is not part of `length`, but `sortByCaption` depends on it, as it hands over
        // bare pointers into this text.
        entries.captions.push_back('\0');
    }

    Entries6 entries;

private:
    LineGrammar6 m_grammar;
    // A view, so the text behind it must outlive the part. The filter below is likewise held by
    // reference only.
    std::string_view m_fileCaption;
    const CaptionFilter& m_filter;
    bool m_filtering;
    bool m_rangesOnly;
};

// Shows the path with the message directly after it.
bool failWith(ResultSink& sink, std::u16string_view path, TextId message) {
    std::u16string result(path);
    result.append(text(message));
    sink.showResult(result);
    return false;
}

// Ends a run at a stop request. The result is always false, so that a caller can return the call
// itself.
bool stopped(ResultSink& sink, RunControl* control) {
    sink.showResult(kExportStoppedText);
    markStopped(control);
    return false;
}

// The address is formatted into a stack buffer while the arguments are evaluated, so `append`
// copies finished text and needs no temporary string.
void putAddress(std::string& out, Address6 address) {
    char buffer[kMaxAddress6Text];
    out.append(buffer, formatAddress6(address, buffer));
}

// The records in address order (or as read), duplicates dropped. `dropped` counts them.
std::vector<std::size_t> addressOrder(const Entries6& entries, const ExportOptions& options,
                                      std::int64_t& dropped) {
    const std::vector<Record6>& records = entries.records;
    // The sorting moves indexes, not records; the records stay where they were read.
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (options.sortByAddress || options.removeDuplicates) {
        // Sorted apart from `order`, because duplicates are found as neighbours in address order
        // even when the output is to keep the order of reading.
        std::vector<std::size_t> byAddress = order;
        // Stable, so records of one range stay in the order read and the last of such a group is
        // the one read last.
        std::stable_sort(byAddress.begin(), byAddress.end(), [&](std::size_t a, std::size_t b) {
            return records[a].first < records[b].first ||
                   (records[a].first == records[b].first && records[a].last < records[b].last);
        });
        std::vector<bool> duplicate(records.size(), false);
        if (options.removeDuplicates) {
            // Written as `k + 1 < size` because `size - 1` would wrap round for an empty list.
            for (std::size_t k = 0; k + 1 < byAddress.size(); ++k) {
                const Record6& here = records[byAddress[k]];
                const Record6& next = records[byAddress[k + 1]];
                // Marks a record when its successor has the same range, so the last of a group
                // survives: if records 0, 3 and 7 share a range, 0 and 3 are marked and `dropped`
                // grows by 2. The ranges are compared as written, so 5-1 is no duplicate of 1-5.
                if (here.first == next.first && here.last == next.last) {
                    duplicate[byAddress[k]] = true;
                    ++dropped;
                }
            }
        }
        if (options.sortByAddress) {
            order = std::move(byAddress);
        }
        // Works on whichever order was chosen above; with `removeDuplicates` off nothing is marked
        // and nothing goes.
        std::erase_if(order, [&](std::size_t k) { return duplicate[k]; });
    }
    return order;
}

Range6 ordered(const Record6& record) {
    return {std::min(record.first, record.last), std::max(record.first, record.last)};
}

// The range arithmetic of the IPv4 records (core/store/RecordArithmetic.h) on the records of
// `order`: the addresses of the merged set `allowed` taken out (a record that meets none stays
// as read, a reversed one too; one wholly inside is left out; a cut one becomes its pieces in
// address order, in its place, under its caption), then with `merge` the records ordered stably
// by first address and each group of overlapping or adjacent ones joined into its first record,
// which takes the group's range in order. `entries.records` becomes the result, `order` its
// order; `allowedCount` the addresses taken out (each once), `joined` the records joined.
void editRecords(Entries6& entries, std::vector<std::size_t>& order,
                 std::span<const Range6> allowed, bool merge, AddressCount6& allowedCount,
                 std::int64_t& joined) {
    std::vector<Record6> edited;
    edited.reserve(order.size());
    // With nothing allowed, `allowedCount` keeps the value the caller gave it.
    if (!allowed.empty()) {
        std::vector<Range6> ranges;
        ranges.reserve(order.size());
        for (const std::size_t k : order) {
            ranges.push_back(ordered(entries.records[k]));
        }
        // The records are merged first so that an address in two of them counts once: 10-20 and
        // 15-30 become 10-30, and an allowed 18-22 then takes out 5 addresses.
        allowedCount = addressCount6(intersectRanges6(mergeRanges6(std::move(ranges)), allowed));
    }
    for (const std::size_t k : order) {
        const Record6& record = entries.records[k];
        const Range6 range = ordered(record);
        // Finds the first allowed range that does not end before this record. The search is valid
        // only because `allowed` is sorted and disjoint, which makes the last addresses rise as
        // well.
        const auto lo = std::partition_point(allowed.begin(), allowed.end(),
                                             [&](const Range6& a) { return a.last < range.first; });
        // No allowed range touches the record, so it is passed on untouched, without going through
        // `ordered`.
        if (lo == allowed.end() || lo->first > range.last) {
            edited.push_back(record);
            continue;
        }
        // The allowed ranges from `lo` up to `hi` are exactly those that overlap the record, so
        // the subtraction does not have to walk the whole list.
        const auto hi = std::partition_point(
            lo, allowed.end(), [&](const Range6& a) { return a.first <= range.last; });
        const Range6 whole[] = {range};
        // 10-20 less 13-14 gives 10-12 and 15-20; a record wholly inside gives no piece. The
        // pieces share one caption offset, so the caption text is neither copied nor changed.
        for (const Range6& piece : subtractRanges6(whole, std::span<const Range6>(lo, hi))) {
            edited.push_back({piece.first, piece.last, record.caption, record.length});
        }
    }
    if (merge) {
        // Joining looks only at the last group, which is enough once the records are in order of
        // their lower address. Stability lets the earlier of two records with the same start give
        // the group its caption.
        std::stable_sort(edited.begin(), edited.end(), [](const Record6& a, const Record6& b) {
            return std::min(a.first, a.last) < std::min(b.first, b.last);
        });
        std::vector<Record6> groups;
        for (const Record6& record : edited) {
            const Range6 range = ordered(record);
            // The test for the highest address comes first because adding 1 to it would wrap to 0
            // and split off a record that belongs to the group. Otherwise 1-5 and 6-9 join, since
            // 6 <= 5 + 1.
            if (!groups.empty() && (groups.back().last == ~Address6{0} ||
                                    range.first <= groups.back().last + 1)) {
                // The maximum is needed for a record inside the group: 1-9 followed by 2-3 has to
                // stay 1-9.
                groups.back().last = std::max(groups.back().last, range.last);
                ++joined;
                continue;
            }
            // Takes the ordered range, so with `merge` even a reversed record that joins nothing
            // is written lower address first.
            groups.push_back({range.first, range.last, record.caption, record.length});
        }
        edited = std::move(groups);
    }
    // The old indexes mean nothing for the new records. `edited` already stands in output order,
    // so `order` starts again as 0, 1, 2 and so on; the two must be replaced together.
    entries.records = std::move(edited);
    order.resize(entries.records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
}

// Stable sort of `order` by caption, as the IPv4 export's caption sort.
void sortByCaption(const Entries6& entries, std::vector<std::size_t>& order) {
    const std::vector<Record6>& records = entries.records;
    {
        // The first eight folded bytes as a key beside each record (captionKey orders as
        // compareCaptions does); only alike keys that hold no caption end compare the rest.
        struct Keyed {
            std::uint64_t key;
            std::size_t record;
        };
        const char* captions = entries.captions.data();
        std::vector<Keyed> keyed(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            keyed[k] = {captionKey(captions + records[order[k]].caption), order[k]};
        }
        // Stable, so records with alike captions keep the order that the earlier steps gave them.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            if (a.key != b.key) {
                return a.key < b.key;
            }
            // A zero low byte means that the caption ended within the first eight bytes, so equal
            // keys are equal captions, and reading from byte 8 could run past the NUL into the
            // next caption. A caption of exactly eight bytes has a nonzero low byte, and its byte
            // 8 is the NUL, which may be read.
            return (a.key & 0xFF) != 0 &&
                   compareCaptions(captions + records[a.record].caption + 8,
                                   captions + records[b.record].caption + 8) < 0;
        });
        for (std::size_t k = 0; k < order.size(); ++k) {
            order[k] = keyed[k].record;
        }
    }
}

// The bytes of the IPv6 part of an export of both families, kept until the IPv4 writer's commit.
struct PartText {
    std::string bytes;
    // Has the shape of the file's `write`, which is all that `flush` needs. It never returns
    // false; running out of memory throws.
    bool write(const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    }
    static bool commit() { return true; }
};

// Passes `text` on once it holds 1 MiB, or whatever it holds when `last` is set. Below that size
// it does nothing and reports success. `text` is emptied even when the write fails, so a caller
// must give up on false.
template <typename File>
bool flush(File& file, std::string& text, bool last) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    if (!last && text.size() < kBlock) {
        return true;
    }
    const bool written = file.write(text.data(), text.size());
    text.clear();
    return written;
}

// Writes the records that `order` names, in that order, and counts them in `lines`. False stands
// for a failed write as well as for a stop request; the caller tells them apart by asking
// `control` again.
template <typename File>
bool writeRecords(const Entries6& entries, const std::vector<std::size_t>& order,
                  OutputFormat format, File& file, RunControl* control, std::int64_t& lines) {
    std::string text;
    for (const std::size_t k : order) {
        const Record6& record = entries.records[k];
        const std::string_view caption(entries.captions.data() + record.caption, record.length);
        if (format == OutputFormat::List) {
            text += caption;
            text += ':';
            putAddress(text, record.first);
            text += '-';
            putAddress(text, record.last);
        } else {
            putAddress(text, record.first);
            text += " - ";
            putAddress(text, record.last);
            text += " , 000 , ";
            // A line break or form feed inside a caption becomes a blank, so that a record stays
            // on one line.
            for (const char c : caption) {
                text += c == '\r' || c == '\n' || c == '\f' || c == '\v' ? ' ' : c;
            }
        }
        text += "\r\n";
        ++lines;
        // The size is tested first, so `control` is asked once per block and not for each record.
        if (text.size() >= (std::size_t{1} << 20) &&
            (stopRequested(control) || !flush(file, text, false))) {
            return false;
        }
    }
    // The order matters: the rest is written, a stop is looked for one last time, and only then is
    // the output committed. A stopped run therefore never commits.
    return flush(file, text, true) && !stopRequested(control) && file.commit();
}

// The head of the nft file: the table with the interval set NAME6 of type ipv6_addr, flushed,
// and the start of its elements.
// With a rule, the chain input too, flushed and given the one rule for IPv6 sources, as the
// IPv4 writer gives it for IPv4 ones. After the IPv4 part (`afterIpv4`) the chain is the IPv4
// part's, already declared and flushed: it only gains the IPv6 rule.
std::string nftHead(const OutputSettings& settings, bool afterIpv4) {
    const std::string table = settings.nftFamily + " " + settings.nftTable;
    const std::string set = ipv6SetName(settings.setName);
    // The table's brace is left open here so that a chain can be declared in the same block; each
    // branch below closes it.
    std::string head =
        "table " + table + " {\n\tset " + set + " {\n\t\ttype ipv6_addr\n\t\tflags interval\n\t}\n";
    if (settings.nftRule != NftRule::None && afterIpv4) {
        // No `flush chain` in this branch: it would delete the IPv4 rule that was added just
        // before.
        head += "}\nadd rule " + table + " " + std::string(kNftChain) + " ip6 saddr @" + set +
                (settings.nftRule == NftRule::Drop ? " counter drop\n" : " counter reject\n");
    } else if (settings.nftRule != NftRule::None) {
        const std::string chain = std::string(kNftChain);
        // The chain is flushed before the rule is added, so loading the file again does not pile
        // up copies of the rule.
        head += "\tchain " + chain +
                " {\n\t\ttype filter hook input priority filter; policy accept;\n\t}\n}\n"
                "flush chain " +
                table + " " + chain + "\nadd rule " + table + " " + chain + " ip6 saddr @" + set +
                (settings.nftRule == NftRule::Drop ? " counter drop\n" : " counter reject\n");
    } else {
        head += "}\n";
    }
    // Declaring a set that exists keeps its elements, so it is flushed before the new ones are
    // added. This also makes an empty set take effect, for which no elements follow.
    return head + "flush set " + table + " " + set + "\n";
}

// The ipset commands that replace the live set NAME6 (family inet6) in one swap.
std::string ipsetHead(const OutputSettings& settings) {
    const std::string set = ipv6SetName(settings.setName);
    const std::string create = " hash:net family inet6 maxelem 2147483648 -exist\n";
    // `-exist` lets `create` pass when a set is already there. A `-new` set left behind by an
    // interrupted load is therefore reused, and the flush clears what it held.
    return "create " + set + create + "create " + set + "-new" + create + "flush " + set + "-new\n";
}

// Writes the merged ranges in one of the four set formats. `lines` must be 0 on entry: it also
// decides where the nft separators go. False means a stop or a failed write, as in `writeRecords`.
template <typename File>
bool writeSet(const std::vector<Range6>& set, const OutputSettings& settings, File& file,
              RunControl* control, std::int64_t& lines) {
    // The destination's type tells the case: a `PartText` is used only for the part that follows
    // the IPv4 output.
    const bool afterIpv4 = std::is_same_v<File, PartText>;
    const OutputFormat format = settings.format;
    const std::string setName = ipv6SetName(settings.setName);
    std::string text;
    if (format == OutputFormat::Nft) {
        text = nftHead(settings, afterIpv4);
        // An empty set gets no `add element` block; the closing brace after the loop hangs on the
        // same condition.
        if (!set.empty()) {
            text += "add element " + settings.nftFamily + " " + settings.nftTable + " " + setName +
                    " {\n";
        }
    } else if (format == OutputFormat::Ipset) {
        text = ipsetHead(settings);
    }
    for (const Range6& range : set) {
        if (format == OutputFormat::Nft) {
            // The separator goes before an element and not after it, so no comma is left hanging
            // after the last.
            text += lines == 0 ? "\t" : ",\n\t";
            putAddress(text, range.first);
            // A single address is written alone, not as a range from itself to itself.
            if (range.last != range.first) {
                text += '-';
                putAddress(text, range.last);
            }
            ++lines;
        } else if (format == OutputFormat::Ipset) {
            for (Prefix6 prefix : prefixesOfRange6(range.first, range.last)) {
                // hash:net takes no /0: the whole space goes as its two halves.
                const int halves = prefix.length == 0 ? 2 : 1;
                for (int half = 0; half < halves; ++half) {
                    // The halves are ::/1 and 8000::/1, the second base being the top bit alone.
                    // They count as two lines.
                    const Prefix6 added =
                        halves == 2 ? Prefix6{half == 0 ? 0 : Address6{1} << 127, 1} : prefix;
                    text += "add " + setName + "-new ";
                    putAddress(text, added.base);
                    text += '/';
                    text += std::to_string(added.length);
                    text += '\n';
                    ++lines;
                }
            }
        } else if (format == OutputFormat::Ranges) {
            putAddress(text, range.first);
            text += '-';
            putAddress(text, range.last);
            text += '\n';
            ++lines;
        } else {
            // A range that is no single block needs several prefixes, and each is a line: ::1 to
            // ::4 becomes ::1/128, ::2/127 and ::4/128.
            for (const Prefix6& prefix : prefixesOfRange6(range.first, range.last)) {
                putAddress(text, prefix.base);
                text += '/';
                text += std::to_string(prefix.length);
                text += '\n';
                ++lines;
            }
        }
        if (text.size() >= (std::size_t{1} << 20) &&
            (stopRequested(control) || !flush(file, text, false))) {
            return false;
        }
    }
    if (format == OutputFormat::Nft && !set.empty()) {
        text += "\n}\n";
    } else if (format == OutputFormat::Ipset) {
        // The swap puts the filled set under the live name in one step. The old contents then
        // carry the `-new` name, and that is what `destroy` removes.
        text += "swap " + setName + "-new " + setName + "\ndestroy " + setName + "-new\n";
    }
    return flush(file, text, true) && !stopRequested(control) && file.commit();
}

// The pieces that the merged set `allowed` leaves of `range` (ordered).
std::int64_t pieceCountWithout(const Range6& range, std::span<const Range6> allowed) {
    const auto lo = std::partition_point(allowed.begin(), allowed.end(),
                                         [&](const Range6& a) { return a.last < range.first; });
    const auto hi = std::partition_point(lo, allowed.end(),
                                         [&](const Range6& a) { return a.first <= range.last; });
    if (lo == hi) {
        return 1;
    }
    // n ranges inside leave n + 1 gaps, less one for each end of `range` that is covered. For
    // 10-20 with 5-12 and 15-16 allowed that is 2 + 1 - 1 - 0 = 2, namely 13-14 and 17-20; a range
    // wholly covered gives 0. The count holds only for a merged `allowed`, as two adjacent ranges
    // would have an empty gap between them.
    const std::int64_t overlapping = hi - lo;
    return overlapping + 1 - (lo->first <= range.first ? 1 : 0) -
           (std::prev(hi)->last >= range.last ? 1 : 0);
}

// Reads the IPv6 entries of the allow lists, in `format`, and adds their ranges to `allowed`.
// The path of the first list that could not be read, with `status` and `error`, or nothing.
std::optional<std::u16string> readAllowLists(const ExportJobInput& input, RunControl* control,
                                             std::vector<Range6>& allowed, ReadStatus& status,
                                             ReadError& error) {
    // The run's own caption filter is not applied to allow lists.
    const CaptionFilter none;
    const LineGrammar6 grammar = lineGrammar6(input.allowFormat);
    for (const std::u16string& path : input.allowPaths) {
        const std::optional<std::string> narrow = toNarrowString(path);
        // Set ahead of the read, so that a path that cannot be turned into a narrow string is
        // reported as a failed open with EILSEQ.
        error = systemReadError(EILSEQ);
        status = ReadStatus::OpenFailed;
        Entries6 entries;
        if (narrow) {
            const std::string_view fileCaption = fileCaptionOf(*narrow);
            status = readInputEntries<Part6>(
                narrow->c_str(), input.inputOptions.standardInput, input.allowFormat, control,
                jobChunkBytes(),
                [&](const Chunk&) { return Part6(grammar, fileCaption, none, true); },
                [&](Part6&& part, const LineTally&) { entries.append(std::move(part.entries)); },
                &error);
        }
        // A stop also ends up here, so the caller has to look at `status` before it speaks of a
        // read error.
        if (status != ReadStatus::Done) {
            return path;
        }
        // Both kinds count in an allow list: plain entries, and DAT lines that are themselves
        // allowing.
        allowed.insert(allowed.end(), entries.ranges.begin(), entries.ranges.end());
        allowed.insert(allowed.end(), entries.allowed.begin(), entries.allowed.end());
    }
    return std::nullopt;
}

}  // namespace

std::string ipv6SetName(std::string_view name) { return std::string(name) + "6"; }


namespace {

// The whole export. With `part` null the result goes to the output and is summarized through
// `sink`; otherwise the bytes and counts go into `part`, and the steps that open a file, refuse an
// empty set or show a summary are not reached.
bool exportIpv6(const ExportJobInput& input, ResultSink& sink, RunControl* control,
                Export6Part* part) {
    CaptionFilter filter;
    if (!input.filterText.empty()) {
        if (const std::optional<std::string> words = toNarrowString(input.filterText)) {
            compileCaptionFilter(filter, words->c_str(),
                                 input.options.filterAnd ? FilterMode::All : FilterMode::Any,
                                 input.options.filterExclude, input.options.filterWholeWords);
        }
    }
    addInputSizes(control, input.inputPaths);
    const InputFormat format = input.inputOptions.format;
    const LineGrammar6 grammar = lineGrammar6(format);
    const OutputFormat output = input.output.format;
    // Decides both what the reading keeps (bare ranges or records with captions) and which of the
    // two paths below runs.
    const bool merged = output == OutputFormat::Cidr || output == OutputFormat::Ranges ||
                        output == OutputFormat::Nft || output == OutputFormat::Ipset;
    Entries6 entries;
    for (const std::u16string& path : input.inputPaths) {
        if (stopRequested(control)) {
            return stopped(sink, control);
        }
        const std::optional<std::string> narrow = toNarrowString(path);
        ReadError error = systemReadError(EILSEQ);
        ReadStatus status = ReadStatus::OpenFailed;
        if (narrow) {
            const std::string_view fileCaption = fileCaptionOf(*narrow);
            status = readInputEntries<Part6>(
                narrow->c_str(), input.inputOptions.standardInput, format, control, jobChunkBytes(),
                [&](const Chunk&) { return Part6(grammar, fileCaption, filter, merged); },
                [&](Part6&& read, const LineTally&) { entries.append(std::move(read.entries)); },
                &error);
        }
        // Tested before the general failure, or a stop would be shown as a file that could not be
        // read.
        if (status == ReadStatus::Stopped) {
            return stopped(sink, control);
        }
        if (status != ReadStatus::Done) {
            failWith(sink, path, IDS_READ_FAILED);
            sink.readFailed(path, error);
            return false;
        }
    }
    // Worked out before the next line moves `entries.allowed` away. Naming an allow list is
    // enough, so the summary gives the allowed count even when the list holds no IPv6 entry.
    const bool allowing = !input.allowPaths.empty() || !entries.allowed.empty();
    std::vector<Range6> allowed = std::move(entries.allowed);
    {
        ReadStatus status = ReadStatus::Done;
        ReadError error;
        if (const auto failed = readAllowLists(input, control, allowed, status, error)) {
            if (status == ReadStatus::Stopped) {
                return stopped(sink, control);
            }
            failWith(sink, *failed, IDS_READ_FAILED);
            sink.readFailed(*failed, error);
            return false;
        }
    }
    // Puts the ranges from the inputs and the allow lists into one sorted, disjoint set, which all
    // the code below takes for granted.
    allowed = mergeRanges6(std::move(allowed));
    // One of the two is empty, depending on `merged`. Allowing lines are not counted, and the
    // count must be taken before the ranges are moved out.
    const auto inputCount =
        static_cast<std::int64_t>(entries.records.size() + entries.ranges.size());
    std::int64_t dropped = 0;
    std::int64_t joined = 0;
    AddressCount6 allowedCount;
    std::vector<std::size_t> order;
    std::vector<Range6> set;
    if (merged) {
        // Duplicates are ranges as written, as the IPv4 export counts them; the set takes a
        // reversed range as the range between its addresses.
        std::vector<Range6> ranges = std::move(entries.ranges);
        std::sort(ranges.begin(), ranges.end(), [](const Range6& a, const Range6& b) {
            return a.first < b.first || (a.first == b.first && a.last < b.last);
        });
        // Has to come before the merge, which would swallow duplicates uncounted. 1-5 and 5-1 both
        // stay here and show up later as joined, not as dropped.
        ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
        dropped = inputCount - static_cast<std::int64_t>(ranges.size());
        std::int64_t pieces = 0;
        for (const Range6& range : ranges) {
            pieces += pieceCountWithout(
                {std::min(range.first, range.last), std::max(range.first, range.last)}, allowed);
        }
        set = mergeRanges6(std::move(ranges));
        if (allowing) {
            // Counted while the set still holds the allowed addresses; after the subtraction
            // nothing would be left to count.
            allowedCount = addressCount6(intersectRanges6(set, allowed));
            set = subtractRanges6(set, allowed);
        }
        // For 1-5 and 4-9 with 7 allowed, the ranges leave 1 + 2 = 3 pieces and the set is 1-6 and
        // 8-9, so 1 was joined.
        joined = pieces - static_cast<std::int64_t>(set.size());
    } else {
        order = addressOrder(entries, input.options, dropped);
        if (input.options.mergeOverlaps || allowing) {
            editRecords(entries, order, allowed, input.options.mergeOverlaps, allowedCount,
                        joined);
        }
        // Comes last because `editRecords` rebuilds the order; being stable, it leaves records
        // with alike captions as the earlier steps put them.
        if (input.options.sortByCaption) {
            sortByCaption(entries, order);
        }
    }
    if (stopRequested(control)) {
        return stopped(sink, control);
    }
    std::int64_t lines = 0;
    if (part != nullptr) {
        PartText text;
        // Writing to a `PartText` cannot fail, so false can only mean a stop here.
        if (!(merged ? writeSet(set, input.output, text, control, lines)
                     : writeRecords(entries, order, output, text, control, lines))) {
            return stopped(sink, control);
        }
        part->bytes = std::move(text.bytes);
        part->counts = {
            inputCount, dropped, lines,
            input.options.mergeOverlaps ? std::optional<std::int64_t>(joined) : std::nullopt,
            std::nullopt, std::nullopt};
        part->allowed = allowing ? std::optional<AddressCount6>(allowedCount) : std::nullopt;
        // Tells something for the set formats only: list and dat never fill `set`, so it is true
        // for them whatever was written.
        part->setEmpty = set.empty();
        return true;
    }
    // Loaded, an empty nft or ipset file would empty the live set.
    const bool firewall = output == OutputFormat::Nft || output == OutputFormat::Ipset;
    // Refused before the output is opened, so a file from an earlier run stays as it is.
    if (firewall && set.empty() && !input.options.allowEmptySet) {
        std::u16string result(input.outputPath);
        result.append(kEmptySetRefusedText);
        sink.showResult(result);
        return false;
    }
    beginPhase(control, RunPhase::Writing, 0);
    // Stays closed when the path cannot be narrowed, which then ends in the write failure below
    // like an open that failed.
    OutputFile file;
    if (input.outputToStandardOutput) {
        file = OutputFile::standardOutput();
    } else if (const std::optional<std::string> path = toNarrowString(input.outputPath)) {
        file = OutputFile::open(
            path->c_str(),
            input.options.appendOutput ? OutputFile::Mode::Append : OutputFile::Mode::Replace,
            randomTempSalt, control);
    }
    if (file.isOpen()) {
        file.encodeWith(input.output.encoding);
    }
    const bool written =
        file.isOpen() && (merged ? writeSet(set, input.output, file, control, lines)
                                 : writeRecords(entries, order, output, file, control, lines));
    if (!written) {
        // The writers return false for a stop too, so that is ruled out before a write error is
        // shown.
        if (stopRequested(control)) {
            return stopped(sink, control);
        }
        failWith(sink, input.outputPath, IDS_WRITE_FAILED);
        sink.writeFailed(input.outputPath, file.error());
        return false;
    }
    const bool merging = input.options.mergeOverlaps;
    std::u16string summary = formatText(text(IDS_EXPORT_SUMMARY), {inputCount, dropped, lines});
    if (merging) {
        summary += formatText(text(IDS_SUMMARY_MERGED), {joined});
    }
    // The allowed addresses may pass 2^63: their count is written in full.
    const bool allowedFits =
        !allowedCount.all && allowedCount.value <= static_cast<Address6>(INT64_MAX);
    if (allowing) {
        std::u16string allowedText(text(IDS_SUMMARY_ALLOWED));
        const std::string count = countText6(allowedCount);
        // The count is a text of any length and not a number, so it is put in by hand. The message
        // must contain `%d`: without it, `replace` would throw std::out_of_range.
        allowedText.replace(allowedText.find(u"%d"), 2, fromNarrowBytes(count));
        summary += allowedText;
    }
    // When addresses were allowed, exactly one of the last two fields is set: the number if it
    // fits 64 signed bits, otherwise the decimal text.
    sink.exportSummarized(
        {inputCount, dropped, lines, merging ? std::optional<std::int64_t>(joined) : std::nullopt,
         allowing && allowedFits
             ? std::optional<std::int64_t>(static_cast<std::int64_t>(allowedCount.value))
             : std::nullopt,
         allowing && !allowedFits ? std::optional<std::string>(countText6(allowedCount))
                                  : std::nullopt});
    sink.showResult(summary);
    return true;
}

}  // namespace

bool runExport6(const ExportJobInput& input, ResultSink& sink, RunControl* control) {
    return exportIpv6(input, sink, control, nullptr);
}

// Adds up the sizes part by part and keeps no ranges beyond their chunk. No caption filter
// applies, and without a control the count cannot be stopped. Unlike the export's input count, it
// includes the allowing lines.
std::optional<std::int64_t> countEntries6(const char* path, InputFormat format) {
    const CaptionFilter none;
    const LineGrammar6 grammar = lineGrammar6(format);
    const std::string_view fileCaption = fileCaptionOf(path);
    std::int64_t entries = 0;
    const ReadStatus status = readInputEntries<Part6>(
        path, nullptr, format, nullptr, jobChunkBytes(),
        [&](const Chunk&) { return Part6(grammar, fileCaption, none, true); },
        [&](Part6&& read, const LineTally&) {
            entries += static_cast<std::int64_t>(read.entries.ranges.size() +
                                                 read.entries.allowed.size());
        });
    return status == ReadStatus::Done ? std::optional<std::int64_t>(entries) : std::nullopt;
}

bool runExport6Part(const ExportJobInput& input, ResultSink& sink, RunControl* control,
                    Export6Part& part) {
    return exportIpv6(input, sink, control, &part);
}

}  // namespace quillmere
