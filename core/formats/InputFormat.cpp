#include "core/formats/InputFormat.h"

#include <array>

#include "core/formats/CidrGrammar.h"
#include "core/formats/DatGrammar.h"
#include "core/formats/FormatScan.h"
#include "core/formats/ListGrammar.h"
#include "core/formats/ListGrammar.h"

namespace quillmere {
namespace {

constexpr std::array<InputFormatRow, 4> kInputFormats{{
    {InputFormat::List, "list", &parseListLine},
    {InputFormat::Dat, "dat", &parseDatLine},
    {InputFormat::Cidr, "cidr", &parseCidrLine},
    {InputFormat::Auto, "auto", &parseAutoLine},
}};

// The list grammar as the automatic format reads it: a prefix without a caption (nothing but
// blanks in front of it) is a CIDR line, read as the cidr format reads it (10.5.6.7/8 is
// 10.0.0.0-10.255.255.255 under the file's caption, as a bare address is); with a caption the
// list format's rule stands and the first address stays as written. A loose prefix that the cidr
// grammar does not take (10.5.6.7\24) keeps the list's empty caption, its host bits cleared too.
ParsedLine parseAutoListLine(std::string_view line, std::string_view fileCaption) {
    ListMatch match;
    ParsedLine parsed = parseListLine(line, fileCaption);
    if (parsed.kind != LineKind::Record || !scan::trim(parsed.caption).empty() ||
        matchListLine(line, match) == ListPattern::None) {
        return parsed;
    }
    const Capture& joint = match.captures[10];
    if (joint.matched() && joint.length() > 0 && line[joint.begin] == '-') {
        return parsed;
    }
    if (const ParsedLine cidr = parseCidrLine(line, fileCaption); cidr.kind == LineKind::Record) {
        return cidr;
    }
    // entryRange refused prefix lengths above 32 already; /32 has no host bits.
    const unsigned prefixLength = captureValue(line, match.captures[11]);
    const Address host = prefixLength == 32 ? 0u : 0xFFFFFFFFu >> prefixLength;
    parsed.range = makeRange(rangeFirst(parsed.range) & ~host, rangeLast(parsed.range));
    return parsed;
}

// The grammars that the automatic format tries, in order.
constexpr std::array<LineGrammar, 4> kAutoOrder{
    &parseAutoListLine, &parseDatLine, &parseCidrLine, &parseSingleAddressLine};

}  // namespace

std::span<const InputFormatRow> inputFormats() { return kInputFormats; }

const InputFormatRow& inputFormatRow(InputFormat format) {
    for (const InputFormatRow& row : kInputFormats) {
        if (row.format == format) {
            return row;
        }
    }
    return kInputFormats.front();
}

std::optional<InputFormat> inputFormatNamed(std::string_view name) {
    for (const InputFormatRow& row : kInputFormats) {
        if (row.name == name) {
            return row.format;
        }
    }
    return std::nullopt;
}

std::string_view fileCaptionOf(std::string_view path) {
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) {
        path = path.substr(0, dot);
    }
    return path;
}

ParsedLine parseListLine(std::string_view line, std::string_view /*fileCaption*/) {
    ListMatch match;
    if (matchListLine(line, match) == ListPattern::None) {
        return {};
    }
    const std::optional<PackedRange> range = entryRange(line, match);
    if (!range) {
        return {LineKind::Illegal, {}, 0};
    }
    return {LineKind::Record, line.substr(0, match.captures[9].begin), *range};
}

ParsedLine parseAutoLine(std::string_view line, std::string_view fileCaption) {
    const std::string_view text = scan::trimFront(line);
    if (line.starts_with("//") || (!text.empty() && (text.front() == '#' || text.front() == ';'))) {
        return {LineKind::Comment, {}, 0};
    }
    bool illegal = false;
    for (const LineGrammar grammar : kAutoOrder) {
        const ParsedLine parsed = grammar(line, fileCaption);
        if (parsed.kind == LineKind::Record || parsed.kind == LineKind::Allow) {
            return parsed;
        }
        illegal = illegal || parsed.kind == LineKind::Illegal;
    }
    return {illegal ? LineKind::Illegal : LineKind::None, {}, 0};
}

}  // namespace quillmere
