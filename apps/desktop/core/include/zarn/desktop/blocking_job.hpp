#pragma once

// The frame of the local commands (tool, background mode, plugin): each runs
// one job on the application's blocking pool and awaits it without holding a
// worker thread. A job that throws, or that the pool drops without running,
// comes back as the failure text the command folds into its answer.
#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <zarn/desktop/app.hpp>

namespace zarn::desktop::commands {

// The value of a job, or why it has none.
template <class T>
using JobResult = std::expected<T, std::string>;

// "task 7 panicked with message \"boom\"", or "task 7 panicked" without one.
[[nodiscard]] std::string job_panicked(std::uint64_t id, const std::optional<std::string_view>& message);
// "task 7 was cancelled"
[[nodiscard]] std::string job_cancelled(std::uint64_t id);

namespace detail {

// Job numbers, unique in the process.
[[nodiscard]] std::uint64_t next_job_id();

// Resumes the waiting task once: with the job's result, or as cancelled when
// the job is dropped without running.
template <class Handler, class T>
class JobCompletion {
 public:
  JobCompletion(Handler handler, std::uint64_t id) : m_handler(std::move(handler)), m_id(id) {}
  JobCompletion(const JobCompletion&) = delete;
  JobCompletion& operator=(const JobCompletion&) = delete;
  ~JobCompletion() {
    if (!m_done) complete(std::unexpected(job_cancelled(m_id)));
  }

  void complete(JobResult<T> result) {
    m_done = true;
    auto executor = boost::asio::get_associated_executor(m_handler);
    boost::asio::post(executor, [handler = std::move(m_handler), result = std::move(result)]() mutable {
      std::move(handler)(std::move(result));
    });
  }

  [[nodiscard]] std::uint64_t id() const { return m_id; }

 private:
  Handler m_handler;
  std::uint64_t m_id;
  bool m_done = false;
};

}  // namespace detail

// Runs `job` on `app`'s blocking pool and gives its value, or the failure
// text when it throws or never runs. The job owns everything it uses.
template <class F, class T = std::invoke_result_t<F&>>
boost::asio::awaitable<JobResult<T>> on_blocking_pool(App& app, F job) {
  auto initiate = [&app](auto handler, F work) {
    using Completion = detail::JobCompletion<decltype(handler), T>;
    auto done = std::make_shared<Completion>(std::move(handler), detail::next_job_id());
    app.blocking([done, work = std::move(work)]() mutable {
      JobResult<T> result = [&]() -> JobResult<T> {
        try {
          return work();
        } catch (const std::exception& e) {
          return std::unexpected(job_panicked(done->id(), std::string_view(e.what())));
        } catch (...) {
          return std::unexpected(job_panicked(done->id(), std::nullopt));
        }
      }();
      done->complete(std::move(result));
    });
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(JobResult<T>)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(job));
}

}  // namespace zarn::desktop::commands
