/*
 * Supplies small helpers for records: turning member names from their declared form into a naming
 * rule's form and back, preparing doc text, wording type and length errors, and building a field's
 * markers. Each function works from its arguments alone, so they share no state and can be called
 * in any order.
 */
#include <zarn/json/record.hpp>

#include <algorithm>
#include <cctype>

namespace zarn::json {

std::string_view naming_name(Naming rule) {
  switch (rule) {
    case Naming::none: return "";
    case Naming::snake_case: return "snake_case";
    case Naming::camel_case: return "camelCase";
    case Naming::kebab_case: return "kebab-case";
    case Naming::lower_case: return "lowercase";
    case Naming::screaming_snake_case: return "SCREAMING_SNAKE_CASE";
  }
  return "";
}

// Runs detail::name_under twice: with a null buffer it only gives the length, then it fills a
// string of exactly that size. Both calls must get the same rule and name, or the buffer would not
// fit.
std::string apply_naming(Naming rule, std::string_view declared) {
  std::string out(detail::name_under(rule, declared, nullptr), '\0');
  detail::name_under(rule, declared, out.data());
  return out;
}

// Works on the key's spelling alone: camelCase "userName" gives "user_name", while a leading
// capital gives a leading underscore, so "Id" becomes "_id". The last three rules return the key
// unchanged.
std::string declared_member_name(Naming rule, std::string_view key) {
  std::string out;
  switch (rule) {
    case Naming::camel_case:
      for (char c : key) {
        auto u = static_cast<unsigned char>(c);
        if (std::isupper(u)) {
          out += '_';
          out += static_cast<char>(std::tolower(u));
        } else {
          out += c;
        }
      }
      return out;
    case Naming::kebab_case:
      out = key;
      std::replace(out.begin(), out.end(), '-', '_');
      return out;
    case Naming::screaming_snake_case:
      for (char c : key) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return out;
    case Naming::none:
    case Naming::snake_case:
    case Naming::lower_case:
      break;
  }
  return std::string(key);
}

std::string stored_doc(Doc d) {
  if (d.text.empty() || d.exact) return std::string(d.text);
  return " " + std::string(d.text);
}

namespace detail {

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_length_text(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

Markers field_markers(Reading reading, Omit omit, bool shown, bool list_like) {
  Markers out;
  if (reading == Reading::defaulted) out.push_back({std::string(marker::defaulted), "true"});
  if (omit == Omit::empty)
    out.push_back({std::string(marker::omitted_when),
                   std::string(list_like ? omit_test::empty_list : omit_test::empty_text)});
  // Omit holds one value, so at most one omitted_when marker is added.
  if (omit == Omit::absent) out.push_back({std::string(marker::omitted_when), std::string(omit_test::absent)});
  if (shown) out.push_back({std::string(marker::type_shown), "true"});
  return out;
}

}  // namespace detail
}  // namespace zarn::json
