#pragma once

// Renders one named type description as text for golden comparisons: the type's
// path, markers and doc lines, then each member or variant with its described
// type, markers and doc lines. Doc lines keep their leading blank.

#include <string>
#include <string_view>

#include <zarn/json/describe.hpp>

namespace golden {

inline void doc_lines(std::string& out, std::string_view indent, std::string_view doc) {
  if (doc.empty()) return;
  std::size_t start = 0;
  for (;;) {
    auto end = doc.find('\n', start);
    out += indent;
    out += "doc|";
    out += doc.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += '\n';
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

inline void markers(std::string& out, std::string_view indent, const zarn::json::Markers& ms) {
  for (const auto& m : ms) out += std::string(indent) + "marker " + m.key + "=" + m.value + "\n";
}

inline std::string describe(const zarn::json::Registry& reg, std::string_view path) {
  const auto* t = reg.find(path);
  if (!t) return "<not entered>";
  std::string out = t->path() + "\n";
  markers(out, "", t->markers);
  doc_lines(out, "", t->doc);
  for (const auto& m : t->definition.members) {
    out += m.name + ": " + m.type.to_string() + (m.optional ? " optional" : "") + "\n";
    markers(out, "  ", m.markers);
    doc_lines(out, "  ", m.doc);
  }
  for (const auto& v : t->definition.variants) {
    out += "variant " + v.name + "\n";
    markers(out, "  ", v.markers);
    doc_lines(out, "  ", v.doc);
  }
  return out;
}

// Described type and markers per member: "default", "skip:<test>", "shown".
inline std::string member_summary(const zarn::json::Registry& reg, std::string_view path, std::string_view member) {
  const auto* t = reg.find(path);
  if (!t) return "<no type>";
  for (const auto& m : t->definition.members) {
    if (m.name != member) continue;
    std::string out = m.type.to_string();
    for (const auto& k : m.markers) {
      if (k.key == zarn::json::marker::defaulted) out += " default";
      else if (k.key == zarn::json::marker::omitted_when) out += " skip:" + k.value;
      else if (k.key == zarn::json::marker::type_shown) out += " shown";
      else out += " " + k.key;
    }
    return out;
  }
  return "<no member>";
}

}  // namespace golden
