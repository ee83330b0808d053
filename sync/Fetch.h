// Fetching a source over HTTP(S) with libcurl, and the cache of what was fetched.
//
// The cache holds per source NAME, in the cache folder: NAME.body, the last good body as it came
// (compressed or not), and NAME.meta, its validators (ETag, Last-Modified), the SHA-256 of the
// URL they belong to (the URL itself is not kept: it may hold credentials) and the time the body
// was last found good. A fetch writes the new body to .NAME.part (created anew, flushed to disk),
// which the caller checks and then commits: renamed over NAME.body, the folder flushed, and the
// meta written as the export writes a file (temporary file, fsync, rename), so a kill at any
// moment leaves the old copy or the new one.
//
// A request is conditional when the cache has validators for the same URL (If-None-Match,
// If-Modified-Since); 304 is success without a body. Redirects are followed up to a limit, TLS
// is verified (libcurl's defaults, never turned off), the proxy variables are honoured as
// libcurl does, `Accept-Encoding` lets the server compress (libcurl decodes), and the transfer
// has a connect timeout, a total timeout and a size limit. 5xx answers and network errors are
// tried again after a short backoff (bounded in count and time); 4xx answers are not. Only the
// protocols http and https are allowed, also after a redirect. Nothing fetched is executed.
// Each call is independent; libcurl's global set-up is done once, thread-safe. Tested by
// tests/sync/sync_fetch_test.cpp against a local server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/RunControl.h"

namespace quillmere {

struct FetchSettings {
    long connectTimeoutSeconds = 10;
    long totalTimeoutSeconds = 60;  // a source's `timeout` replaces it
    std::int64_t maxBytes = std::int64_t{512} << 20;
    long maxRedirects = 5;
    int attempts = 3;             // in all, for 5xx answers and network errors
    long firstBackoffMs = 200;    // doubled after each failed attempt
};

// What the cache knows of one source.
struct CachedSource {
    std::string bodyPath;  // NAME.body
    std::string metaPath;  // NAME.meta
    std::string partPath;  // .NAME.part: where a fetch writes
    bool hasBody = false;
    std::string urlDigest;  // of the URL the validators belong to
    std::string etag;
    std::string lastModified;
    std::int64_t goodSince = 0;  // Unix time the body was last found good
};

enum class FetchStatus { Fetched, NotModified, Failed };

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    std::string reason;  // Failed: what went wrong, without the URL
    std::string etag;
    std::string lastModified;
};

// The SHA-256 of `bytes` as 64 lower-case hex digits.
[[nodiscard]] std::string sha256Hex(const std::string& bytes);

// The SHA-256 of the file at `path`; nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> fileSha256(const std::string& path);

// The cache entry of the source `name` in `cacheDir` (read; missing files give an empty one).
[[nodiscard]] CachedSource readCachedSource(const std::string& cacheDir, const std::string& name);

// Fetches `url` into cached.partPath, conditionally when the cache's validators are for `url`.
[[nodiscard]] FetchResult fetchUrl(const std::string& url, const CachedSource& cached,
                                   const FetchSettings& settings, RunControl* control);

// Makes the fetched part the last good body (when `fetched`) and records the validators and
// `now` as the time it was found good. False when the cache cannot be written.
[[nodiscard]] bool commitCachedSource(CachedSource& cached, const std::string& url,
                                      const FetchResult& result, bool fetched, std::int64_t now);

// Removes a part that was not used.
void discardPart(const CachedSource& cached);

}  // namespace quillmere
