#pragma once

// The page's bindings module, in TypeScript: one function per command in
// catalogue order, one entry per event, one exported type per described
// named type (sorted by name).

#include <expected>
#include <string>
#include <string_view>

#include "describe.hpp"

namespace zarn::bindings {

// "list_peers" -> "listPeers"; with `from_type`, "ConnEvent" -> "connEvent".
[[nodiscard]] std::string lower_camel(std::string_view name, bool from_type = false);

// The page-side type of a description ("PeerStatus[]", "string | null").
[[nodiscard]] std::string type_expression(const Bindings& bindings, const json::TypeExpr& type);

// The whole module; fails when two described types share a short name.
[[nodiscard]] std::expected<std::string, std::string> typescript(const Bindings& bindings);

}  // namespace zarn::bindings
