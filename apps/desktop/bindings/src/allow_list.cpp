/*
 * Splices the catalogue's command names into the hook's text in place of its single marker, or
 * returns an error that names the marker.
 */
#include "allow_list.hpp"

#include <zarn/desktop/catalogue.hpp>
#include <zarn/json/writer.hpp>

namespace zarn::bindings {

std::expected<std::string, std::string> fill_allow_list(std::string_view hook) {
  auto at = hook.find(allow_list_marker);
  if (at == std::string_view::npos || hook.find(allow_list_marker, at + 1) != std::string_view::npos)
    return std::unexpected("the hook must hold " + std::string(allow_list_marker) + " exactly once");
  std::string list = "[";
  for (std::size_t i = 0; i < desktop::catalogue::size; ++i) {
    // Six names to a row: i = 0, 6 and 12 open new ones, so 86 names take 15.
    list += i % 6 == 0 ? "\n  " : " ";
    json::write_escaped(list, desktop::catalogue::names[i]);
    list += ',';
  }
  list += "\n]";
  std::string out(hook.substr(0, at));
  out += list;
  out += hook.substr(at + allow_list_marker.size());
  return out;
}

}  // namespace zarn::bindings
