#include <zarn/contract/channel.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <zarn/testing/run.hpp>

namespace zarn::contract::channel_test {
namespace {

// Hands out its items one receive at a time, then none for good.
class ListSource final : public Receiver<int>::Source {
 public:
  explicit ListSource(std::deque<int> items) : m_items(std::move(items)) {}
  boost::asio::awaitable<std::optional<int>> receive() override {
    if (m_items.empty()) co_return std::nullopt;
    int item = m_items.front();
    m_items.pop_front();
    co_return item;
  }

 private:
  std::deque<int> m_items;
};

// A source that takes items only one at a time still serves batches: each
// holds the next item, in order, what the batch held before replaced.
TEST(Receiver, BatchOfASourceOfSingleItems) {
  Receiver<int> receiver(std::make_unique<ListSource>(std::deque<int>{4, 5, 6}));
  auto got = testing::run([&]() -> boost::asio::awaitable<std::vector<std::vector<int>>> {
    std::vector<std::vector<int>> batches;
    std::vector<int> batch{99};
    while (co_await receiver.receive_some(batch)) batches.push_back(batch);
    batches.push_back(batch);
    co_return batches;
  }());
  EXPECT_EQ(got, (std::vector<std::vector<int>>{{4}, {5}, {6}, {}}));
}

TEST(Receiver, EndedReceiverGivesFalseAndNoItems) {
  Receiver<int> receiver;
  std::vector<int> batch{1, 2};
  EXPECT_FALSE(testing::run(receiver.receive_some(batch)));
  EXPECT_TRUE(batch.empty());
  EXPECT_FALSE(testing::run(receiver.receive()));
}

}  // namespace
}  // namespace zarn::contract::channel_test
