/*
 * Keeps two thread pools apart, so that work which blocks does not hold up the coroutines.
 * Stopping drops work that has not started, while joining waits for it; the destructor stops.
 */
#include <zarn/desktop/runtime.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zarn::desktop {

namespace asio = boost::asio;

struct Runtime::Impl {
  asio::thread_pool workers;
  asio::thread_pool blocking;
  Impl(std::size_t w, std::size_t b) : workers(w), blocking(b) {}
};

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : m_impl(std::make_unique<Impl>(workers, blocking_threads)) {}

Runtime::~Runtime() { stop(); }

asio::any_io_executor Runtime::executor() const { return m_impl->workers.get_executor(); }

void Runtime::spawn(asio::awaitable<void> task) {
  // Each task gets a strand of its own: its steps never overlap, even when different threads
  // resume them. Nothing is told when it ends.
  asio::co_spawn(asio::make_strand(m_impl->workers.get_executor()), std::move(task), asio::detached);
}

void Runtime::blocking(std::move_only_function<void()> work) {
  // asio wants copyable handlers; the work is moved in once and run once.
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(work));
  asio::post(m_impl->blocking, [shared] { (*shared)(); });
}

void Runtime::stop() {
  // Both pools are stopped before either join, so neither starts queued work while the other winds
  // down.
  m_impl->workers.stop();
  m_impl->blocking.stop();
  m_impl->workers.join();
  m_impl->blocking.join();
}

void Runtime::join() {
  m_impl->workers.join();
  m_impl->blocking.join();
}

}  // namespace zarn::desktop
