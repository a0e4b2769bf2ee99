/*
 * Turns the compile-time command table and the event payload types into one Bindings value. Every
 * description is made against the same registry, so commands and events refer to shared entries; a
 * fallible command gets there through ResultOf, which calls result_type.
 */
#include "describe.hpp"

#include <tuple>

namespace zarn::bindings {

json::TypeExpr result_type(json::Registry& registry, json::TypeExpr ok, json::TypeExpr err) {
  return registry.refer(
      "std::result", "Result",
      [](json::Registry&, json::NamedType& t) {
        t.generics = {"T", "E"};
        t.definition.kind = json::Definition::Kind::enumeration;
        for (const char* name : {"ok", "err"}) {
          json::VariantDesc v;
          v.name = name;
          v.form = json::VariantDesc::Form::unnamed;
          // The first letter picks the parameter: "ok" carries T and "err" carries E, the order in
          // which the two arguments are passed below.
          v.members.push_back({"", json::TypeExpr::generic(name[0] == 'o' ? "T" : "E"), "", std::nullopt, false, {}});
          t.definition.variants.push_back(std::move(v));
        }
      },
      {std::move(ok), std::move(err)});
}

namespace {

template <class P>
EventDesc event(json::Registry& registry) {
  return {std::string(P::name), json::type_definition<P>(registry)};
}

}  // namespace

Bindings describe_all() {
  Bindings out;
  out.commands.reserve(catalogue::size);
  // The comma fold runs left to right, so the commands are stored in table order.
  json::apply(
      [&](const auto&... cmd) {
        (out.commands.push_back(Describe<std::remove_cvref_t<decltype(cmd)>>::run(out.registry, cmd)), ...);
      },
      catalogue::table);
  namespace ev = desktop::events;
  out.events = {event<ev::DaemonEvent>(out.registry),   event<ev::ConnEvent>(out.registry),
                event<ev::LogLine>(out.registry),       event<ev::OpenChat>(out.registry),
                event<ev::ResyncEvent>(out.registry),   event<ev::DaemonHealthEvent>(out.registry),
                event<ev::SignInEvent>(out.registry)};
  return out;
}

}  // namespace zarn::bindings
