/*
 * Reads one HTTP request from a stream socket, keeping its raw bytes beside the parsed form, and
 * plays a Rule back as the reply, faults included. Socket errors come back as values, so a failed
 * read or write ends the coroutine early instead of throwing. Nothing here closes the socket: the
 * caller does that once answer returns, and for a dropped or cut reply that close is what the
 * client notices.
 */
#pragma once

// Writing a scripted answer on any stream socket; shared by the stand-ins.

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "script.hpp"

namespace zarnd {

inline std::string reason_for(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// One whole request as it came: the parsed request and its raw bytes.
struct Received {
  boost::beast::http::request<boost::beast::http::string_body> request;
  std::string raw;
};

// Reads one request; none when the client goes or sends what is not HTTP.
template <class Socket>
boost::asio::awaitable<std::optional<Received>> read_request(Socket& socket, std::uint64_t body_limit) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  std::string raw;
  std::size_t used = 0;
  http::request_parser<http::string_body> parser;
  // Eager lets one put carry on from the header into the body instead of stopping after each part.
  parser.eager(true);
  parser.body_limit(body_limit);
  char chunk[16384];
  while (!parser.is_done()) {
    if (used < raw.size()) {
      boost::system::error_code ec;
      // put may take only part of its input. On need_more the bytes past `used` stay in raw and
      // are offered again once the next chunk has been appended.
      auto n = parser.put(asio::buffer(raw.data() + used, raw.size() - used), ec);
      used += n;
      if (!ec && (parser.is_done() || n > 0)) continue;
      if (ec && ec != http::error::need_more) co_return std::nullopt;
    }
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
    raw.append(chunk, n);
  }
  // Drops anything read beyond the request: with 300 bytes read and 280 consumed, raw keeps 280.
  raw.resize(used);
  co_return Received{parser.release(), std::move(raw)};
}

// Waits until the client closes its end.
template <class Socket>
boost::asio::awaitable<void> wait_for_close(Socket& socket) {
  namespace asio = boost::asio;
  char sink[512];
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

// The view must stay valid until the write completes; answer keeps head and piece in its own frame
// for that. False means the write failed, and callers stop there.
template <class Socket>
boost::asio::awaitable<bool> write_all(Socket& socket, std::string_view bytes) {
  namespace asio = boost::asio;
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                                            asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

template <class Socket>
boost::asio::awaitable<void> answer(Socket& socket, const Rule& rule) {
  namespace asio = boost::asio;
  constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
  if (rule.drop) co_return;
  if (rule.hang) co_return co_await wait_for_close(socket);
  std::size_t total = 0;
  for (const auto& step : rule.steps) total += step.bytes.size();
  std::string head = "HTTP/1.1 " + std::to_string(rule.status) + " " +
                     (rule.reason.empty() ? reason_for(rule.status) : rule.reason) + "\r\n";
  bool typed = false;
  for (const auto& header : rule.headers) {
    head += header + "\r\n";
    if (header.size() >= 13 && strncasecmp(header.c_str(), "content-type:", 13) == 0) typed = true;
  }
  if (!typed) head += "content-type: application/json\r\n";
  // With cut, the length promises one byte more than the steps hold, 11 for a 10-byte body, so the
  // client sees the body end early. Under any framing but Length and Chunked neither header is
  // sent, and the close marks the end.
  if (rule.framing == Framing::Length) head += "content-length: " + std::to_string(total + (rule.cut ? 1 : 0)) + "\r\n";
  if (rule.framing == Framing::Chunked) head += "transfer-encoding: chunked\r\n";
  head += "connection: close\r\n\r\n";
  if (!co_await write_all(socket, head)) co_return;
  asio::steady_timer timer(socket.get_executor());
  for (const auto& step : rule.steps) {
    // A pause_ms of 0 or more makes the step a pure wait; a negative one marks a step that sends
    // bytes.
    if (step.pause_ms >= 0) {
      timer.expires_after(std::chrono::milliseconds(step.pause_ms));
      co_await timer.async_wait(use_tuple);
      continue;
    }
    std::string piece = step.bytes;
    if (rule.framing == Framing::Chunked) {
      if (piece.empty()) continue;  // an empty chunk would end the body
      char size[20];
      // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      piece = size + piece + "\r\n";
    }
    if (!co_await write_all(socket, piece)) co_return;
  }
  // Leaving here withholds the final zero chunk. hold withholds it too, but keeps the connection
  // open until the client goes.
  if (rule.cut) co_return;
  if (rule.framing == Framing::Chunked && !rule.hold) {
    if (!co_await write_all(socket, "0\r\n\r\n")) co_return;
  }
  if (rule.hold) co_await wait_for_close(socket);
}

}  // namespace zarnd
