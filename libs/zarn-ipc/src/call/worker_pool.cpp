/*
 * Runs posted tasks on a Boost.Asio thread pool kept behind Impl.
 */
#include <zarn/ipc/worker_pool.hpp>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zarn::ipc {

struct WorkerPool::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}
  boost::asio::thread_pool pool;
};

// Zero threads becomes one, as tasks would otherwise never run.
WorkerPool::WorkerPool(std::size_t threads) : m_impl(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}

// Waits for the posted tasks before the pool goes.
WorkerPool::~WorkerPool() { join(); }

void WorkerPool::post(std::move_only_function<void()> task) {
  boost::asio::post(m_impl->pool, std::move(task));
}

void WorkerPool::join() { m_impl->pool.join(); }

}  // namespace zarn::ipc
