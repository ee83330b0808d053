#include "sync/NftTarget.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <libnftnl/common.h>
#include <libnftnl/set.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <nftables/libnftables.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "common/DottedAddress.h"

namespace quillmere {
namespace {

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
        appendDottedAddress(out, elements[i].first);
        if (elements[i].last != elements[i].first) {
            out += '-';
            appendDottedAddress(out, elements[i].last);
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

struct SocketClose {
    void operator()(mnl_socket* socket) const { mnl_socket_close(socket); }
};
struct SetFree {
    void operator()(nftnl_set* set) const { nftnl_set_free(set); }
};

std::uint16_t familyNumber(std::string_view family) {
    if (family == "ip") {
        return NFPROTO_IPV4;
    }
    if (family == "ip6") {
        return NFPROTO_IPV6;
    }
    if (family == "bridge") {
        return NFPROTO_BRIDGE;
    }
    if (family == "netdev") {
        return NFPROTO_NETDEV;
    }
    return NFPROTO_INET;
}

// How the kernel holds an interval of an interval set (as nft itself sends it): an element at the
// first address, and one at the address after the last, flagged as an interval's end. The caller
// keeps 0.0.0.0 and 255.255.255.255 out, where nft adds elements of its own.
void addIntervalElements(nftnl_set& set, const AddressRange& range) {
    const std::uint32_t keys[2] = {htonl(range.first), htonl(range.last + 1)};
    for (int k = 0; k < 2; ++k) {
        nftnl_set_elem* element = nftnl_set_elem_alloc();
        if (element == nullptr) {
            throw std::bad_alloc();
        }
        nftnl_set_elem_set(element, NFTNL_SET_ELEM_KEY, &keys[k], sizeof keys[k]);
        if (k == 1) {
            nftnl_set_elem_set_u32(element, NFTNL_SET_ELEM_FLAGS, NFT_SET_ELEM_INTERVAL_END);
        }
        nftnl_set_elem_add(&set, element);
    }
}

// Sends the removal of `gone` and the addition of `added` as one netlink batch: one
// transaction, which the kernel applies whole or not at all. nft itself would read the whole set
// first and search it for every removed interval, which costs minutes at a million elements.
bool sendElementChanges(const NftTargetConfig& target, std::span<const AddressRange> gone,
                        std::span<const AddressRange> added, std::string& detail) {
    const std::unique_ptr<mnl_socket, SocketClose> socket(mnl_socket_open(NETLINK_NETFILTER));
    if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) {
        detail = "the netfilter socket could not be opened";
        return false;
    }
    const std::uint16_t family = familyNumber(target.family);
    // Intervals in one message: its element list is one netlink attribute, whose length is 16
    // bits, and an interval takes about 40 bytes of it.
    constexpr std::size_t kPerMessage = 1000;
    constexpr std::size_t kMessageRoom = kPerMessage * 2 * 64 + 4096;
    std::vector<char> batch;
    std::size_t used = 0;
    auto seq = static_cast<std::uint32_t>(std::time(nullptr));
    std::size_t messages = 0;
    const auto room = [&] {
        if (batch.size() < used + kMessageRoom) {
            batch.resize(used + kMessageRoom);
        }
        return batch.data() + used;
    };
    const auto advance = [&](const nlmsghdr* header) { used += NLMSG_ALIGN(header->nlmsg_len); };
    advance(nftnl_batch_begin(room(), seq++));
    const auto put = [&](std::span<const AddressRange> ranges, std::uint16_t type,
                         std::uint16_t flags) {
        for (std::size_t start = 0; start < ranges.size(); start += kPerMessage) {
            const std::unique_ptr<nftnl_set, SetFree> set(nftnl_set_alloc());
            if (!set) {
                throw std::bad_alloc();
            }
            nftnl_set_set_str(set.get(), NFTNL_SET_TABLE, target.table.c_str());
            nftnl_set_set_str(set.get(), NFTNL_SET_NAME, target.set.c_str());
            for (std::size_t i = start; i < ranges.size() && i < start + kPerMessage; ++i) {
                addIntervalElements(*set, ranges[i]);
            }
            nlmsghdr* header = nftnl_nlmsg_build_hdr(room(), type, family,
                                                     static_cast<std::uint16_t>(flags | NLM_F_ACK),
                                                     seq++);
            nftnl_set_elems_nlmsg_build_payload(header, set.get());
            advance(header);
            ++messages;
        }
    };
    put(gone, NFT_MSG_DELSETELEM, 0);
    put(added, NFT_MSG_NEWSETELEM, NLM_F_CREATE);
    advance(nftnl_batch_end(room(), seq++));

    const int fd = mnl_socket_get_fd(socket.get());
    const int size = static_cast<int>(std::min<std::size_t>(used, 1u << 30));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
    // An error's acknowledgement without the (long) message it answers.
    const int one = 1;
    ::setsockopt(fd, SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
    const timeval patience{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (mnl_socket_sendto(socket.get(), batch.data(), used) < 0) {
        detail = std::string("netlink: ") + std::strerror(errno);
        return false;
    }
    // One acknowledgement per message; the first error ends the transaction.
    std::vector<char> answer(1 << 16);
    std::size_t acknowledged = 0;
    while (acknowledged < messages) {
        const ssize_t n = mnl_socket_recvfrom(socket.get(), answer.data(), answer.size());
        if (n <= 0) {
            detail = std::string("netlink: ") + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        int length = static_cast<int>(n);
        for (auto* header = reinterpret_cast<nlmsghdr*>(answer.data());
             mnl_nlmsg_ok(header, length); header = mnl_nlmsg_next(header, &length)) {
            if (header->nlmsg_type != NLMSG_ERROR) {
                continue;
            }
            const auto* error = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(header));
            if (error->error != 0) {
                detail = std::string("the kernel refused the change: ") +
                         std::strerror(-error->error);
                return false;
            }
            ++acknowledged;
        }
    }
    return true;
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
        // nft adds elements of its own at 0.0.0.0 and at the top of the space: changes there go
        // with the whole set.
        const auto atEdge = [](const AddressRange& r) {
            return r.first == 0 || r.last == 0xFFFFFFFFu;
        };
        const bool edges = std::any_of(gone.begin(), gone.end(), atEdge) ||
                           std::any_of(added.begin(), added.end(), atEdge);
        std::string refused = "a change at the edge of the address space";
        if (!edges && sendElementChanges(target, gone, added, refused)) {
            return true;
        }
        // The set did not hold what was recorded (or is missing): the whole set is sent instead.
        if (!runBatch(nftReplaceCommands(target, elements), detail)) {
            return false;
        }
        detail = "the whole set was sent: " + refused;
        return true;
    }
    return runBatch(nftReplaceCommands(target, elements), detail);
}

}  // namespace quillmere
