// Sign-in server stand-in: the service's OpenID Connect server and its
// key-minting endpoint, plain HTTP on 127.0.0.1, for the desktop and its
// tests. It prints "listening on http://127.0.0.1:PORT" on its first line.
//
//   GET  /.well-known/openid-configuration   discovery
//   GET  /oauth2/authorize                   checks the request and redirects to
//                                            its redirect_uri with code and state
//   POST /oauth2/token                       authorization_code (PKCE S256 checked)
//                                            and device_code grants
//   POST /oauth2/device_authorize            issues a device code and user code
//   GET  /oauth2/device?user_code=CODE       the person approves a device code
//   POST /api/v1/auth/api-keys               mints an API key for an issued ID token
//
// Options: --port N (default: chosen by the system), --host A (the loopback
// address to listen on, 127.0.0.1 by default; another, such as 127.0.0.2,
// plays a second host that catches what should never reach it), --handle H
// (the minted account's handle), --script FILE (read afresh for every
// request, in the zarnd stand-in's format; a rule with `times N` answers N
// matching requests and then lets them through; `status 307` with `header
// location: URL` plays a redirect), --record FILE (every request as one JSON
// line with method, target, content_type and body; owner-only, since
// requests carry codes and tokens).
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include <zarn/auth/build_settings.hpp>
#include <zarn/auth/pkce.hpp>
#include <zarn/auth/url.hpp>
#include <zarn/json/node.hpp>
#include <zarn/json/writer.hpp>

#include "answer.hpp"
#include "script.hpp"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
// Makes an operation return its error code as part of a tuple instead of throwing, so listen can
// look at a failed accept and carry on.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// What an authorization code was issued for. The token request must repeat the client and redirect
// address exactly and prove the challenge.
struct AuthCode {
  std::string client_id;
  std::string redirect_uri;
  std::string challenge;
};

// One device sign-in, moving from pending to approved to used. Entries stay in the map after use,
// so a repeated device code is still found and refused.
struct DeviceGrant {
  std::string client_id;
  std::string user_code;
  bool approved = false;
  bool used = false;
};

// State shared by all connections and held by reference in their coroutines, so it must outlive
// them. It needs no lock: main runs the io_context on one thread, and no handler suspends while it
// reads or changes these maps.
struct Server {
  // Filled in by main only after the bind, when a port picked by the system is known.
  std::string base;
  std::string handle = "ada";
  std::string script_path;
  std::string script_text;
  // How often each rule has answered, by its index in the script.
  std::vector<unsigned> script_used;
  std::string record_path;
  std::map<std::string, AuthCode> codes;
  std::map<std::string, DeviceGrant> devices;
  // Only the presence of a key counts. Tokens are not removed, so one ID token can mint several
  // keys.
  std::map<std::string, bool> id_tokens;
  std::mt19937_64 random{std::random_device{}()};
};

// The length is in raw bytes before encoding: 24 bytes are 192 bits, which give 32 characters at 6
// bits each.
std::string random_text(Server& server, std::size_t bytes) {
  std::string raw;
  for (std::size_t i = 0; i < bytes; ++i) raw += static_cast<char>(server.random() & 0xFF);
  return zarn::auth::base64url(raw);
}

// Writes string values only, in the order given; answers with numbers or nested objects use the
// Writer directly.
std::string json_object(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  zarn::json::Writer w(out);
  w.begin_object();
  for (const auto& [key, value] : members) {
    w.key(key);
    w.string(value);
  }
  w.end_object();
  return out;
}

// Wraps a built-in answer as a one-step rule, so that serve sends it the same way as a scripted
// one.
zarnd::Rule reply(unsigned status, std::string body, std::vector<std::string> headers = {}) {
  zarnd::Rule rule;
  rule.status = status;
  rule.headers = std::move(headers);
  rule.steps.push_back({std::move(body), -1});
  return rule;
}

zarnd::Rule oauth_error(std::string_view error) { return reply(400, json_object({{"error", std::string(error)}})); }

// Appends one line per request. Line breaks in a body are escaped by the JSON string, so they
// cannot split the record.
void record(const Server& server, std::string_view method, std::string_view target, std::string_view type,
            std::string_view body) {
  if (server.record_path.empty()) return;
  std::string line;
  zarn::json::Writer w(line);
  w.begin_object();
  w.key("method");
  w.string(method);
  w.key("target");
  w.string(target);
  w.key("content_type");
  w.string(type);
  w.key("body");
  w.string(body);
  w.end_object();
  line += '\n';
  std::ofstream out(server.record_path, std::ios::app | std::ios::binary);
  out << line;
}

// The scripted answer for the request, if a rule takes it.
std::optional<zarnd::Rule> scripted(Server& server, std::string_view method, std::string_view path) {
  if (server.script_path.empty()) return std::nullopt;
  std::ifstream in(server.script_path, std::ios::binary);
  // A script that cannot be opened counts as no script: the request goes on to the built-in
  // answers.
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // The text itself is compared, so an unchanged script keeps its counts between requests, while
  // any edit starts every `times N` afresh.
  if (text.str() != server.script_text) {
    server.script_text = text.str();
    server.script_used.clear();
  }
  std::string error;
  auto script = zarnd::parse_script(server.script_text, error);
  // A parse error is only reported; the rules that parse_script returned are still matched.
  if (!error.empty()) std::cerr << "signin: " << server.script_path << ": " << error << "\n";
  auto i = script.match_counted(method, path, server.script_used);
  if (i == script.rules.size()) return std::nullopt;
  // The counts start empty and are sized at the first match, with zeros for the new entries. Until
  // then match_counted receives a vector shorter than the rule list.
  if (server.script_used.size() < script.rules.size()) server.script_used.resize(script.rules.size());
  ++server.script_used[i];
  return script.rules[i];
}

zarnd::Rule discovery(const Server& server) {
  return reply(200, json_object({{"issuer", server.base},
                                 {"authorization_endpoint", server.base + "/oauth2/authorize"},
                                 {"token_endpoint", server.base + "/oauth2/token"},
                                 {"device_authorization_endpoint", server.base + "/oauth2/device_authorize"},
                                 {"userinfo_endpoint", server.base + "/oauth2/userinfo"}}));
}

// Approves at once, with no sign-in page: a valid request gets a code tied to its client, redirect
// address and challenge, which token checks later.
zarnd::Rule authorize(Server& server, const std::map<std::string, std::string>& q) {
  auto get = [&](const char* key) {
    auto it = q.find(key);
    return it == q.end() ? std::string() : it->second;
  };
  auto redirect = get("redirect_uri");
  auto parsed = zarn::auth::parse_url(redirect);
  if (!redirect.starts_with("http://127.0.0.1:") || !parsed || parsed->path != "/callback")
    return reply(400, "redirect_uri must be a loopback /callback address", {"content-type: text/plain"});
  // An S256 challenge is a SHA-256 digest in unpadded base64url: 256 bits at 6 per character round
  // up to 43.
  if (get("response_type") != "code" || get("client_id").empty() || get("state").empty() ||
      get("code_challenge_method") != "S256" || get("code_challenge").size() != 43)
    return reply(400, "bad authorization request", {"content-type: text/plain"});
  auto code = random_text(server, 24);
  server.codes[code] = {get("client_id"), redirect, get("code_challenge")};
  // Encoding keeps a & or = inside the state from being read as a new parameter.
  auto location = redirect + "?code=" + zarn::auth::form_encode(code) + "&state=" + zarn::auth::form_encode(get("state"));
  return reply(302, "", {"location: " + location, "content-type: text/plain"});
}

std::string issue_id_token(Server& server) {
  // Shaped like a JSON Web Token; nothing checks its signature here.
  auto token = "eyJhbGciOiJub25lIn0." + random_text(server, 24) + "." + random_text(server, 16);
  // Remembered so that mint can recognise the token later.
  server.id_tokens[token] = true;
  return token;
}

// The shared end of both grants. Callers must have checked and spent their code first, because
// each call issues new tokens. The access token is not stored; only the ID token is.
zarnd::Rule token_answer(Server& server) {
  std::string out;
  zarn::json::Writer w(out);
  w.begin_object();
  w.key("access_token");
  w.string(random_text(server, 24));
  w.key("token_type");
  w.string("Bearer");
  w.key("expires_in");
  // The lifetime is only told to the client; no issue time is kept here.
  w.u64(3600);
  w.key("id_token");
  w.string(issue_id_token(server));
  w.end_object();
  return reply(200, out);
}

zarnd::Rule token(Server& server, const std::map<std::string, std::string>& form) {
  auto get = [&](const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  auto grant = get("grant_type");
  if (grant == "authorization_code") {
    auto it = server.codes.find(get("code"));
    if (it == server.codes.end()) return oauth_error("invalid_grant");
    // Copied because the erase below invalidates the iterator.
    auto issued = it->second;
    // The code is spent before the checks, so one wrong verifier uses it up: a second try with the
    // right verifier gets invalid_grant.
    server.codes.erase(it);
    if (issued.client_id != get("client_id") || issued.redirect_uri != get("redirect_uri"))
      return oauth_error("invalid_grant");
    // Hashing the verifier must give the challenge that authorize stored.
    if (zarn::auth::s256_challenge(get("code_verifier")) != issued.challenge) return oauth_error("invalid_grant");
    return token_answer(server);
  }
  if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
    auto it = server.devices.find(get("device_code"));
    if (it == server.devices.end() || it->second.used) return oauth_error("invalid_grant");
    if (it->second.client_id != get("client_id")) return oauth_error("invalid_client");
    // A client polls with the same device code and gets this answer until approve_device sets the
    // flag; the next poll then receives tokens.
    if (!it->second.approved) return oauth_error("authorization_pending");
    it->second.used = true;
    return token_answer(server);
  }
  return oauth_error("unsupported_grant_type");
}

zarnd::Rule device_authorize(Server& server, const std::map<std::string, std::string>& form) {
  auto client = form.find("client_id");
  if (client == form.end() || client->second.empty()) return oauth_error("invalid_client");
  auto device_code = random_text(server, 24);
  static constexpr char letters[] = "BCDFGHJKLMNPQRSTVWXZ";
  std::string user_code;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) user_code += '-';
    // The modulus is the number of letters, leaving out the string's terminator; change both
    // together. The result looks like BCDF-GHJK.
    user_code += letters[server.random() % 20];
  }
  // Keyed by device code, which the polling client sends; approve_device has to search for the
  // user code.
  server.devices[device_code] = {client->second, user_code, false, false};
  std::string out;
  zarn::json::Writer w(out);
  w.begin_object();
  w.key("device_code");
  w.string(device_code);
  w.key("user_code");
  w.string(user_code);
  w.key("verification_uri");
  w.string(server.base + "/oauth2/device");
  w.key("interval");
  // Neither this polling pace nor the lifetime below is enforced by the server.
  w.u64(5);
  w.key("expires_in");
  w.u64(600);
  w.end_object();
  return reply(200, out);
}

zarnd::Rule approve_device(Server& server, const std::map<std::string, std::string>& q) {
  auto code = q.find("user_code");
  for (auto& [device_code, grant] : server.devices) {
    // The match is exact, dash included. A request without user_code matches nothing and ends in
    // the 404, and approving twice changes nothing.
    if (code != q.end() && grant.user_code == code->second) {
      grant.approved = true;
      return reply(200, "Device approved — you can return to your terminal.", {"content-type: text/plain"});
    }
  }
  return reply(404, "unknown user code", {"content-type: text/plain"});
}

zarnd::Rule mint(Server& server, std::string_view body) {
  auto parsed = zarn::json::parse_value(body);
  // The kind is checked before find, so a body that is not a JSON object leaves the token null and
  // gets the 401.
  const zarn::json::Node* token = parsed && parsed->kind() == zarn::json::Node::Kind::object ? parsed->find("id_token")
                                                                                               : nullptr;
  if (!token || token->kind() != zarn::json::Node::Kind::string || !server.id_tokens.contains(token->as_string()))
    return reply(401, R"({"error":{"code":"invalid_token","message":"the ID token was not accepted"}})");
  std::string out;
  zarn::json::Writer w(out);
  w.begin_object();
  w.key("data");
  w.begin_object();
  w.key("api_key");
  w.string(std::string(zarn::auth::build::user_key_prefix) + random_text(server, 24));
  w.key("handle");
  w.string(server.handle);
  w.end_object();
  w.end_object();
  return reply(201, out);
}

zarnd::Rule route(Server& server, const std::string& method, const std::string& target, std::string_view body) {
  // A request target has no scheme or host, so a fixed one is put in front for parse_url; only the
  // path and query are used.
  auto url = zarn::auth::parse_url("http://127.0.0.1" + target);
  if (!url) return reply(400, "bad target", {"content-type: text/plain"});
  std::map<std::string, std::string> query;
  zarn::auth::parse_query(url->query, query);
  // The script comes before the routes, so a rule can replace any answer, even for a path that has
  // no route.
  if (auto rule = scripted(server, method, url->path)) return *rule;
  std::map<std::string, std::string> form;
  // Done for every request whatever its content type; mint ignores the form and reads the raw
  // body.
  zarn::auth::parse_query(body, form);
  const auto& path = url->path;
  if (method == "GET" && path == "/.well-known/openid-configuration") return discovery(server);
  if (method == "GET" && path == "/oauth2/authorize") return authorize(server, query);
  if (method == "POST" && path == "/oauth2/token") return token(server, form);
  if (method == "POST" && path == "/oauth2/device_authorize") return device_authorize(server, form);
  if (method == "GET" && path == "/oauth2/device") return approve_device(server, query);
  if (method == "POST" && path == "/api/v1/auth/api-keys") return mint(server, body);
  return reply(404, R"({"error":{"code":"not_found"}})");
}

// Handles one request per connection and then closes it. A request that cannot be read, or exceeds
// the 1 MiB limit, is neither recorded nor answered.
awaitable<void> serve(tcp::socket socket, Server& server) {
  auto received = co_await zarnd::read_request(socket, 1u << 20);
  if (!received) co_return;
  auto& request = received->request;
  std::string method(request.method_string());
  std::string target(request.target());
  std::string type(request[http::field::content_type]);
  // Recorded before the answer is sent, so a client that has its answer can already find the line
  // in the file.
  record(server, method, target, type, request.body());
  auto rule = route(server, method, target, request.body());
  co_await zarnd::answer(socket, rule);
  // The client may have closed first; the error_code overloads keep that from throwing.
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

awaitable<void> listen(tcp::acceptor& acceptor, Server& server) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
    if (ec) {
      // A closed acceptor means shutdown and ends the loop; after other accept errors it tries
      // again.
      if (!acceptor.is_open()) co_return;
      continue;
    }
    // Each connection gets its own coroutine, so a slow answer does not hold up the next accept.
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket), server), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Server server;
  unsigned short port = 0;
  std::string host = "127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "signin: " << arg << " needs a value\n";
        std::exit(2);
      }
      // Moves the option loop's index too, so the value is not read as an option.
      return argv[++i];
    };
    if (arg == "--port") port = static_cast<unsigned short>(std::stoul(value()));
    else if (arg == "--host") host = value();
    else if (arg == "--handle") server.handle = value();
    else if (arg == "--script") server.script_path = value();
    else if (arg == "--record") server.record_path = value();
    else {
      std::cerr << "signin: unknown argument " << arg << "\n";
      return 2;
    }
  }
  ::umask(0077);
  ::signal(SIGPIPE, SIG_IGN);
  asio::io_context io;
  tcp::acceptor acceptor(io);
  try {
    auto address = asio::ip::make_address_v4(host);
    if (!address.is_loopback()) throw std::runtime_error(host + " is not a loopback address");
    tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol());
    // Must be set before the bind; it lets a restarted server take a port whose old connections
    // are still winding down.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    server.base = "http://" + host + ":" + std::to_string(acceptor.local_endpoint().port());
  } catch (const std::exception& e) {
    std::cerr << "signin: cannot listen: " << e.what() << "\n";
    return 1;
  }
  // Registered before the address is printed, so a test may send SIGTERM as soon as it has read
  // that line.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    io.stop();
  });
  // The socket is already listening, so a client that connects now waits in the backlog until
  // accepted. endl flushes, which a reader on a pipe depends on.
  std::cout << "listening on " << server.base << std::endl;
  asio::co_spawn(io, listen(acceptor, server), asio::detached);
  io.run();
  return 0;
}
