#pragma once

// The stand-in daemon's /v1/ API over in-memory state that lasts as long as the
// process. No Asio here: the transport hands each request in and carries the
// answers and the published events out. Single-threaded: the transport calls it
// from its one event loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zarn/domain/event.hpp>

namespace zarnd {

struct Reply {
  unsigned status = 200;
  std::string body;
};

// What a held /v1/waitInbox asks for, once its body has been read.
struct InboxWait {
  std::string peer;
  std::string chat_id;
  std::chrono::seconds limit{};
};

// What /v1/logs streams: the lines there are now, then more only when following.
struct LogFollow {
  std::vector<std::string> lines;
  bool follow = false;
};

enum class Data { Demo, Empty };

class Api {
 public:
  Api(Data data, std::string version);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Receives every event that a change publishes, in order.
  void on_event(std::function<void(const zarn::domain::Event&)> publish);

  // Answers one request. Unknown paths get 404, unreadable bodies 400, both
  // with an ErrorResp. Never quotes a key that a body carries.
  Reply handle(std::string_view method, std::string_view path, std::string_view body);

  // /v1/waitInbox: the wait, or the error answer.
  std::variant<InboxWait, Reply> begin_wait(std::string_view body);
  // The queued messages the wait is for; none while there are none.
  std::optional<Reply> poll_wait(const InboxWait& wait);
  // The answer once the wait's limit has passed.
  Reply end_wait(const InboxWait& wait);

  // /v1/logs: the lines, or the error answer.
  std::variant<LogFollow, Reply> logs(std::string_view body);

  // Everything the API keeps; defined in state.hpp, beside what the routes share.
  struct State;

 private:
  std::unique_ptr<State> m_state;
};

}  // namespace zarnd
