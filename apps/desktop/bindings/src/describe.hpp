#pragma once

// The descriptions of the catalogue's commands and of the seven events, built
// only when the page's bindings are generated.

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <zarn/desktop/catalogue.hpp>
#include <zarn/desktop/events.hpp>
#include <zarn/json/describe.hpp>
#include <zarn/json/record.hpp>

namespace zarn::bindings {

namespace json = zarn::json;
namespace catalogue = zarn::desktop::catalogue;

struct Argument {
  std::string name;  // snake_case, as the handler declares it
  json::TypeExpr type;
};

struct CommandDesc {
  std::string name;
  bool async = true;
  std::vector<Argument> arguments;
  json::TypeExpr result;
  // Whether the result is Result<T, IpcError>.
  bool fallible = false;
  std::string doc;
};

struct EventDesc {
  std::string name;  // "conn-event"
  json::TypeExpr payload;
};

struct Bindings {
  json::Registry registry;
  std::vector<CommandDesc> commands;
  std::vector<EventDesc> events;
};

// The generic result type "Result<T, E>": "ok" carrying T, "err" carrying E.
json::TypeExpr result_type(json::Registry& registry, json::TypeExpr ok, json::TypeExpr err);

// The description of a value type as it stands in an argument or a result.
template <class T>
json::TypeExpr describe_value(json::Registry& registry) {
  if constexpr (std::is_void_v<T>) return json::TypeExpr::unit();
  else return json::type_definition<T>(registry);
}

template <class R>
struct ResultOf {
  static constexpr bool fallible = false;
  static json::TypeExpr describe(json::Registry& r) { return describe_value<R>(r); }
};
template <class T>
struct ResultOf<catalogue::Fallible<T>> {
  static constexpr bool fallible = true;
  static json::TypeExpr describe(json::Registry& r) {
    auto ok = describe_value<T>(r);
    auto err = json::type_definition<ipc::IpcError>(r);
    return result_type(r, std::move(ok), std::move(err));
  }
};

template <class P>
constexpr bool shell_supplied = std::is_same_v<P, catalogue::State> || std::is_same_v<P, catalogue::AppHandle> ||
                                std::is_same_v<P, catalogue::WindowHandle>;

template <class Cmd>
struct Describe;
template <class R, class... P>
struct Describe<catalogue::Command<R(P...)>> {
  // Names and parameters are taken in step; a shell-supplied parameter takes
  // its name and adds no argument.
  static CommandDesc run(json::Registry& registry, const catalogue::Command<R(P...)>& cmd) {
    CommandDesc out;
    out.name = std::string(cmd.name);
    out.async = cmd.mode == catalogue::Mode::async;
    out.doc = cmd.doc.empty() ? std::string() : json::stored_doc(json::doc(cmd.doc));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      auto one = [&]<class Param>(std::type_identity<Param>, std::string_view name) {
        if constexpr (!shell_supplied<Param>) out.arguments.push_back({std::string(name), describe_value<Param>(registry)});
      };
      (one(std::type_identity<P>{}, cmd.param_names[I]), ...);
      (void)one;
    }(std::index_sequence_for<P...>{});
    out.fallible = ResultOf<R>::fallible;
    out.result = ResultOf<R>::describe(registry);
    return out;
  }
};

// Describes the 86 commands in catalogue order and the seven events.
Bindings describe_all();

}  // namespace zarn::bindings
