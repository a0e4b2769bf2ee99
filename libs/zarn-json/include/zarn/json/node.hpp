#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zarn/json/error.hpp>

namespace zarn::json {

class Node;
using Array = std::vector<Node>;
using Member = std::pair<std::string, Node>;
using Object = std::vector<Member>;

// A JSON value held in memory. As buffered content (event stream) an object keeps
// its members in text order, repeated keys included; as a command-argument value
// its keys are ascending and unique. Destruction is iterative, so depth is free.
class Node {
 public:
  enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

  Node() = default;
  Node(std::nullptr_t) {}
  Node(bool value) : m_data(value) {}
  Node(std::uint64_t value) : m_data(value) {}
  Node(std::int64_t value) : m_data(value) {}
  Node(double value) : m_data(value) {}
  Node(std::string value) : m_data(std::move(value)) {}
  Node(const char* value) : m_data(std::string(value)) {}
  Node(Array value) : m_data(std::move(value)) {}
  Node(Object value) : m_data(std::move(value)) {}

  Node(const Node&) = default;
  Node& operator=(const Node&) = default;
  Node(Node&&) noexcept = default;
  Node& operator=(Node&& other) noexcept;
  ~Node();

  Kind kind() const { return static_cast<Kind>(m_data.index()); }
  bool is_null() const { return kind() == Kind::null; }

  bool as_bool() const { return std::get<bool>(m_data); }
  std::uint64_t as_u64() const { return std::get<std::uint64_t>(m_data); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(m_data); }
  double as_f64() const { return std::get<double>(m_data); }
  const std::string& as_string() const { return std::get<std::string>(m_data); }
  const Array& items() const { return std::get<Array>(m_data); }
  Array& items() { return std::get<Array>(m_data); }
  const Object& members() const { return std::get<Object>(m_data); }
  Object& members() { return std::get<Object>(m_data); }

  // First member under `key`, or null.
  const Node* find(std::string_view key) const;

  bool operator==(const Node& other) const = default;

 private:
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> m_data;
};

// How a tree was read, called its road throughout the reader. `buffered`: held
// back while something else is looked for first (the tag of a tagged
// enumeration, the fields of a flattened record), members in text order,
// repeats kept. `value`: read as a JSON value of its own, keys ascending and
// unique. A few failure texts differ between the two.
enum class Road : std::uint8_t { buffered, value };

// "null", "boolean `true`", "integer `5`", "sequence", "map", … for failure texts.
std::string describe(const Node& node);

class TextReader;

// Reads one value at the reader's cursor into a tree, counting depth.
[[nodiscard]] Status read_node(TextReader& reader, Node& out, Road road);

// Parses a whole text. Buffered: members in text order, repeats kept.
// Value: keys ascending and unique, the later of two equal keys kept.
[[nodiscard]] Result<Node> parse_buffered(std::string_view text);
[[nodiscard]] Result<Node> parse_value(std::string_view text);

class Writer;
void write(Writer& writer, const Node& node);
std::string to_json(const Node& node);

}  // namespace zarn::json
