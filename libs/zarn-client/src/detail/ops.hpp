#pragma once

// What the operations share: the request body builder, the one-member answer
// envelopes and the three ways of sending.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include <zarn/client/client.hpp>
#include <zarn/client/envelope.hpp>
#include <zarn/contract/body.hpp>
#include <zarn/json/writer.hpp>

namespace zarn::client::detail {

// A compact JSON object, members in the order they are added.
class Body {
 public:
  Body() : m_writer(m_text) {
    m_text.reserve(128);
    m_writer.begin_object();
  }
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  template <class T>
  Body& add(std::string_view key, const T& value) {
    contract::write_member(m_writer, key, value);
    return *this;
  }

  std::string take() {
    m_writer.end_object();
    return std::move(m_text);
  }

 private:
  std::string m_text;
  json::Writer m_writer;
};

// A text usable as a template argument, for the envelopes' names.
template <std::size_t N>
struct Name {
  char text[N]{};
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// A one-member answer envelope: `{"<Key>": value}` or `[value]`, other
// members skipped. Its name is the one the decoding errors give.
template <Name EnvName, Name Key, class T>
struct Envelope {
  using value_type = T;
  T value{};
  static constexpr json::TypeInfo info = json::type_info(EnvName.view(), "zarn_client");
  static constexpr auto fields() { return json::Pack{json::field(Key.view(), &Envelope::value)}; }
};

// Sends one request and yields the envelope's member.
template <class Env>
boost::asio::awaitable<Result<typename Env::value_type>> call(const Client& client, Method method, std::string path,
                                                              std::string body, Deadline deadline = Deadline::Yes) {
  auto answer = co_await client.request(method, std::move(path), std::move(body), deadline);
  auto got = ZARN_CO_TRY(std::move(answer));
  auto env = ZARN_CO_TRY(decode_response<Env>(got));
  co_return std::move(env.value);
}

template <class Env>
boost::asio::awaitable<Result<typename Env::value_type>> post_value(const Client& client, std::string path,
                                                              std::string body) {
  return call<Env>(client, Method::Post, std::move(path), std::move(body));
}

template <class Env>
boost::asio::awaitable<Result<typename Env::value_type>> get_value(const Client& client, std::string path) {
  return call<Env>(client, Method::Get, std::move(path), {});
}

// The envelopes that more than one area answers with.
using StatusResp = Envelope<"StatusResp", "status", domain::PeerStatus>;
using ParticipantsResp = Envelope<"ParticipantsResp", "participants", std::vector<domain::Participant>>;
using ChatResp = Envelope<"ChatResp", "chat", domain::ChatRoom>;

}  // namespace zarn::client::detail
