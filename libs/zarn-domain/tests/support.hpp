#pragma once

// Helpers shared by the domain record tests.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include <zarn/json/record.hpp>

namespace support {

namespace json = zarn::json;

inline constexpr std::string_view read_ok = "<read>";

// The text a helper gives for a read that failed with `text`.
inline std::string error(std::string_view text) { return "error: " + std::string(text); }

template <class T>
std::string error_of(std::string_view text) {
  auto got = json::deserialize<T>(text);
  return got ? std::string(read_ok) : got.error().message;
}

template <class T>
std::string error_of(const json::Node& node, json::Road road) {
  auto got = json::deserialize<T>(node, road);
  return got ? std::string(read_ok) : got.error().message;
}

inline json::Node buffered(std::string_view text) {
  auto node = json::parse_buffered(text);
  EXPECT_TRUE(node.has_value()) << text;
  return node ? std::move(*node) : json::Node{};
}

inline json::Node value(std::string_view text) {
  auto node = json::parse_value(text);
  EXPECT_TRUE(node.has_value()) << text;
  return node ? std::move(*node) : json::Node{};
}

template <class T>
std::string error_on_buffered(std::string_view text) {
  return error_of<T>(buffered(text), json::Road::buffered);
}

template <class T>
std::string error_on_value(std::string_view text) {
  return error_of<T>(value(text), json::Road::value);
}

// Reads `text`, writes it, reads that back from text and from buffered content and
// writes again: the three writings must be the same bytes. Returns the first writing.
template <class T>
std::string round_trip(std::string_view text) {
  auto first = json::deserialize<T>(text);
  EXPECT_TRUE(first.has_value()) << (first ? "" : first.error().message);
  if (!first) return {};
  auto once = json::serialize(*first);
  auto again = json::deserialize<T>(once);
  EXPECT_TRUE(again.has_value()) << (again ? "" : again.error().message);
  if (!again) return once;
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(json::serialize(*again), once);
  auto tree = json::deserialize<T>(buffered(once), json::Road::buffered);
  EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error().message);
  if (tree) {
    EXPECT_EQ(json::serialize(*tree), once);
  }
  return once;
}

inline std::string doc_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

inline std::string render_markers(const json::Markers& markers) {
  std::string out;
  for (const auto& m : markers) out += " [" + m.key + "=" + m.value + "]";
  return out;
}

// A stable text of one named description, to compare against a golden copy.
inline std::string render(const json::Registry& registry, std::string_view path) {
  const auto* t = registry.find(path);
  if (!t) return "<missing " + std::string(path) + ">";
  std::string out = t->path() + " " + doc_text(t->doc) + render_markers(t->markers) + "\n";
  for (const auto& m : t->definition.members)
    out += "  " + m.name + ": " + m.type.to_string() + " " + doc_text(m.doc) + render_markers(m.markers) + "\n";
  for (const auto& v : t->definition.variants) out += "  | " + v.name + " " + doc_text(v.doc) + render_markers(v.markers) + "\n";
  return out;
}

struct ErrorCase {
  std::string_view name;
  std::string_view text;
  std::string_view want;
};

inline void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The same input on the three roads: JSON text, buffered content, command-argument value.
struct RoadCase {
  std::string_view name;
  std::string_view text;
  std::string_view on_text;
  std::string_view on_buffered;
  std::string_view on_value;
};

inline void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.name);
}

}  // namespace support
