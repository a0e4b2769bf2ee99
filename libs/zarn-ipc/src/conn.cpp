#include <zarn/ipc/conn.hpp>

namespace zarn::ipc {

void ConnStatus::serialize(json::Writer& w) const {
  w.begin_object();
  w.key("state");
  switch (state) {
    case State::Offline: w.string("Offline"); break;
    case State::Connecting: w.string("Connecting"); break;
    case State::Online:
      w.string("Online");
      w.key("version");
      w.string(version);
      break;
  }
  w.end_object();
}

std::string ConnStatus::to_json() const {
  std::string out;
  json::Writer w(out);
  serialize(w);
  return out;
}

}  // namespace zarn::ipc
