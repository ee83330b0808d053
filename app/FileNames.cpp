/*
 * Moves file names between three forms: the QString the window carries, the bytes the system calls
 * take, and the text shown to the user. Names from a drop are decoded straight from URI bytes, and
 * names from a dialog are matched against directory entries where decoding lost a byte. Identities
 * are computed from the file system at the moment of the call, so they can change when a file is
 * created or removed.
 */
#include "app/FileNames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QSysInfo>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/Narrow.h"
#include "common/Scanner.h"

namespace quillmere {
namespace {

QString fromBytes(std::string_view bytes) {
    return QString::fromStdU16String(fromNarrowBytes(bytes));
}

// Empty when the text has no byte form; callers must handle that before any system call.
std::optional<std::string> toBytes(const QString& path) {
    return toNarrowString(path.toStdU16String());
}

// "%XY" sequences to their bytes; a '%' not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so "%4" at the end is copied as it is. Output is
        // not scanned again: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool isLocalHost(std::string_view host) {
    return host.empty() || host == "localhost" ||
           host == QSysInfo::machineHostName().toStdString();
}

// Uses lstat, so a link whose target is gone still counts as existing. Any failure, also a
// directory that may not be searched, counts as not existing.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The one entry of `directory` whose name, decoded as Qt decodes file names, is `shown`.
std::optional<std::string> findEntryShownAs(const std::string& directory, const QString& shown) {
    // An empty directory arises for the first component of a relative path and means the current
    // directory.
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (QFile::decodeName(QByteArray::fromStdString(name)) == shown) {
            found = name;
            ++matches;
        }
    }
    ::closedir(dir);
    // Names that differ only in their undecodable bytes look alike once decoded. With two or more
    // matches there is no telling which was chosen, so none is returned.
    return matches == 1 ? found : std::nullopt;
}

}  // namespace

QString displayPath(const QString& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        // A valid pair is copied whole before the stray-byte test. Its second unit may lie in
        // U+DC80..U+DCFF and would otherwise be shown as a byte.
        if (high && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            out.append(path[i]);
            out.append(path[++i]);
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            // U+DCE9 gives byte 0xE9, shown as "\xE9".
            const unsigned byte = u - 0xDC00u;
            out.append(QStringLiteral("\\x"));
            out.append(QChar(kHex[byte >> 4]));
            out.append(QChar(kHex[byte & 0xF]));
        } else if (high || low) {
            out.append(QStringLiteral("\\u"));
            // Four bits at a time from the top: 0xD800 gives the digits D, 8, 0, 0.
            for (int shift = 12; shift >= 0; shift -= 4) {
                out.append(QChar(kHex[(u >> shift) & 0xF]));
            }
        } else {
            out.append(path[i]);
        }
    }
    return out;
}

QStringList pathsFromUriList(const QByteArray& uriList) {
    QStringList paths;
    for (QByteArray line : uriList.split('\n')) {
        // The lines of a URI list end in CR LF; the split removed only the LF.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const std::string uri = line.toStdString();
        // The scheme is case-insensitive; the rest is kept as sent.
        if (uri.size() < 5 || QByteArray::fromStdString(uri.substr(0, 5)).toLower() != "file:") {
            continue;
        }
        std::string_view rest = std::string_view(uri).substr(5);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            const std::size_t slash = rest.find('/');
            const std::string_view host = rest.substr(0, slash);
            if (slash == std::string_view::npos || !isLocalHost(percentDecoded(host))) {
                continue;
            }
            rest.remove_prefix(slash);
        }
        // A query or a fragment is no part of a file name (a literal '#' or '?' is sent as %23
        // or %3F).
        rest = rest.substr(0, rest.find_first_of("?#"));
        // Relative paths have no base here and are dropped.
        if (!rest.starts_with('/')) {
            continue;
        }
        // Decoding comes after the cut at '?' and '#', so a "%23" turns into a '#' that stays in
        // the name.
        paths.append(fromBytes(percentDecoded(rest)));
    }
    return paths;
}

// The prefixes keep the three kinds of identity apart, so a path text can never equal a device and
// inode pair.
QString fileIdentity(const QString& path) {
    const std::optional<std::string> bytes = toBytes(path);
    if (!bytes || bytes->empty()) {
        return QStringLiteral("s:") + path;
    }
    struct stat info {};
    if (::stat(bytes->c_str(), &info) == 0) {
        return QStringLiteral("i:%1:%2")
            .arg(static_cast<qulonglong>(info.st_dev))
            .arg(static_cast<qulonglong>(info.st_ino));
    }
    std::error_code error;
    // The path need not exist in full: the existing front part is resolved and the rest only
    // normalised. With neither file present and /tmp no link, "/tmp/x/../new" and "/tmp/new" both
    // give "p:/tmp/new".
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(std::filesystem::absolute(*bytes, error), error);
    if (error) {
        return QStringLiteral("s:") + path;
    }
    return QStringLiteral("p:") + fromBytes(canonical.native());
}

QString recoverDialogPath(const QString& path) {
    const std::optional<std::string> bytes = toBytes(path);
    // The existence test covers a name that really contains U+FFFD: it is found as written and
    // kept.
    if (!bytes || exists(*bytes) || !path.contains(QChar(0xFFFD))) {
        return path;
    }
    // Component by component from the root: each one that does not exist as written is looked
    // up among the names of its directory.
    std::string rebuilt;
    // An absolute path yields an empty first part, so `rebuilt` becomes "/" before the second.
    const QStringList parts = path.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (i > 0) {
            rebuilt.push_back('/');
        }
        const std::optional<std::string> partBytes = toBytes(part);
        if (!partBytes) {
            return path;
        }
        std::string candidate = rebuilt + *partBytes;
        // `rebuilt` already holds the real bytes of the directories above, so the lookup opens the
        // right one. For a file with the byte E9, shown as "/d/a" and U+FFFD, "/d/" is read and
        // the entry's own bytes are taken. Without a single match the component stays as written,
        // and the walk goes on.
        if (!part.isEmpty() && !exists(candidate) && part.contains(QChar(0xFFFD))) {
            if (const auto found = findEntryShownAs(rebuilt, part)) {
                candidate = rebuilt + *found;
            }
        }
        rebuilt = std::move(candidate);
    }
    return fromBytes(rebuilt);
}

}  // namespace quillmere
