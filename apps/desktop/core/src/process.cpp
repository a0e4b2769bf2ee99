/*
 * Ends the process on an unrecoverable error, and runs a function on a thread whose stack size the
 * caller picks. The calling thread blocks until that function returns, so the job with its name,
 * body and result lives in the caller's frame and needs no lock.
 */
#include <zarn/desktop/process.hpp>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zarn::desktop {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  // _Exit runs no atexit handlers or static destructors, so both streams are flushed by hand.
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(exit_fatal);
}

namespace {

struct Job {
  std::string name;
  std::function<std::expected<void, std::string>()> body;
  std::expected<void, std::string> result;
};

void* job_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // Named from inside, so that the job already runs under its name.
  pthread_setname_np(pthread_self(), job->name.c_str());
  job->result = job->body();
  return nullptr;
}

std::string stack_error(int code) { return std::string("unable to create thread with 8MiB stack: ") + std::strerror(code); }

}  // namespace

std::expected<void, std::string> run_on_big_stack(std::string_view name,
                                                  std::function<std::expected<void, std::string>()> body,
                                                  std::size_t stack_size) {
  // Linux keeps 15 bytes of a thread name.
  Job job{std::string(name.substr(0, 15)), std::move(body), {}};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(stack_error(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, job_main, &job);
  pthread_attr_destroy(&attr);
  // The pthread calls return their error code instead of setting errno; a failed size setting
  // skips the creation and is reported here.
  if (rc != 0) return std::unexpected(stack_error(rc));
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace zarn::desktop
