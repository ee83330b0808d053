// Which addresses a run takes: IPv4 (the default, as every run took before IPv6 was read), IPv6,
// or both, IPv4 first. Plain values, safe on any thread. Tested by tests/cli/family_cli_test.cpp.
#pragma once

#include <optional>
#include <string_view>

namespace quillmere {

enum class AddressFamily { V4, V6, All };

// The family that `name` names as --family takes it ("4", "6", "all"), or nothing.
[[nodiscard]] constexpr std::optional<AddressFamily> addressFamilyNamed(std::string_view name) {
    if (name == "4") {
        return AddressFamily::V4;
    }
    if (name == "6") {
        return AddressFamily::V6;
    }
    if (name == "all") {
        return AddressFamily::All;
    }
    return std::nullopt;
}

[[nodiscard]] constexpr std::string_view addressFamilyName(AddressFamily family) {
    switch (family) {
        case AddressFamily::V4:
            return "4";
        case AddressFamily::V6:
            return "6";
        case AddressFamily::All:
            break;
    }
    return "all";
}

// Whether a run of `family` reads IPv4 or IPv6 addresses.
[[nodiscard]] constexpr bool takesIpv4(AddressFamily family) { return family != AddressFamily::V6; }
[[nodiscard]] constexpr bool takesIpv6(AddressFamily family) { return family != AddressFamily::V4; }

}  // namespace quillmere
