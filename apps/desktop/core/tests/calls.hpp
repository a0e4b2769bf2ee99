/*
 * Lets a test make a call as the page would and collect what comes back. make_call builds the call
 * with a Responder that passes its resolve or reject on to an Answers object, which stores it
 * under a mutex and wakes whoever waits.
 */
#pragma once

// Calls from the page into the real dispatcher, and their answers.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <zarn/ipc/call.hpp>
#include <zarn/json/node.hpp>

namespace zarn::desktop::testing {

struct Answer {
  bool resolved;
  std::string json;
  bool operator==(const Answer&) const = default;
  friend void PrintTo(const Answer& a, std::ostream* os) { *os << (a.resolved ? "resolved " : "rejected ") << a.json; }
};

// Collects the answers of calls from any thread.
class Answers {
 public:
  class Responder : public ipc::Responder {
   public:
    // Keeps a reference, so the Answers object must outlive every call made with it, also one
    // answered late from another thread.
    explicit Responder(Answers& to) : m_to(to) {}
    void resolve(std::string json) override { m_to.add({true, std::move(json)}); }
    void reject(std::string json) override { m_to.add({false, std::move(json)}); }

   private:
    Answers& m_to;
  };

  void add(Answer a) {
    std::lock_guard lock(m_mutex);
    m_list.push_back(std::move(a));
    // Holds the thread of the latest answer; before the first it is a default id that matches no
    // running thread.
    m_thread = std::this_thread::get_id();
    m_changed.notify_all();
  }
  // The answers once `n` have come, or what came before the deadline.
  std::vector<Answer> wait(std::size_t n) {
    std::unique_lock lock(m_mutex);
    // Answers that came before the wait count too. After the deadline the list may be shorter than
    // n, so callers should check its size.
    m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_list.size() >= n; });
    return m_list;
  }
  std::vector<Answer> now() {
    std::lock_guard lock(m_mutex);
    return m_list;
  }
  std::thread::id thread() {
    std::lock_guard lock(m_mutex);
    return m_thread;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Answer> m_list;
  std::thread::id m_thread;
};

inline ipc::Call make_call(std::string_view command, Answers& answers, std::string_view args = "{}") {
  ipc::Call call;
  call.command = std::string(command);
  call.window = "main";
  // The word "bytes" selects a fixed two-byte payload; other text has to parse as JSON.
  if (args == "bytes") call.payload = ipc::BytesPayload{{1, 2}};
  else call.payload = json::parse_value(args).value();
  call.reply = ipc::Reply(std::make_unique<Answers::Responder>(answers), call.command);
  return call;
}

}  // namespace zarn::desktop::testing
