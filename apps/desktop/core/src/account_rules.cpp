/*
 * Holds the rules for profile names, for the service base URL a caller may ask for, and for
 * whether an address lies inside one of a set of base URLs. A requested base URL is only compared
 * with the compiled one, and the compiled text is what comes back. The address test builds on the
 * small text helpers, which work on views and allocate nothing. Nothing here keeps state between
 * calls.
 */
#include <zarn/desktop/account_rules.hpp>

#include <algorithm>

#include <zarn/auth/build_settings.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/setup/text.hpp>

namespace zarn::desktop::commands {

namespace {

constexpr std::string_view target = "zarn_desktop::commands";

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  // The length test comes first because std::equal is given no end for the text and would read
  // past a shorter one.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return lower(a) == lower(b); });
}

// "http://HOST…" or "https://HOST…" with a host before any path, query or fragment.
bool absolute_http(std::string_view url) {
  std::string_view rest;
  if (starts_with_nocase(url, "https://")) rest = url.substr(8);
  else if (starts_with_nocase(url, "http://")) rest = url.substr(7);
  else return false;
  return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

bool has_space_or_control(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    auto u = static_cast<unsigned char>(c);
    // The cast matters where char is signed: bytes of 0x80 and up would be negative there and
    // count as control characters.
    return u <= 0x20 || u == 0x7f;
  });
}

}  // namespace

std::string profile_or_default(std::string_view profile) {
  auto trimmed = setup::trim_unicode(profile);
  return trimmed.empty() ? std::string("default") : std::string(trimmed);
}

std::string_view service_base_url() { return auth::build::service_base_url; }

std::expected<std::string, ipc::IpcError> check_base_url_override(std::string_view base_url) {
  return check_base_url_override(base_url, service_base_url());
}

std::expected<std::string, ipc::IpcError> check_base_url_override(std::string_view base_url,
                                                                 std::string_view compiled) {
  auto attempted = setup::trim_unicode(base_url);
  if (attempted.empty() || without_trailing_slashes(attempted) == without_trailing_slashes(compiled))
    return std::string(compiled);
  log::warn(target, "custom Tavlo base URL rejected by production desktop build",
            {log::field("attempted_base_url", attempted), log::field("compiled_base_url", compiled)});
  return std::unexpected(ipc::IpcError::internal(std::string(custom_base_url_refused)));
}

bool within_base_url(std::string_view url, std::span<const std::string> bases) {
  if (has_space_or_control(url) || !absolute_http(url)) return false;
  return std::ranges::any_of(bases, [&](const std::string& full) {
    auto base = without_trailing_slashes(full);
    if (has_space_or_control(base) || !absolute_http(base) || !starts_with_nocase(url, base)) return false;
    // The prefix must end at a boundary: with a base ending in "/app", an address going on as
    // "/apple" leaves "le" and is refused, while "/app/x" leaves "/x" and passes.
    auto rest = url.substr(base.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
  });
}

}  // namespace zarn::desktop::commands
