#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::json {

// Marker keys: how a type's JSON form differs from its declared names.
namespace marker {
inline constexpr std::string_view defaulted = "default";
inline constexpr std::string_view omitted_when = "skip_serializing_if";
inline constexpr std::string_view type_shown = "type_shown";
inline constexpr std::string_view rename_serialize = "rename.serialize";
inline constexpr std::string_view rename_deserialize = "rename.deserialize";
inline constexpr std::string_view rename_all_serialize = "rename_all.serialize";
inline constexpr std::string_view rename_all_deserialize = "rename_all.deserialize";
inline constexpr std::string_view tag = "tag";
inline constexpr std::string_view content = "content";
inline constexpr std::string_view rename_all_fields = "rename_all_fields";
}  // namespace marker

// Tests named by the omitted-when marker.
namespace omit_test {
inline constexpr std::string_view empty_text = "String::is_empty";
inline constexpr std::string_view empty_list = "Vec::is_empty";
inline constexpr std::string_view absent = "Option::is_none";
}  // namespace omit_test

struct Marker {
  std::string key;
  std::string value;
  bool operator==(const Marker&) const = default;
};
using Markers = std::vector<Marker>;

enum class Primitive : std::uint8_t { boolean, i8, i16, i32, i64, i128, u8, u16, u32, u64, u128, f32, f64, character, text };

std::string_view primitive_name(Primitive p);

// A described type as it stands in a member, an argument or a result.
struct TypeExpr {
  enum class Shape : std::uint8_t { primitive, nullable, reference, generic, empty };
  Shape shape = Shape::empty;
  Primitive primitive = Primitive::boolean;
  std::string path;               // reference: "module::Name"; generic: the parameter name
  std::vector<TypeExpr> args;     // nullable: the inner type; reference: bound generic arguments

  static TypeExpr of(Primitive p) { return {Shape::primitive, p, {}, {}}; }
  static TypeExpr nullable(TypeExpr inner) { return {Shape::nullable, Primitive::boolean, {}, {std::move(inner)}}; }
  static TypeExpr reference(std::string path, std::vector<TypeExpr> args = {}) {
    return {Shape::reference, Primitive::boolean, std::move(path), std::move(args)};
  }
  static TypeExpr generic(std::string name) { return {Shape::generic, Primitive::boolean, std::move(name), {}}; }
  static TypeExpr unit() { return {}; }

  // "Option<u32>", "Vec<zarn_domain::ids::ChatId>", for tests and messages.
  std::string to_string() const;
  bool operator==(const TypeExpr&) const = default;
};

struct MemberDesc {
  std::string name;  // empty for the one unnamed member of a wrapper
  TypeExpr type;
  std::string doc;
  std::optional<std::string> deprecated;
  bool optional = false;
  Markers markers;
};

struct VariantDesc {
  std::string name;
  std::string doc;
  std::optional<std::string> deprecated;
  enum class Form : std::uint8_t { unit, unnamed, named } form = Form::unit;
  std::vector<MemberDesc> members;
  Markers markers;
};

struct Location {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Definition {
  enum class Kind : std::uint8_t { primitive, record, enumeration } kind = Kind::record;
  Primitive primitive = Primitive::text;
  // record: named members, one unnamed member (a wrapper) or none (a marker)
  bool unnamed = false;
  std::vector<MemberDesc> members;
  std::vector<VariantDesc> variants;
};

struct NamedType {
  std::string name;
  std::string module;
  std::string doc;
  std::optional<std::string> deprecated;
  std::vector<std::string> generics;
  Location location;
  Definition definition;
  Markers markers;
  bool complete = false;

  std::string path() const { return module + "::" + name; }
};

// The one collection of named-type descriptions. The first reference to a type
// builds and enters it; later references find it, self-references included.
// Main thread only (built once at start-up).
class Registry {
 public:
  using Build = std::function<void(Registry&, NamedType&)>;

  // Returns a reference to `module::name`, entering it through `build` on first use.
  TypeExpr refer(std::string_view module, std::string_view name, const Build& build, std::vector<TypeExpr> args = {});

  const NamedType* find(std::string_view path) const;
  std::size_t size() const { return m_types.size(); }
  // Entries in the order they were first referred to.
  const std::vector<std::unique_ptr<NamedType>>& entries() const { return m_order; }

 private:
  std::map<std::string, NamedType*, std::less<>> m_types;
  std::vector<std::unique_ptr<NamedType>> m_order;
};

// Built-in named types: String, Vec<T>, BTreeMap<K, V>.
TypeExpr text_type(Registry& registry);
TypeExpr list_type(Registry& registry, TypeExpr element);
TypeExpr map_type(Registry& registry, TypeExpr key, TypeExpr value);

}  // namespace zarn::json
