#include "sync/NftTarget.h"

#include <nftables/libnftables.h>

#include <memory>

namespace quillmere {
namespace {

void putAddress(std::string& out, Address address) {
    out += std::to_string(address >> 24);
    out += '.';
    out += std::to_string((address >> 16) & 0xFFu);
    out += '.';
    out += std::to_string((address >> 8) & 0xFFu);
    out += '.';
    out += std::to_string(address & 0xFFu);
}

std::string setReference(const NftTargetConfig& target) {
    return target.family + " " + target.table + " " + target.set;
}

// The table and the set, added when missing.
std::string declarations(const NftTargetConfig& target) {
    return "add table " + target.family + " " + target.table + "\nadd set " +
           setReference(target) + " { type ipv4_addr; flags interval; }\n";
}

// "VERB element SET { ... }" for `elements`, nothing when there are none (nft takes no empty
// element list).
void putElements(std::string& out, std::string_view verb, const NftTargetConfig& target,
                 std::span<const AddressRange> elements) {
    if (elements.empty()) {
        return;
    }
    out += verb;
    out += " element ";
    out += setReference(target);
    out += " { ";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        putAddress(out, elements[i].first);
        if (elements[i].last != elements[i].first) {
            out += '-';
            putAddress(out, elements[i].last);
        }
    }
    out += " }\n";
}

bool less(const AddressRange& a, const AddressRange& b) {
    return a.first != b.first ? a.first < b.first : a.last < b.last;
}

struct ContextFree {
    void operator()(nft_ctx* context) const { nft_ctx_free(context); }
};

// Runs `commands` as one batch; false with nft's message in `detail`.
bool runBatch(const std::string& commands, std::string& detail) {
    const std::unique_ptr<nft_ctx, ContextFree> context(nft_ctx_new(NFT_CTX_DEFAULT));
    if (!context) {
        detail = "nftables could not be opened";
        return false;
    }
    nft_ctx_buffer_output(context.get());
    nft_ctx_buffer_error(context.get());
    if (nft_run_cmd_from_buffer(context.get(), commands.c_str()) == 0) {
        return true;
    }
    detail = nft_ctx_get_error_buffer(context.get());
    // The first line says what nft refused; the rest repeats the (long) command text.
    if (const std::size_t end = detail.find('\n'); end != std::string::npos) {
        detail.resize(end);
    }
    if (detail.empty()) {
        detail = "nft refused the change";
    }
    return false;
}

}  // namespace

std::string nftTargetName(const NftTargetConfig& target) { return "nft " + setReference(target); }

std::string nftReplaceCommands(const NftTargetConfig& target,
                               std::span<const AddressRange> elements) {
    std::string commands = declarations(target);
    commands += "flush set " + setReference(target) + "\n";
    putElements(commands, "add", target, elements);
    return commands;
}

bool applyNftSet(const NftTargetConfig& target, std::span<const AddressRange> elements,
                 const std::vector<AddressRange>* applied, bool delta, std::string& detail) {
    if (delta && applied != nullptr) {
        std::vector<AddressRange> gone;
        std::vector<AddressRange> added;
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < applied->size() || j < elements.size()) {
            if (j == elements.size() || (i < applied->size() && less((*applied)[i], elements[j]))) {
                gone.push_back((*applied)[i++]);
            } else if (i == applied->size() || less(elements[j], (*applied)[i])) {
                added.push_back(elements[j++]);
            } else {
                ++i;
                ++j;
            }
        }
        std::string commands = declarations(target);
        putElements(commands, "delete", target, gone);
        putElements(commands, "add", target, added);
        std::string refused;
        if (runBatch(commands, refused)) {
            return true;
        }
        // The set did not hold what was recorded: the whole set is sent instead.
    }
    return runBatch(nftReplaceCommands(target, elements), detail);
}

}  // namespace quillmere
