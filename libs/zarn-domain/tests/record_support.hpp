#pragma once

// Shared helpers for the domain record tests: reading on each road, round trips
// and a flat text form of type descriptions for golden comparisons.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <zarn/base.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain::record_support {

namespace json = zarn::json;

enum class Via { text, buffered, value };

inline std::string_view via_name(Via via) {
  switch (via) {
    case Via::text: return "text";
    case Via::buffered: return "buffered";
    case Via::value: return "value";
  }
  return "";
}

template <class T>
json::Result<T> read_via(Via via, std::string_view text) {
  if (via == Via::text) return json::deserialize<T>(text);
  auto node = ZARN_TRY(via == Via::buffered ? json::parse_buffered(text) : json::parse_value(text));
  return json::deserialize<T>(node, via == Via::buffered ? json::Road::buffered : json::Road::value);
}

// The error message of a read that must fail, or "<read>" when it succeeded.
template <class T>
std::string error_of(std::string_view text, Via via = Via::text) {
  auto got = read_via<T>(via, text);
  return got ? std::string("<read>") : got.error().message;
}

// Reads `text`, writes it, and checks that reading and writing that form again
// gives the same bytes. Returns the first written form ("<error: …>" on failure).
template <class T>
std::string round_trip(std::string_view text, Via via = Via::text) {
  auto first = read_via<T>(via, text);
  if (!first) return "<error: " + first.error().message + ">";
  auto once = json::serialize(*first);
  auto again = json::deserialize<T>(once);
  if (!again) return "<error on reread: " + again.error().message + ">";
  auto twice = json::serialize(*again);
  if (twice != once) return "<unstable: " + once + " then " + twice + ">";
  return once;
}

struct ReadCase {
  std::string_view name;
  std::string_view text;
  Via via;
  std::string_view want;  // the written form after a stable round trip, or the exact error text
};

template <class T>
void check_reads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " via " + std::string(via_name(c.via)));
    auto got = round_trip<T>(c.text, c.via);
    if (got.starts_with("<error: ")) got = got.substr(8, got.size() - 9);
    EXPECT_EQ(got, c.want);
  }
}

inline std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

inline std::string markers_text(const json::Markers& markers) {
  std::vector<std::string> parts;
  for (const auto& m : markers) parts.push_back(m.key + "=" + m.value);
  std::sort(parts.begin(), parts.end());
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
  return out + "]";
}

// One line for the type, one per member or variant:
//   path "doc" [markers]
//     name: type "doc" [markers]
inline std::string describe_text(const json::Registry& reg, std::string_view path) {
  const auto* t = reg.find(path);
  if (t == nullptr) return "<not entered: " + std::string(path) + ">";
  std::string out = t->path() + " \"" + escaped(t->doc) + "\" " + markers_text(t->markers) + "\n";
  for (const auto& m : t->definition.members)
    out += "  " + m.name + ": " + m.type.to_string() + " \"" + escaped(m.doc) + "\" " + markers_text(m.markers) + "\n";
  for (const auto& v : t->definition.variants)
    out += "  " + v.name + " \"" + escaped(v.doc) + "\" " + markers_text(v.markers) + "\n";
  return out;
}

// Paths of the registry's entries, in the order they were entered.
inline std::vector<std::string> entered(const json::Registry& reg) {
  std::vector<std::string> out;
  for (const auto& e : reg.entries()) out.push_back(e->path());
  return out;
}

}  // namespace zarn::domain::record_support
