/*
 * Gives the tests a shared set of small records and enumerations that can be read, written and
 * described. A record carries a static info with its name and module, and most list their members
 * in a constexpr fields() table; an enumeration has an enum_def overload beside it instead.
 * Members marked defaulted may be missing from a text, the others may not. Tests rely on the exact
 * names, docs, modules and member order found here, so a change to any of them shows up in
 * expected strings elsewhere.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zarn/json/record.hpp>

namespace fixture {

namespace json = zarn::json;

// Wire names come from the snake_case rule, so RemoteMissing is written remote_missing without a
// wire name of its own.
enum class Reason { Manual, RemoteMissing, PeerGone };
// Taking std::type_identity of the enumeration lets argument-dependent lookup find this overload,
// because the namespace of a template argument is searched too. It therefore has to stay in the
// same namespace as the enumeration.
constexpr auto enum_def(std::type_identity<Reason>) {
  return json::enumeration<Reason>(json::type_info("Reason", "fixture::archive", json::doc("Why it went."),
                                                   json::Naming::snake_case),
                                   json::variant(Reason::Manual, "Manual", json::doc("By hand.")),
                                   json::variant(Reason::RemoteMissing, "RemoteMissing"),
                                   json::variant(Reason::PeerGone, "PeerGone"));
}

// The counterpart of Reason: no rule on the type, each variant spelling its wire name out.
enum class Mode { AttachInbox, Owned };
constexpr auto enum_def(std::type_identity<Mode>) {
  return json::enumeration<Mode>(json::type_info("Mode", "fixture::host"),
                                 json::variant(Mode::AttachInbox, "AttachInbox", json::wire("attach-inbox")),
                                 json::variant(Mode::Owned, "Owned", json::wire("owned")));
}

enum class Solo { Only };
constexpr auto enum_def(std::type_identity<Solo>) {
  // The empty braces fill the place of the doc, so that the naming rule can be passed after it.
  return json::enumeration<Solo>(json::type_info("Solo", "fixture::host", {}, json::Naming::snake_case),
                                 json::variant(Solo::Only, "Only"));
}

// Marked by is_identifier in place of a fields() table. Its description is a single member without
// a name.
struct Key {
  std::string value;
  static constexpr bool is_identifier = true;
  static constexpr json::TypeInfo info = json::type_info("Key", "fixture::ids", json::exact_doc("A key."));
  bool operator==(const Key&) const = default;
};

// Four fields: required, defaulted, required, defaulted.
struct Account {
  std::string profile;
  std::string label;
  // Held as an integer but described as f64 through shown<double>. Only the description changes: a
  // failed read still says that an i64 was expected.
  std::int64_t created_at{};
  std::optional<Key> owner;
  static constexpr json::TypeInfo info = json::type_info("Account", "fixture::account", json::doc("An account."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("profile", &Account::profile, json::doc("Profile name.")),
        json::field("label", &Account::label, json::defaulted, json::omit_empty),
        json::field("created_at", &Account::created_at, json::shown<double>, json::doc("Epoch ms.")),
        json::field("owner", &Account::owner, json::defaulted, json::omit_absent),
    };
  }
  bool operator==(const Account&) const = default;
};

// One member for each number type: signed and unsigned integers of both widths, and a double. All
// are defaulted, so a text can give just the one it is about.
struct Numbers {
  std::int32_t i32{};
  std::int64_t i64{};
  std::uint32_t u32{};
  std::uint64_t u64{};
  double f64{};
  static constexpr json::TypeInfo info = json::type_info("Numbers", "fixture::numbers");
  static constexpr auto fields() {
    return json::Pack{
        json::field("i32", &Numbers::i32, json::defaulted), json::field("i64", &Numbers::i64, json::defaulted),
        json::field("u32", &Numbers::u32, json::defaulted), json::field("u64", &Numbers::u64, json::defaulted),
        json::field("f64", &Numbers::f64, json::defaulted),
    };
  }
  bool operator==(const Numbers&) const = default;
};

struct Bag {
  Reason reason = Reason::Manual;
  std::vector<Key> keys;
  std::map<std::string, std::int64_t> counts;
  std::optional<bool> flag;
  static constexpr json::TypeInfo info = json::type_info("Bag", "fixture::bag");
  static constexpr auto fields() {
    // The description tests pick members by position, with counts at index 2, so new fields belong
    // at the end.
    return json::Pack{
        json::field("reason", &Bag::reason, json::defaulted),
        json::field("keys", &Bag::keys, json::defaulted),
        json::field("counts", &Bag::counts, json::defaulted),
        json::field("flag", &Bag::flag, json::defaulted),
    };
  }
  bool operator==(const Bag&) const = default;
};

// Refers to itself through a list.
struct Tree {
  std::string name;
  // A vector of a type that is still incomplete is allowed as a member since C++17, as long as the
  // type is complete before the vector's own members are used.
  std::vector<Tree> children;
  static constexpr json::TypeInfo info = json::type_info("Tree", "fixture::tree");
  static constexpr auto fields() {
    // Both members are defaulted, so a deeply nested text can consist of children alone.
    return json::Pack{json::field("name", &Tree::name, json::defaulted),
                      json::field("children", &Tree::children, json::defaulted)};
  }
  bool operator==(const Tree&) const = default;
};

// Every member omitted when empty.
struct Sparse {
  std::string note;
  std::optional<std::int64_t> at;
  static constexpr json::TypeInfo info = json::type_info("Sparse", "fixture::sparse");
  static constexpr auto fields() {
    // What is left out when written has to be defaulted as well, or the shortened text could not
    // be read back.
    return json::Pack{json::field("note", &Sparse::note, json::defaulted, json::omit_empty),
                      json::field("at", &Sparse::at, json::defaulted, json::omit_absent)};
  }
};

// Refers to Account twice, to test that a type met again is not entered again. No member is
// defaulted, so mode has to be in the text although it has an initial value here.
struct Holder {
  Account first;
  Account second;
  Key key;
  Mode mode = Mode::Owned;
  static constexpr json::TypeInfo info = json::type_info("Holder", "fixture::holder");
  static constexpr auto fields() {
    return json::Pack{json::field("first", &Holder::first), json::field("second", &Holder::second),
                      json::field("key", &Holder::key), json::field("mode", &Holder::mode)};
  }
};

// Member and variant names of every length around the ones matched in place
// (up to 15 and up to 31 bytes) and past them, with names that begin alike.
enum class Switch { On, OnOff, Far };
// The wire name on is also the beginning of on-off, so a match on the first two bytes alone would
// take one for the other. The third is 40 bytes long. Failure texts list the names in this order.
constexpr auto enum_def(std::type_identity<Switch>) {
  return json::enumeration<Switch>(
      json::type_info("Switch", "fixture::names"), json::variant(Switch::On, "On", json::wire("on")),
      json::variant(Switch::OnOff, "OnOff", json::wire("on-off")),
      json::variant(Switch::Far, "Far", json::wire("a-wire-name-longer-than-thirty-two-bytes")));
}

struct Names {
  std::string a;
  std::string fifteen;
  std::string sixteen;
  std::string thirty_one;
  std::string long_key;
  // A text without a state gives On, which the name tests show as on.
  Switch state = Switch::On;
  static constexpr json::TypeInfo info = json::type_info("Names", "fixture::names");
  static constexpr auto fields() {
    // The keys are 1, 15, 16, 31 and 37 bytes long, plus the short state, so they fall on both
    // sides of each length limit. Changing a letter count would quietly move a key to the other
    // side.
    return json::Pack{json::field("a", &Names::a, json::defaulted),
                      json::field("fifteen_chars_k", &Names::fifteen, json::defaulted),
                      json::field("sixteen_chars_ke", &Names::sixteen, json::defaulted),
                      json::field("key_of_thirty_one_chars_exactly", &Names::thirty_one, json::defaulted),
                      json::field("key_longer_than_thirty_two_bytes_here", &Names::long_key, json::defaulted),
                      json::field("state", &Names::state, json::defaulted)};
  }
};

}  // namespace fixture
