/*
 * Holds one process-wide log sink behind a mutex. Logging copies the shared pointer under the lock
 * and calls the sink after letting go, so a sink may itself log or be replaced meanwhile.
 */
#include <zarn/auth/log.hpp>

#include <memory>
#include <mutex>

namespace zarn::auth {

namespace {

struct SinkCell {
  std::mutex mutex;
  std::shared_ptr<const LogSink> sink;
};

SinkCell& cell() {
  static SinkCell c;
  return c;
}

}  // namespace

void set_log_sink(LogSink sink) {
  // An empty function is stored as a null pointer, which log() takes as logging switched off.
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(cell().mutex);
  cell().sink = std::move(next);
}

void log(LogLevel level, std::string_view message, std::vector<LogField> fields) {
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(cell().mutex);
    sink = cell().sink;
  }
  if (sink) (*sink)(level, log_target, message, std::move(fields));
}

}  // namespace zarn::auth
