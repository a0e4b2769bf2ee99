/*
 * Turns type expressions into text and fills the registry of named types. `refer` is the way in:
 * it files a type under its module and name on first sight, runs the builder given for it, and
 * hands back a reference that carries only the path and the arguments. The text, list and map
 * helpers go through it too, so a generic type is stored once however many element types it is
 * used with.
 */
#include <zarn/json/describe.hpp>

namespace zarn::json {

std::string_view primitive_name(Primitive p) {
  switch (p) {
    case Primitive::boolean: return "bool";
    case Primitive::i8: return "i8";
    case Primitive::i16: return "i16";
    case Primitive::i32: return "i32";
    case Primitive::i64: return "i64";
    case Primitive::i128: return "i128";
    case Primitive::u8: return "u8";
    case Primitive::u16: return "u16";
    case Primitive::u32: return "u32";
    case Primitive::u64: return "u64";
    case Primitive::u128: return "u128";
    case Primitive::f32: return "f32";
    case Primitive::f64: return "f64";
    case Primitive::character: return "char";
    case Primitive::text: return "str";
  }
  return "?";
}

// Works from the expression alone, never looking in the registry: a nullable around a reference to
// `std::vec::Vec` with the argument u32 gives `Option<std::vec::Vec<u32>>`. A nullable must hold
// its inner type as the first argument, or `at(0)` throws.
std::string TypeExpr::to_string() const {
  switch (shape) {
    case Shape::primitive: return std::string(primitive_name(primitive));
    case Shape::nullable: return "Option<" + args.at(0).to_string() + ">";
    case Shape::generic: return path;
    case Shape::empty: return "null";
    case Shape::reference: {
      std::string out = path;
      if (!args.empty()) {
        out += '<';
        for (std::size_t i = 0; i < args.size(); ++i) {
          if (i) out += ", ";
          out += args[i].to_string();
        }
        out += '>';
      }
      return out;
    }
  }
  return {};
}

// The arguments are not part of the lookup key, and a builder passed for a path already present is
// not run.
TypeExpr Registry::refer(std::string_view module, std::string_view name, const Build& build, std::vector<TypeExpr> args) {
  std::string path(module);
  path += "::";
  path += name;
  if (m_types.find(path) == m_types.end()) {
    // The placeholder goes in first so that a type that refers to itself ends.
    auto entry = std::make_unique<NamedType>();
    entry->name = std::string(name);
    entry->module = std::string(module);
    // Taken before `entry` is moved away; it stays valid as `m_order` grows, because only the
    // owning pointers move.
    NamedType* raw = entry.get();
    m_types.emplace(path, raw);
    m_order.push_back(std::move(entry));
    build(*this, *raw);
    // Still unset while the builder runs, so a type reached again through its own members is found
    // unfinished.
    raw->complete = true;
  }
  return TypeExpr::reference(std::move(path), std::move(args));
}

const NamedType* Registry::find(std::string_view path) const {
  auto it = m_types.find(path);
  return it == m_types.end() ? nullptr : it->second;
}

TypeExpr text_type(Registry& registry) {
  return registry.refer("std::string", "String", [](Registry&, NamedType& t) {
    t.definition.kind = Definition::Kind::primitive;
    t.definition.primitive = Primitive::text;
  });
}

TypeExpr list_type(Registry& registry, TypeExpr element) {
  return registry.refer(
      "std::vec", "Vec",
      [](Registry&, NamedType& t) {
        // The definition speaks of T only; the real element type travels in the returned
        // reference.
        t.generics = {"T"};
        t.definition.kind = Definition::Kind::record;
        t.definition.unnamed = true;
        t.definition.members.push_back({"", TypeExpr::generic("T"), "", std::nullopt, false, {}});
      },
      {std::move(element)});
}

TypeExpr map_type(Registry& registry, TypeExpr key, TypeExpr value) {
  return registry.refer(
      "std::collections", "BTreeMap",
      [](Registry&, NamedType& t) {
        t.generics = {"K", "V"};
        t.definition.kind = Definition::Kind::record;
      },
      {std::move(key), std::move(value)});
}

}  // namespace zarn::json
