#pragma once

#include <string>
#include <tuple>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include <zarn/base.hpp>
#include <zarn/client/client.hpp>
#include <zarn/json/record.hpp>

namespace zarn::client {

// Any JSON value kept as its text; reads any well-formed value.
struct RawValue {
  std::string text;
  bool operator==(const RawValue&) const = default;
};

// The envelope of an answer without a value: `{}` with any members, or `[]`.
struct OkResp {
  static constexpr json::TypeInfo info = json::type_info("OkResp", "zarn_client");
  static constexpr auto fields() { return json::Pack{}; }
};

// The body of an error answer.
struct ErrorResp {
  std::string error;
  static constexpr json::TypeInfo info = json::type_info("ErrorResp", "zarn_client");
  static constexpr auto fields() { return json::Pack{json::field("error", &ErrorResp::error)}; }
};

// Reads a whole answer: a 2xx body as the envelope `Env` (a one-member record),
// failing with "decoding response: {e}"; any other status by error_from_status.
template <class Env>
[[nodiscard]] Result<Env> decode_response(const Answer& answer) {
  if (answer.status < 200 || answer.status > 299) return std::unexpected(error_from_status(answer.status, answer.body));
  auto env = json::deserialize<Env>(answer.body);
  if (!env) return std::unexpected(ControlError::transport("decoding response: " + env.error().message));
  return std::move(*env);
}

// Writes a request body record as compact JSON, starting in a 128-byte buffer.
template <class Body>
[[nodiscard]] std::string write_body(const Body& body) {
  std::string out;
  out.reserve(128);
  json::serialize(body, out);
  return out;
}

// GET `path` read as the envelope `Env`, under the client's deadline.
template <class Env>
boost::asio::awaitable<Result<Env>> get(const Client& client, std::string path) {
  std::string no_body;
  auto answer = co_await client.request(Method::Get, std::move(path), std::move(no_body));
  co_return decode_response<Env>(ZARN_CO_TRY(std::move(answer)));
}

// POST `body` to `path`, the answer read as the envelope `Env`.
template <class Env, class Body>
boost::asio::awaitable<Result<Env>> post(const Client& client, std::string path, Body body,
                                         Deadline deadline = Deadline::Yes) {
  auto answer = co_await client.request(Method::Post, std::move(path), write_body(body), deadline);
  co_return decode_response<Env>(ZARN_CO_TRY(std::move(answer)));
}

}  // namespace zarn::client

namespace zarn::json {

template <>
struct Codec<client::RawValue> {
  static Status read(TextReader& r, client::RawValue& out) {
    r.peek_ws();
    auto start = r.index();
    ZARN_TRY(r.skip());
    out.text = std::string(r.text().substr(start, r.index() - start));
    return {};
  }
  static void write(Writer& w, const client::RawValue& v) { w.raw(v.text); }
};

}  // namespace zarn::json
