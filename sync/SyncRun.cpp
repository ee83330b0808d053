/*
 * Runs one sync from configured lists to targets. runSync takes the folder lock, loads every
 * source and allow list in parallel through readSource, and joins the results in configuration
 * order into one merged store. The allowed ranges then go into the edit of that store, the guards
 * compare the result with the last applied set, and the file, nft and ipset targets are written in
 * that order. The new set is recorded only after the targets have succeeded, because the next run
 * measures its changes and its shrink against that record. Each step fills a Report, which is
 * printed once, after a refusal or at the end.
 */
#include "sync/SyncRun.h"

#include <oneapi/tbb/task_group.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/InputSource.h"
#include "core/InputLoader.h"
#include "core/store/ListLoader.h"
#include "core/output/MergedWriters.h"
#include "core/output/OutputFile.h"
#include "core/output/OutputFormat.h"
#include "core/ranges/RangeArithmetic.h"
#include "core/store/RangeStore.h"
#include "core/store/RecordArithmetic.h"
#include "sync/Fetch.h"
#include "sync/IpsetTarget.h"
#include "sync/NftTarget.h"

namespace quillmere {
namespace {

struct SourceReport {
    std::string kind;    // "source" or "allow"
    std::string name;
    std::string status;  // read, fetched, not modified, stale, failed
    std::string detail;  // why stale or failed
    std::int64_t entries = 0;
    // Empty unless the status is stale; printReport leaves the age out of the text and writes null
    // in the JSON.
    std::optional<std::int64_t> ageSeconds;  // stale: how old the copy used is
};

// The counts compare the merged result with the last recorded one, not with what the target holds,
// so every target of a run shows the same numbers.
struct TargetReport {
    std::string name;
    std::string status;  // applied, unchanged, dry run, not applied, failed
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::string detail;
};

struct Report {
    std::vector<SourceReport> sources;
    // Counts the records of the sources before merging, while elements and addresses describe the
    // merged set, so overlapping lists make this larger than elements.
    std::int64_t entries = 0;
    std::int64_t elements = 0;
    std::uint64_t addresses = 0;
    // Empty means that no guard refused; printReport decides by this alone.
    std::string refusal;
    std::vector<TargetReport> targets;
    int status = 0;
};

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each unit is kept until two of the next are full, so the number stays precise and no singular is
// needed: 119 gives "119 s", 120 gives "2 min", 7199 gives "119 min" and 7200 gives "2 h".
// Division rounds down.
std::string ageText(std::int64_t seconds) {
    if (seconds < 120) {
        return std::to_string(seconds) + " s";
    }
    if (seconds < 2 * 3600) {
        return std::to_string(seconds / 60) + " min";
    }
    if (seconds < 2 * 86400) {
        return std::to_string(seconds / 3600) + " h";
    }
    return std::to_string(seconds / 86400) + " days";
}

// True when the first bytes of the file are an HTML document (an error or login page served in
// place of a list).
bool looksLikeHtml(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char buffer[512];
    in.read(buffer, sizeof buffer);
    // gcount is what was really read, so a file shorter than the buffer is handled, and one that
    // cannot be opened gives an empty head and false. The loader then reports the read error.
    std::string head(buffer, static_cast<std::size_t>(in.gcount()));
    std::size_t i = 0;
    // A UTF-8 byte order mark may stand before the markup, so it is stepped over before the white
    // space.
    if (head.starts_with("\xEF\xBB\xBF")) {
        i = 3;
    }
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' ||
                               head[i] == '\n')) {
        ++i;
    }
    std::string lower;
    // Fifteen characters are enough for the longest prefix tested below, "<!doctype html", which
    // has fourteen. Only ASCII letters are lowered, independent of the locale.
    for (std::size_t k = i; k < head.size() && k < i + 15; ++k) {
        const char c = head[k];
        lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower.starts_with("<!doctype html") || lower.starts_with("<html") ||
           lower.starts_with("<head") || lower.starts_with("<body") ||
           lower.starts_with("<?xml");
}

// One source's body loaded into its own store, or, for a list-format source without a caption
// prefix, into chains of records in the merged store `shared` (read in parallel chunks, as the
// export reads list files, and joined without a copy); an empty problem when it can be used.
// Chains of a body that is not used stay unlinked in the store's arena until it is reset.
struct LoadedBody {
    // Used when shared is null; otherwise the records go to the merged store and this one stays
    // empty.
    RangeStore store;
    RangeStore* shared = nullptr;
    std::vector<LoadedChain> chains;
    AllowedRanges load;
    std::int64_t entries = 0;
    std::string problem;
};

// Tells its result through body.problem, which stays empty on success. It adds to body.entries and
// body.chains without clearing them, so a body that is loaded a second time has to be reset first,
// as readSource does.
void loadBody(const SyncSource& source, const std::string& path, LoadedBody& body,
              RunControl* control) {
    // The checksum is compared before anything is parsed, so a file with the wrong content adds no
    // records to a store.
    if (source.sha256) {
        const std::optional<std::string> digest = fileSha256(path);
        if (!digest) {
            body.problem = "cannot be read";
            return;
        }
        if (*digest != *source.sha256) {
            body.problem = "its SHA-256 is " + *digest + ", not the one configured";
            return;
        }
    }
    if (looksLikeHtml(path)) {
        body.problem = "an HTML page, not a list";
        return;
    }
    if (body.shared != nullptr) {
        InputSource input = InputSource::open(path.c_str(), nullptr, control);
        if (!input.isOpen() ||
            loadListSourceChains(input, *body.shared, control, body.chains) != ReadStatus::Done) {
            // A stop also ends the load early, so the control is asked first; otherwise a
            // cancelled run would look like an unreadable file.
            body.problem = stopRequested(control) ? "stopped" : "cannot be read";
            return;
        }
        // The chains are not joined yet, so the walk ends at chain.last and does not follow that
        // record's next. A chain with a count of zero is skipped without touching its first
        // pointer.
        for (const LoadedChain& chain : body.chains) {
            for (const RangeRecord* r = chain.count > 0 ? chain.first : nullptr; r != nullptr;
                 r = r == chain.last ? nullptr : r->next) {
                // Records with range 0 carry no addresses and do not count towards the minimum;
                // appendPrefixed drops them as well.
                body.entries += r->range != 0 ? 1 : 0;
            }
        }
    } else {
        InputOptions options;
        options.format = source.format;
        if (loadInputFile(path.c_str(), body.store, options, body.load, control) !=
            ReadStatus::Done) {
            body.problem = stopRequested(control) ? "stopped" : "cannot be read";
            return;
        }
        for (const RangeRecord* r = body.store.first(); r != nullptr; r = r->next) {
            body.entries += r->range != 0 ? 1 : 0;
        }
    }
    // With a minimum of 0 an empty list passes. With a minimum of 100, 40 entries give "40
    // entries, fewer than its min-entries 100".
    if (body.entries < source.minEntries) {
        body.problem = body.entries == 0 ? std::string("no entries")
                                         : std::to_string(body.entries) +
                                               " entries, fewer than its min-entries " +
                                               std::to_string(source.minEntries);
    }
}

// Appends the body's records to `merged` with the source's caption prefix.
void appendPrefixed(const LoadedBody& body, const std::string& prefix, RangeStore& merged) {
    for (const RangeRecord* r = body.store.first(); r != nullptr; r = r->next) {
        if (r->range == 0) {
            continue;
        }
        const std::size_t length = std::strlen(r->caption);
        char* caption = allocateCaption(merged, prefix.size() + length);
        std::memcpy(caption, prefix.data(), prefix.size());
        // The extra byte is the terminating zero. A prefix of 4 bytes and a caption of 3 ask for a
        // length of 7 and write 8 bytes.
        std::memcpy(caption + prefix.size(), r->caption, length + 1);
        RangeRecord* record = allocateRecord(merged);
        record->caption = caption;
        record->range = r->range;
        record->next = nullptr;
        appendRecord(merged, record);
    }
}

// Reads one source (fetching it when it has a URL) into `body`; fills its report line. False
// when nothing usable came, not even a last good copy.
bool readSource(const SyncSource& source, const SyncOptions& options, LoadedBody& body,
                SourceReport& report, RunControl* control) {
    // A local file has no cached copy to fall back on, so any problem with it is final.
    if (!source.fetched()) {
        loadBody(source, source.path, body, control);
        report.entries = body.entries;
        if (!body.problem.empty()) {
            report.status = "failed";
            report.detail = body.problem;
            return false;
        }
        report.status = "read";
        return true;
    }
    CachedSource cached = readCachedSource(options.cacheDir, source.name);
    FetchSettings settings;
    if (source.timeout) {
        settings.totalTimeoutSeconds = static_cast<long>(*source.timeout);
    }
    const FetchResult fetched = fetchUrl(source.url, cached, settings, control);
    // Drops the partial download of a failed transfer. The cached body is left alone, because the
    // fallback below may need it.
    if (fetched.status == FetchStatus::Failed) {
        discardPart(cached);
    }
    std::string problem;
    if (fetched.status == FetchStatus::Fetched) {
        // The new body is checked while it is still the part file and committed only afterwards,
        // so a bad download never replaces the last good copy.
        loadBody(source, cached.partPath, body, control);
        if (body.problem.empty()) {
            // A failed commit does not make the source unusable, since its records are already
            // loaded; it only leaves a note in the report.
            if (!commitCachedSource(cached, source.url, fetched, true, unixNow())) {
                report.detail = "the cache could not be written";
            }
            report.status = "fetched";
            report.entries = body.entries;
            return true;
        }
        problem = "the new body: " + body.problem;
        discardPart(cached);
    } else if (fetched.status == FetchStatus::NotModified) {
        if (cached.hasBody) {
            // The cached copy goes through all checks again, because the configured checksum or
            // minimum may have changed since it was stored.
            loadBody(source, cached.bodyPath, body, control);
            if (body.problem.empty()) {
                // Passing false marks that no new body came; the call still hands over the fetch
                // result and the current time.
                if (!commitCachedSource(cached, source.url, fetched, false, unixNow())) {
                    report.detail = "the cache could not be written";
                }
                report.status = "not modified";
                report.entries = body.entries;
                return true;
            }
            problem = "the cached copy: " + body.problem;
        } else {
            problem = "not modified, but no copy is cached";
        }
    } else {
        problem = fetched.reason;
    }
    // The last good copy, when there is one, stands in.
    if (cached.hasBody && fetched.status != FetchStatus::NotModified) {
        // The failed attempt may have left records, a count and a problem behind. Without this
        // reset the entries of both bodies would add up, and the old problem would make the good
        // copy look bad.
        resetStore(body.store);
        // Only the list of chains is dropped. The shared store must not be reset here, because
        // other tasks may be loading into it at the same time.
        body.chains.clear();
        body.load = AllowedRanges{};
        body.entries = 0;
        body.problem.clear();
        loadBody(source, cached.bodyPath, body, control);
        if (body.problem.empty()) {
            report.status = "stale";
            report.detail = problem;
            report.entries = body.entries;
            // The clock may have been set back since the copy was stored; a negative age is shown
            // as 0.
            report.ageSeconds = std::max<std::int64_t>(0, unixNow() - cached.goodSince);
            return true;
        }
    }
    report.status = "failed";
    // Keeps the reason why the fresh body failed, even when the cached copy was tried afterwards
    // and failed too.
    report.detail = problem;
    report.entries = 0;
    return false;
}

// Creates each leading part in turn: for "/a/b" the empty part before the first slash is skipped,
// then "/a" and "/a/b" are made. Parts that exist already are accepted.
bool makeDirectories(const std::string& path) {
    std::string prefix;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    struct stat info {};
    // EEXIST is also returned when a plain file has that name, so the final check makes sure that
    // the path is a directory. An empty path fails here too.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string appliedStatePath(const SyncOptions& options) {
    return options.stateDir + "/applied.range";
}

// The merged set last applied, or nothing when none was recorded.
std::optional<std::vector<AddressRange>> readApplied(const SyncOptions& options) {
    const std::string path = appliedStatePath(options);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    RangeStore store;
    AllowedRanges load;
    InputOptions input;
    input.format = InputFormat::Cidr;
    if (loadInputFile(path.c_str(), store, input, load) != ReadStatus::Done) {
        // An unreadable record counts as no record: the shrink guard is then skipped and every
        // element counts as added.
        return std::nullopt;
    }
    return mergedSetOfStore(store);
}

// Called only after a real run in which no target failed, since this file becomes the baseline for
// the next run.
bool writeApplied(const SyncOptions& options, const std::vector<AddressRange>& merged,
                  RunControl* control) {
    if (!makeDirectories(options.stateDir)) {
        return false;
    }
    const std::string path = appliedStatePath(options);
    OutputFile file = OutputFile::open(path.c_str(), OutputFile::Mode::Replace, randomTempSalt,
                                       control);
    return file.isOpen() && writeRangeSet(merged, OutputSettings{}, file, control);
}

// Elements in `now` and not in `before` (added), and in `before` and not in `now` (removed),
// both merged sets in address order.
void countChanges(const std::vector<AddressRange>& before, const std::vector<AddressRange>& now,
                  std::int64_t& added, std::int64_t& removed) {
    added = 0;
    removed = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    // Orders by first address, then by last, so two elements are equal only when both ends match.
    // A range that grows from 10-20 to 10-25 therefore counts as one removed and one added.
    const auto less = [](const AddressRange& a, const AddressRange& b) {
        return a.first != b.first ? a.first < b.first : a.last < b.last;
    };
    // Walks both sets side by side and always advances the smaller element. Once one set is used
    // up, the rest of the other is counted; this is linear, but only right when both are sorted.
    while (i < before.size() || j < now.size()) {
        if (j == now.size() || (i < before.size() && less(before[i], now[j]))) {
            ++removed;
            ++i;
        } else if (i == before.size() || less(now[j], before[i])) {
            ++added;
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // A plain char may be signed, and then bytes from 0x80 up would be negative and fall under
        // the control character test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes the text report in every case and the JSON only on request. Both come from the same
// Report, so report.status must be set before the call.
void printReport(const Report& report, const SyncOptions& options, std::ostream& out,
                 std::ostream& err) {
    for (const SourceReport& s : report.sources) {
        err << s.kind << ' ' << s.name << ": " << s.status;
        if (s.ageSeconds) {
            err << ", the last good copy of " << ageText(*s.ageSeconds) << " ago";
        }
        err << ", " << s.entries << " entries";
        if (!s.detail.empty()) {
            err << " (" << s.detail << ")";
        }
        err << '\n';
    }
    err << "merged: " << report.entries << " entries, " << report.elements << " elements, "
        << report.addresses << " addresses\n";
    if (!report.refusal.empty()) {
        err << "refused: " << report.refusal << '\n';
    }
    for (const TargetReport& t : report.targets) {
        err << "target " << t.name << ": " << t.status << ", " << t.added << " added, "
            << t.removed << " removed";
        if (!t.detail.empty()) {
            err << " (" << t.detail << ")";
        }
        err << '\n';
    }
    err.flush();
    if (!options.json) {
        return;
    }
    out << "{\"sources\":[";
    for (std::size_t i = 0; i < report.sources.size(); ++i) {
        const SourceReport& s = report.sources[i];
        out << (i > 0 ? "," : "") << "{\"kind\":" << jsonString(s.kind)
            << ",\"name\":" << jsonString(s.name) << ",\"status\":" << jsonString(s.status)
            << ",\"entries\":" << s.entries << ",\"age\":"
            << (s.ageSeconds ? std::to_string(*s.ageSeconds) : std::string("null"))
            << ",\"detail\":" << jsonString(s.detail) << "}";
    }
    out << "],\"entries\":" << report.entries << ",\"elements\":" << report.elements
        << ",\"addresses\":" << report.addresses << ",\"refused\":"
        << (report.refusal.empty() ? std::string("null") : jsonString(report.refusal))
        << ",\"targets\":[";
    for (std::size_t i = 0; i < report.targets.size(); ++i) {
        const TargetReport& t = report.targets[i];
        out << (i > 0 ? "," : "") << "{\"target\":" << jsonString(t.name)
            << ",\"status\":" << jsonString(t.status) << ",\"added\":" << t.added
            << ",\"removed\":" << t.removed << ",\"detail\":" << jsonString(t.detail) << "}";
    }
    out << "],\"status\":" << report.status << "}\n";
    out.flush();
}

std::string percentText(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", percent);
    return text;
}


// Holds an exclusive flock(2) on the state folder's sync.lock for the whole run, so that a run of
// the timer and one by hand take turns over the cache, the state and the targets.
class RunLock {
public:
    explicit RunLock(const std::string& stateDir) {
        if (makeDirectories(stateDir)) {
            // O_CLOEXEC matters because a flock belongs to the open file description: a child
            // program that inherited it could keep the lock after this run has ended. O_NOFOLLOW
            // refuses a symbolic link at this name.
            m_fd = ::open((stateDir + "/sync.lock").c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        // LOCK_EX waits as long as another run holds the lock. A signal can interrupt that wait,
        // so it is started again on EINTR.
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // The object owns the descriptor; a copy would close it twice and could release the lock
    // early.
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] bool held() const { return m_fd >= 0; }

private:
    // Stays -1 when the folder could not be made, and open also returns -1 on failure, so the
    // destructor closes nothing in either case.
    int m_fd = -1;
};

}  // namespace

int runSync(const SyncConfig& config, const SyncOptions& options, std::ostream& out,
            std::ostream& err, RunControl* control) {
    // Declared first, so it is released last, after the targets and the record are written. A dry
    // run takes it as well, since it also fetches and updates the cache.
    const RunLock lock(options.stateDir);
    if (!lock.held()) {
        err << "the state folder " << options.stateDir << " cannot be made or locked\n";
        return 1;
    }
    Report report;
    RangeStore merged;
    std::vector<AddressRange> allowed;
    // An unusable source does not end the run at once; the rest is still joined, so that the
    // report can show every source and the totals before the refusal.
    bool usable = true;
    bool stale = false;
    // Every source and allow list is fetched and loaded at once, each into a store of its own;
    // they are joined in configuration order, so the result is that of reading them in turn.
    const std::size_t sourceCount = config.sources.size();
    const std::size_t count = sourceCount + config.allow.size();
    // Sized once before the tasks start, so the references that each task holds to its own slots
    // stay valid.
    std::vector<LoadedBody> bodies(count);
    std::vector<SourceReport> sourceLines(count);
    // Uses char and not bool because vector<bool> packs several flags into one word, and tasks
    // that write neighbouring flags would then race.
    std::vector<char> read(count, 0);
    for (std::size_t k = 0; k < sourceCount; ++k) {
        // Only these lists can load straight into the merged store: their captions need no
        // rewriting. Allow lists are never shared, as their ranges must not become merged records.
        if (config.sources[k].format == InputFormat::List && config.sources[k].caption.empty()) {
            bodies[k].shared = &merged;
        }
    }
    {
        oneapi::tbb::task_group readers;
        for (std::size_t k = 0; k < count; ++k) {
            // The index is captured by value because the loop moves on before the task runs; the
            // rest is captured by reference and outlives the wait below.
            readers.run([&, k] {
                const SyncSource& source =
                    k < sourceCount ? config.sources[k] : config.allow[k - sourceCount];
                sourceLines[k].kind = k < sourceCount ? "source" : "allow";
                sourceLines[k].name = source.name;
                read[k] = readSource(source, options, bodies[k], sourceLines[k], control) ? 1 : 0;
            });
        }
        // Nothing may read the bodies or link chains into the merged store before all tasks have
        // ended, and a task_group must be waited for before it is destroyed.
        readers.wait();
    }
    for (std::size_t k = 0; k < count; ++k) {
        LoadedBody& body = bodies[k];
        if (read[k] == 0) {
            usable = false;
        } else if (k < sourceCount) {
            if (body.shared != nullptr) {
                for (const LoadedChain& chain : body.chains) {
                    if (chain.count > 0) {
                        // Links the records that already lie in the merged store's arena. Doing
                        // this here, on one thread and by index, keeps the order independent of
                        // which task finished first.
                        appendChain(merged, chain.first, chain.last, chain.count);
                    }
                }
            } else {
                appendPrefixed(body, config.sources[k].caption, merged);
            }
            report.entries += body.entries;
            // DAT lines of level 128 or more allow their ranges, as in the export.
            for (const PackedRange range : body.load.allowRanges) {
                allowed.push_back(orderedRange(range));
            }
        } else {
            // The records of an allow list are only collected as ranges; they do not add to
            // report.entries.
            for (const RangeRecord* r = body.store.first(); r != nullptr; r = r->next) {
                if (r->range != 0) {
                    allowed.push_back(orderedRange(r->range));
                }
            }
        }
        // Must come before the report line is moved away below, which leaves its status
        // unspecified.
        stale = stale || sourceLines[k].status == "stale";
        resetStore(body.store);
        report.sources.push_back(std::move(sourceLines[k]));
    }
    bodies.clear();
    allowed = mergedSetOfRanges(std::move(allowed));
    // Edits the store in place, so the merged set below has to be taken afterwards. The returned
    // order is kept for writeStore.
    RecordEdits edits = sortAndEditRecords(merged, true, true, true, false, allowed);
    const std::vector<AddressRange> result = mergedSetOfStore(merged);
    report.elements = static_cast<std::int64_t>(result.size());
    report.addresses = addressCount(result);
    // Read before any target is touched and before writeApplied replaces it, since the guard and
    // the change counts need the earlier state.
    const std::optional<std::vector<AddressRange>> applied = readApplied(options);

    // Ends the run before any target is written: each configured target is listed as not applied,
    // the report is printed and 1 is returned.
    const auto refuse = [&](std::string why) {
        report.refusal = std::move(why);
        for (const NftTargetConfig& t : config.nft) {
            report.targets.push_back({nftTargetName(t), "not applied", 0, 0, {}});
        }
        for (const IpsetTargetConfig& t : config.ipset) {
            report.targets.push_back({"ipset " + t.set, "not applied", 0, 0, {}});
        }
        for (const FileTargetConfig& t : config.files) {
            report.targets.push_back({"file " + t.path, "not applied", 0, 0, {}});
        }
        report.status = 1;
        printReport(report, options, out, err);
        return 1;
    };
    // Asked before the sources are judged, because a stop makes loads fail and would otherwise be
    // reported as an unreadable source.
    if (stopRequested(control)) {
        return refuse("stopped");
    }
    if (!usable) {
        return refuse("a source could not be read and has no good copy");
    }
    if (result.empty()) {
        return refuse("the merged result holds no element");
    }
    // The guard compares merged elements, not entries: many entries that join into a few ranges
    // can fall below the minimum.
    if (!options.force && report.elements < config.guards.minEntries) {
        return refuse("the merged result holds " + std::to_string(report.elements) +
                      " elements, fewer than guards.min-entries " +
                      std::to_string(config.guards.minEntries) + "; --force applies it");
    }
    // Without a recorded set, or with an empty one, there is nothing to compare with, and the
    // division below needs a count above zero.
    if (!options.force && config.guards.maxShrink && applied && !applied->empty()) {
        const double before = static_cast<double>(addressCount(*applied));
        // From 1000 to 700 addresses the shrink is 300 / 1000 * 100 = 30, which a limit of 30
        // still lets through. Growth gives a negative number.
        const double shrink = (before - static_cast<double>(report.addresses)) / before * 100;
        if (shrink > *config.guards.maxShrink) {
            return refuse("the addresses shrink by " + percentText(shrink) +
                          " % from the last applied result, more than guards.max-shrink " +
                          percentText(*config.guards.maxShrink) + " %; --force applies it");
        }
    }

    const std::vector<AddressRange> none;
    // Refers to the recorded set without a copy; the named empty vector above gives the reference
    // something to bind to that lives as long.
    const std::vector<AddressRange>& before = applied ? *applied : none;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    countChanges(before, result, added, removed);
    bool failed = false;
    // The status is chosen in order, dry run first. "unchanged" only says that the result equals
    // the recorded one: the target has still been written, which also restores one that was
    // altered in between.
    const auto finish = [&](std::string name, bool ok, std::string detail) {
        const std::string status = options.dryRun              ? "dry run"
                                   : !ok                       ? "failed"
                                   : added == 0 && removed == 0 ? "unchanged"
                                                                : "applied";
        failed = failed || !ok;
        report.targets.push_back({std::move(name), status, added, removed, std::move(detail)});
    };
    for (const FileTargetConfig& target : config.files) {
        bool ok = true;
        std::string detail;
        if (!options.dryRun) {
            OutputFile file = OutputFile::open(target.path.c_str(), OutputFile::Mode::Replace,
                                               randomTempSalt, control);
            // Writes the records of the merged store in the edited order, so both the store and
            // edits must still be intact here.
            ok = file.isOpen() && writeStore(merged, outputSettings(target.format), file, control,
                                             edits.order.view());
            if (!ok) {
                detail = "the file could not be written";
            }
        }
        finish("file " + target.path, ok, std::move(detail));
    }
    for (const NftTargetConfig& target : config.nft) {
        std::string detail;
        const bool ok = options.dryRun ||
                        applyNftSet(target, result, applied ? &before : nullptr, options.delta,
                                    detail);
        finish(nftTargetName(target), ok, std::move(detail));
    }
    for (const IpsetTargetConfig& target : config.ipset) {
        std::string detail;
        const bool ok = options.dryRun ||
                        (makeDirectories(options.stateDir) &&
                         applyIpset(target, result,
                                    options.stateDir + "/ipset-" + target.set + ".restore",
                                    detail));
        // An empty detail covers the case where makeDirectories failed and applyIpset was never
        // called to give a reason.
        if (!ok && detail.empty()) {
            detail = "the state folder could not be made";
        }
        finish("ipset " + target.set, ok, std::move(detail));
    }
    // The file targets were the last to need the order, and nothing below reads it.
    edits.order = {};
    // A single failed target keeps the old record, so the next run compares with the last set that
    // reached every target.
    if (!options.dryRun && !failed && !writeApplied(options, result, control)) {
        err << "the applied result could not be recorded in " << options.stateDir << '\n';
        failed = true;
    }
    // A stale source gives 1 even though the targets were applied, so that a caller notices the
    // old data.
    report.status = failed || stale ? 1 : 0;
    printReport(report, options, out, err);
    return report.status;
}

}  // namespace quillmere
