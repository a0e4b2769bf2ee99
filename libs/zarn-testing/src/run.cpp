/*
 * Drives one coroutine on a local io_context in the calling thread and turns the way it ended into
 * a return or an exception.
 */
#include <zarn/testing/run.hpp>

#include <exception>
#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace zarn::testing {

void run_to_end(boost::asio::awaitable<void> task, std::chrono::milliseconds limit) {
  std::exception_ptr failure;
  bool done = false;
  boost::asio::io_context io;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    failure = e;
    done = true;
  });
  io.run_for(limit);
  if (failure) std::rethrow_exception(failure);
  // A stopped context has run out of work, so nothing could resume the coroutine; otherwise the
  // time limit ended the run.
  if (!done && io.stopped()) throw std::logic_error("the coroutine did not run to its end");
  if (!done) throw std::runtime_error("the coroutine did not end within " + std::to_string(limit.count()) + " ms");
}

}  // namespace zarn::testing
