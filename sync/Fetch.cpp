/*
 * Downloads one source into a part file through libcurl and turns a finished part into the cached
 * body with its meta file. readCachedSource gives the paths and validators that fetchUrl uses to
 * build a conditional request. During a transfer, libcurl calls onBody, onHeader and onProgress,
 * which share one Transfer with fetchUrl; after it, fetchUrl reads the flags there to choose
 * between success, failure and another attempt. A fetched or unchanged result then goes to
 * commitCachedSource, and a part that is not wanted to discardPart. The URL's digest ties stored
 * validators to the address they came from.
 */
#include "sync/Fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "common/Version.h"
#include "core/output/OutputFile.h"

namespace quillmere {
namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The first failing step clears m_ok, and later updates then do nothing, so callers need to check
// only the result of hex(). hex() finalizes the context, so call it once, after the last update.
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new()) {
        m_ok = m_context && EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) == 1;
    }
    void update(const char* data, std::size_t size) {
        m_ok = m_ok && EVP_DigestUpdate(m_context.get(), data, size) == 1;
    }
    [[nodiscard]] std::optional<std::string> hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1) {
            return std::nullopt;
        }
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            // Two digits and the terminating NUL; %02x keeps the leading zero, so byte 10 gives
            // "0a" and 32 bytes give 64 digits.
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            text += pair;
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestFree> m_context;
    bool m_ok = false;
};

// Makes each missing folder from the top down: "/var/cache" tries "/var", then the whole path. The
// search starts at index 1 so that a leading slash does not give an empty prefix. A name that
// exists already is accepted even if it is no folder; opening a file below it then fails.
bool makeDirectories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

// One owned descriptor.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }
    // Gives up the descriptor before closing it, so the destructor cannot close the same number
    // again, and reports a close error that the destructor would drop.
    [[nodiscard]] bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

// What one transfer writes and sees.
struct Transfer {
    int fd = -1;
    std::int64_t written = 0;
    std::int64_t maxBytes = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    std::string etag;
    std::string lastModified;
    RunControl* control = nullptr;
};

// Returning fewer bytes than were handed over makes libcurl abort with a write error. The flag set
// beforehand lets fetchUrl tell an oversized body from a disk failure.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Checked before writing, so a body of exactly maxBytes passes and one byte more stops the
    // transfer. The count is of decoded bytes, so a small compressed answer that expands past the
    // limit is caught too.
    if (transfer.written + static_cast<std::int64_t>(bytes) > transfer.maxBytes) {
        transfer.tooLarge = true;
        return 0;
    }
    std::size_t done = 0;
    // A single write may take only part of the block, so the loop goes on from where it stopped;
    // an interrupted call is repeated.
    while (done < bytes) {
        const ssize_t n = ::write(transfer.fd, data + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            transfer.writeFailed = true;
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    transfer.written += static_cast<std::int64_t>(bytes);
    return bytes;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// The name must be given in lower case, since only the line's letters are folded: "ETag:" matches
// "etag". The size test comes first so that reading the colon's position stays inside the line.
bool startsWithName(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] + 32) : line[i];
        if (c != name[i]) {
            return false;
        }
    }
    return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect): its own headers count.
        transfer.etag.clear();
        transfer.lastModified.clear();
    } else if (startsWithName(line, "etag")) {
        // The offset is the name's length plus the colon: 4 + 1 here, 13 + 1 for last-modified.
        transfer.etag = trimmed(line.substr(5));
    } else if (startsWithName(line, "last-modified")) {
        transfer.lastModified = trimmed(line.substr(14));
    }
    return size * count;
}

// A nonzero return makes libcurl abort the transfer; fetchUrl asks stopRequested again afterwards
// to report it as a stop.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return stopRequested(static_cast<Transfer*>(user)->control) ? 1 : 0;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Decides which libcurl failures deserve another attempt. Codes not listed, such as a rejected
// certificate or too many redirects, end the fetch at once.
bool isNetworkError(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

}  // namespace

// If the digest fails, the result is an empty string.
std::string sha256Hex(const std::string& bytes) {
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex().value_or(std::string());
}

std::optional<std::string> fileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Sha256 digest;
    std::string buffer(1 << 16, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets end-of-file, so gcount tells how much of
        // the buffer is new: 70,000 bytes arrive as 65,536 and then 4,464.
        digest.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return digest.hex();
}

CachedSource readCachedSource(const std::string& cacheDir, const std::string& name) {
    CachedSource cached;
    cached.bodyPath = cacheDir + "/" + name + ".body";
    cached.metaPath = cacheDir + "/" + name + ".meta";
    cached.partPath = cacheDir + "/." + name + ".part";
    struct stat info {};
    cached.hasBody = ::stat(cached.bodyPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    std::ifstream meta(cached.metaPath);
    std::string line;
    while (std::getline(meta, line)) {
        // Only the first space separates key from value, because a Last-Modified date contains
        // spaces itself. Unknown keys are skipped, and a repeated key takes its last value.
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "url-sha256") {
            cached.urlDigest = value;
        } else if (key == "etag") {
            cached.etag = value;
        } else if (key == "last-modified") {
            cached.lastModified = value;
        } else if (key == "good-since") {
            cached.goodSince = std::atoll(value.c_str());
        }
    }
    return cached;
}

// Result stays Failed until a 304 or 2xx answer sets it. The total timeout applies to each
// attempt, so the defaults allow about 3 x 60 s plus 0.2 s and 0.4 s of waiting. A failed fetch
// leaves the part file for discardPart.
FetchResult fetchUrl(const std::string& url, const CachedSource& cached,
                     const FetchSettings& settings, RunControl* control) {
    FetchResult result;
    initCurlOnce();
    const std::string directory = cached.partPath.substr(0, cached.partPath.rfind('/'));
    if (!makeDirectories(directory)) {
        result.reason = "the cache folder " + directory + " cannot be made";
        return result;
    }
    // O_NOFOLLOW refuses a symbolic link at the part's path, and mode 0600 gives a new file to its
    // owner alone. The descriptor stays open across attempts.
    Fd part(::open(cached.partPath.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (part.get() < 0) {
        result.reason = "the cache file " + cached.partPath + " cannot be written";
        return result;
    }
    // Without a stored body a 304 would leave nothing to use, and validators of another URL say
    // nothing about this one.
    const bool conditional = cached.hasBody && cached.urlDigest == sha256Hex(url);
    long backoff = settings.firstBackoffMs;
    const std::string userAgent = "quillmere/" + std::string(kProjectVersion);
    for (int attempt = 1;; ++attempt) {
        // Truncating does not move the write position. Without the seek, a retry after 1,000
        // received bytes would start with 1,000 zero bytes.
        if (::ftruncate(part.get(), 0) != 0 || ::lseek(part.get(), 0, SEEK_SET) != 0) {
            result.reason = "the cache file cannot be written";
            return result;
        }
        const std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
        if (!curl) {
            result.reason = "libcurl could not start";
            return result;
        }
        Transfer transfer;
        transfer.fd = part.get();
        transfer.maxBytes = settings.maxBytes;
        transfer.control = control;
        char error[CURL_ERROR_SIZE] = {};
        std::unique_ptr<curl_slist, ListFree> headers;
        const auto addHeader = [&](const std::string& header) {
            // The old head is released first because appending to a list returns that same head; a
            // reset while still owning it would free the list in use.
            headers.reset(curl_slist_append(headers.release(), header.c_str()));
        };
        if (conditional && !cached.etag.empty()) {
            addHeader("If-None-Match: " + cached.etag);
        }
        if (conditional && !cached.lastModified.empty()) {
            addHeader("If-Modified-Since: " + cached.lastModified);
        }
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, settings.maxRedirects);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, settings.totalTimeoutSeconds);
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBytes));
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        // libcurl calls the progress function only when this is off, so stop requests depend on
        // it.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        const CURLcode code = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        bool retry = false;
        // The causes known from our side are tested before the libcurl code, which would show them
        // only as an aborted transfer or a write error.
        if (stopRequested(control)) {
            result.reason = "stopped";
            return result;
        }
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            result.reason = "the body is larger than " + std::to_string(settings.maxBytes) + " bytes";
            return result;
        }
        if (transfer.writeFailed) {
            result.reason = "the cache file cannot be written";
            return result;
        }
        if (code != CURLE_OK) {
            result.reason = error[0] != '\0' ? std::string(error) : curl_easy_strerror(code);
            // No option makes HTTP errors fail the transfer, so a 404 arrives as CURLE_OK and is
            // judged by its status below.
            retry = isNetworkError(code);
        } else if (status == 304 && conditional) {
            result.status = FetchStatus::NotModified;
            result.etag = transfer.etag;
            result.lastModified = transfer.lastModified;
            return result;
        } else if (status >= 200 && status < 300) {
            // Flushed and closed before success is reported, so a late write error fails the fetch
            // and the caller never commits that part.
            if (::fsync(part.get()) != 0 || !part.close()) {
                result.reason = "the cache file cannot be written";
                return result;
            }
            result.status = FetchStatus::Fetched;
            result.etag = transfer.etag;
            result.lastModified = transfer.lastModified;
            return result;
        } else {
            result.reason = "HTTP status " + std::to_string(status);
            retry = status >= 500;
        }
        if (!retry || attempt >= settings.attempts) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(backoff));
        // With the defaults the waits are 200 ms and 400 ms; the third failure returns without
        // waiting.
        backoff *= 2;
    }
}

bool commitCachedSource(CachedSource& cached, const std::string& url, const FetchResult& result,
                        bool fetched, std::int64_t now) {
    // The body is renamed before the meta is written. In the other order, an interruption could
    // pair new validators with the old body, and later 304 answers would keep that old body in
    // use.
    if (fetched) {
        if (::rename(cached.partPath.c_str(), cached.bodyPath.c_str()) != 0) {
            return false;
        }
        const std::string directory = cached.bodyPath.substr(0, cached.bodyPath.rfind('/'));
        // Flushing the folder makes the rename itself durable; failing to do so does not fail the
        // commit.
        Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0) {
            ::fsync(dir.get());
        }
        cached.hasBody = true;
        // Replaced even when empty, since the old validators describe a body that is gone.
        cached.etag = result.etag;
        cached.lastModified = result.lastModified;
    } else {
        discardPart(cached);
        // A 304 may omit validators; the stored ones still describe the kept body, so they stay.
        if (!result.etag.empty()) {
            cached.etag = result.etag;
        }
        if (!result.lastModified.empty()) {
            cached.lastModified = result.lastModified;
        }
    }
    cached.urlDigest = sha256Hex(url);
    cached.goodSince = now;
    std::string meta = "url-sha256 " + cached.urlDigest + "\n";
    if (!cached.etag.empty()) {
        meta += "etag " + cached.etag + "\n";
    }
    if (!cached.lastModified.empty()) {
        meta += "last-modified " + cached.lastModified + "\n";
    }
    meta += "good-since " + std::to_string(now) + "\n";
    OutputFile file = OutputFile::open(cached.metaPath.c_str(), OutputFile::Mode::Replace);
    return file.isOpen() && file.write(meta.data(), meta.size()) && file.commit();
}

// The result is ignored, so a part that is already gone does no harm.
void discardPart(const CachedSource& cached) { ::unlink(cached.partPath.c_str()); }

}  // namespace quillmere
