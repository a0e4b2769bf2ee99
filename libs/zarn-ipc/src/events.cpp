/*
 * Turns event payloads into the JSON text the page receives. Each to_json here builds a fresh
 * string; the object-shaped ones go through a json::Writer that appends into it, so key and value
 * calls must alternate between begin_object and end_object.
 */
#include <zarn/ipc/events.hpp>

#include <zarn/json/writer.hpp>

namespace zarn::ipc::events {

namespace {

// Merges several lambdas into one callable, so std::visit picks the branch by the alternative's
// type.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

std::string DaemonEvent::to_json() const {
  std::string out;
  domain::Event::serialize(event, out);
  return out;
}

std::string LogLine::to_json() const {
  std::string out;
  json::write_escaped(out, line);
  return out;
}

std::string OpenChat::to_json() const {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("peer_id");
  w.string(peer_id);
  w.key("chat_id");
  w.string(chat_id);
  w.end_object();
  return out;
}

std::string SignInEvent::to_json() const {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("kind");
  // The kind key is already written, so each branch must start with its string value. There is no
  // catch-all branch, so a new alternative fails to compile until it gets one.
  std::visit(Overload{
                 [&](const BrowserUrl& s) {
                   w.string("browserUrl");
                   w.key("url");
                   w.string(s.url);
                   w.key("opened");
                   w.boolean(s.opened);
                 },
                 [&](const WaitingForBrowser&) { w.string("waitingForBrowser"); },
                 [&](const DeviceCode& s) {
                   w.string("deviceCode");
                   w.key("verification_url");
                   w.string(s.verification_url);
                   w.key("user_code");
                   w.string(s.user_code);
                 },
                 [&](const Minting&) { w.string("minting"); },
                 [&](const SignedIn& s) {
                   w.string("signedIn");
                   w.key("handle");
                   w.string(s.handle);
                 },
             },
             step);
  w.end_object();
  return out;
}

}  // namespace zarn::ipc::events
