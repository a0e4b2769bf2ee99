/*
 * Runs one table of HTTP answers through AnswerReader whole, in pieces and into a sink that takes
 * body bytes in place. Each way flattens its outcome to "status|body" or the failure text, so one
 * wanted value serves them all and a dependence on how the bytes arrive shows as a mismatch.
 * Feeder keeps unread bytes between reads, while the sink test keeps an index. In both, close() is
 * called only if the reader is not done when the bytes end. A last test checks that bytes past the
 * body stay unread.
 */
#include <zarn/client/answer.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace zarn::client::answer_test {
namespace {

// What a whole answer reads as: "status|body", or the failure text.
struct ReadCase {
  std::string_view name;
  std::string bytes;
  std::expected<std::string, std::string> want;
};

// The line is size + 11 bytes long: 9 for the name, colon and space, 2 for the line end. So
// head_at_limit takes 17 bytes of status line, these 11 and the 2 of the empty line off
// answer_head_limit to land exactly on it, which must be read. One byte more, in head_over_limit,
// must fail.
std::string flood(std::size_t size) { return "x-flood: " + std::string(size, 'a') + "\r\n"; }

// Where two framings compete, the body tells which was used: chunked_wins_over_length announces 3
// bytes but wants all 5 of its chunk. A 204 ends at its head even with content-length: 7, so it is
// not cut short. The digit count and range of a status fail separately: 20 and 2000 are malformed,
// 600 and 099 out of range. No bytes at all is "end of stream", an unfinished answer "partial
// message".
const ReadCase read_cases[] = {
    {"length", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", "200|hello"},
    {"chunked", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n1;ext=1\r\n!\r\n0\r\n\r\n",
     "200|hello!"},
    {"chunked_with_trailer", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\nx-t: 1\r\n\r\n",
     "200|hi"},
    {"chunk_size_padded", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n0002 \r\nhi\r\n000\r\n\r\n", "200|hi"},
    {"to_close", "HTTP/1.0 200 OK\r\n\r\nuntil the end", "200|until the end"},
    {"no_content", "HTTP/1.1 204 No Content\r\ncontent-length: 7\r\n\r\n", "204|"},
    {"not_modified", "HTTP/1.1 304 Not Modified\r\n\r\n", "304|"},
    {"switching_protocols_is_final", "HTTP/1.1 101 Switching Protocols\r\n\r\n", "101|"},
    {"empty_length", "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n", "200|"},
    // Tolerated as RFC 9112 allows a reader to.
    {"interim_skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok", "200|ok"},
    {"interims_with_fields",
     "HTTP/1.1 102 Processing\r\nx-a: 1\r\n\r\nHTTP/1.1 103 Early Hints\r\nlink: </a>\r\n\r\n"
     "HTTP/1.1 404 Not Found\r\ncontent-length: 2\r\n\r\nno",
     "404|no"},
    {"no_reason", "HTTP/1.1 200\r\ncontent-length: 2\r\n\r\nok", "200|ok"},
    {"empty_reason", "HTTP/1.1 200 \r\ncontent-length: 2\r\n\r\nok", "200|ok"},
    {"line_feeds_only", "HTTP/1.1 200 OK\ncontent-length: 2\n\nok", "200|ok"},
    {"line_feeds_only_chunked", "HTTP/1.1 200 OK\ntransfer-encoding: chunked\n\n2\nok\n0\n\n", "200|ok"},
    {"mixed_line_ends", "HTTP/1.1 200 OK\r\ncontent-length: 2\n\r\nok", "200|ok"},
    {"chunked_wins_over_length",
     "HTTP/1.1 200 OK\r\ncontent-length: 3\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "200|hello"},
    {"chunked_last_of_codings", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
     "200|ab"},
    {"other_coding_runs_to_close", "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip\r\ncontent-length: 1\r\n\r\nabc",
     "200|abc"},
    {"repeated_equal_lengths", "HTTP/1.1 200 OK\r\ncontent-length: 2, 2\r\nContent-Length: 2\r\n\r\nok", "200|ok"},
    {"folded_field", "HTTP/1.1 200 OK\r\nx-a: 1\r\n  2\r\ncontent-length:\r\n 2\r\n\r\nok", "200|ok"},
    {"head_at_limit", "HTTP/1.1 200 OK\r\n" + flood(answer_head_limit - 17 - 11 - 2) + "\r\n", "200|"},
    // Bad answers.
    {"head_over_limit", "HTTP/1.1 200 OK\r\n" + flood(answer_head_limit - 17 - 11 - 1) + "\r\n",
     std::unexpected("bad answer: head larger than 64 KiB")},
    {"interims_over_limit", [] {
       // Each interim head is 25 bytes, far below the limit, so the wanted failure comes only if
       // the reader adds up the heads of one answer instead of starting afresh after each interim.
       std::string many;
       while (many.size() <= answer_head_limit) many += "HTTP/1.1 100 Continue\r\n\r\n";
       return many + "HTTP/1.1 200 OK\r\n\r\n";
     }(),
     std::unexpected("bad answer: head larger than 64 KiB")},
    {"status_600", "HTTP/1.1 600 Odd\r\n\r\n", std::unexpected("bad answer: status 600 outside 100 to 599")},
    {"status_099", "HTTP/1.1 099 Odd\r\n\r\n", std::unexpected("bad answer: status 099 outside 100 to 599")},
    {"status_two_digits", "HTTP/1.1 20 OK\r\n\r\n", std::unexpected("bad answer: malformed status line")},
    {"status_four_digits", "HTTP/1.1 2000 OK\r\n\r\n", std::unexpected("bad answer: malformed status line")},
    {"not_http", "hello\r\n\r\n", std::unexpected("bad answer: malformed status line")},
    {"blank_first", "\r\nHTTP/1.1 200 OK\r\n\r\n", std::unexpected("bad answer: malformed status line")},
    {"field_without_colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", std::unexpected("bad answer: malformed header line")},
    {"space_before_colon", "HTTP/1.1 200 OK\r\nx-a : 1\r\n\r\n", std::unexpected("bad answer: malformed header line")},
    {"fold_first", "HTTP/1.1 200 OK\r\n x-a: 1\r\n\r\n", std::unexpected("bad answer: malformed header line")},
    {"length_not_digits", "HTTP/1.1 200 OK\r\ncontent-length: 1x\r\n\r\n",
     std::unexpected("bad answer: malformed content-length")},
    {"lengths_differ", "HTTP/1.1 200 OK\r\ncontent-length: 1\r\ncontent-length: 2\r\n\r\nab",
     std::unexpected("bad answer: malformed content-length")},
    {"length_too_large", "HTTP/1.1 200 OK\r\ncontent-length: 99999999999999999999\r\n\r\n",
     std::unexpected("bad answer: malformed content-length")},
    {"chunk_size_not_hex", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nzz\r\n",
     std::unexpected("bad answer: malformed chunk size")},
    {"chunk_size_junk", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2x\r\n",
     std::unexpected("bad answer: malformed chunk size")},
    // A size line ended by a line feed alone is followed by a size line too,
    // not by an empty line read as the last chunk.
    {"chunk_size_missing_after_line_feed",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\nhello\n\r\n", std::unexpected("bad answer: malformed chunk size")},
    {"chunk_size_only_extension_after_line_feed",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\nhello\n;x\r\n\r\n", std::unexpected("bad answer: malformed chunk size")},
    {"chunk_size_huge", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n1000000000000000\r\n",
     std::unexpected("bad answer: chunk size too large")},
    {"chunk_data_overruns", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2\r\nabc\r\n",
     std::unexpected("bad answer: malformed chunk")},
    {"chunk_extension_flood",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2;" + std::string(answer_head_limit, 'e') + "\r\n",
     std::unexpected("bad answer: chunk line larger than 64 KiB")},
    {"trailer_flood", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n0\r\n" + flood(answer_head_limit),
     std::unexpected("bad answer: trailer larger than 64 KiB")},
    // Cut short.
    {"nothing", "", std::unexpected("end of stream")},
    {"head_cut", "HTTP/1.1 200 OK\r\ncontent-", std::unexpected("partial message")},
    {"only_interim", "HTTP/1.1 100 Continue\r\n\r\n", std::unexpected("partial message")},
    {"length_cut", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhel", std::unexpected("partial message")},
    {"chunked_cut", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n",
     std::unexpected("partial message")},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in ReadCase's namespace;
// without it a failing row would be printed as raw object bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Reads bytes as they arrive, keeping what the reader leaves, as the client does.
class Feeder {
 public:
  // False once the reader failed.
  bool arrive(std::string_view bytes) {
    // A failure is final: later pieces are dropped and end() reports the first error.
    if (m_failure) return false;
    m_pending.append(bytes);
    while (!m_pending.empty() && m_reader.stage() != AnswerReader::Stage::done) {
      auto used = m_reader.read(m_pending, m_body);
      if (!used) {
        m_failure = used.error();
        return false;
      }
      // Zero bytes used means the reader needs more than is pending; without this break the loop
      // would offer the same bytes for ever.
      if (*used == 0) break;
      m_pending.erase(0, *used);
    }
    return true;
  }

  // The connection ends: "status|body", or the failure text.
  std::expected<std::string, std::string> end() {
    if (m_failure) return std::unexpected(*m_failure);
    if (m_reader.stage() != AnswerReader::Stage::done) {
      // The end of the stream matters only to an unfinished reader. It completes a body that runs
      // to the close, as in to_close, and is an error in the middle of a head, a counted body or a
      // chunked one.
      if (auto closed = m_reader.close(); !closed) return std::unexpected(closed.error());
    }
    return std::to_string(m_reader.status()) + "|" + m_body;
  }

 private:
  AnswerReader m_reader;
  std::string m_pending;
  std::string m_body;
  std::optional<std::string> m_failure;
};

class ReadAnswer : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAnswer, Whole) {
  Feeder feeder;
  feeder.arrive(GetParam().bytes);
  EXPECT_EQ(feeder.end(), GetParam().want);
}

// Every split of the bytes into two pieces, and byte by byte, reads the same.
TEST_P(ReadAnswer, InPieces) {
  const auto& c = GetParam();
  std::string_view bytes = c.bytes;
  // Each split reads the whole answer again, so the work grows with the square of its size. The
  // rows built around the 64 KiB limit are therefore only fed byte by byte here.
  if (bytes.size() <= 4096) {
    for (std::size_t split = 1; split < bytes.size(); ++split) {
      Feeder feeder;
      if (feeder.arrive(bytes.substr(0, split))) feeder.arrive(bytes.substr(split));
      EXPECT_EQ(feeder.end(), c.want) << "split at " << split;
    }
  }
  Feeder feeder;
  // The loop has no body: arrive() in the condition feeds one byte and ends the loop at the first
  // failure.
  for (std::size_t at = 0; at < bytes.size() && feeder.arrive(bytes.substr(at, 1)); ++at) {
  }
  EXPECT_EQ(feeder.end(), c.want) << "byte by byte";
}

// The sink gets the body's bytes where they lie in the input, framing left out,
// and reads as the reader that copies does, however the bytes are split in two.
TEST_P(ReadAnswer, SinkTakesTheBodyInPlace) {
  const auto& c = GetParam();
  std::string_view bytes = c.bytes;
  // Short answers are split at each position from 0 to the size, with one piece empty at either
  // end. Longer ones start at the size, so they run once, unsplit.
  for (std::size_t split = bytes.size() <= 4096 ? 0 : bytes.size(); split <= bytes.size(); ++split) {
    AnswerReader reader;
    std::string body;
    std::string_view in;
    bool outside = false;
    auto sink = [&](std::string_view run) {
      EXPECT_FALSE(run.empty());
      // A run must lie wholly within the input of the read in progress; one that points into a
      // copy held by the reader sets the flag. It stays set, so one stray run fails the split.
      outside = outside || run.data() < in.data() || run.data() + run.size() > in.data() + in.size();
      body.append(run);
    };
    auto read = [&]() -> std::expected<std::string, std::string> {
      std::size_t at = 0;
      // What the reader leaves of the first piece (a head not yet whole) comes again with the second.
      for (auto end : {split, bytes.size()}) {
        // The index moves only by what was used. If a split at 10 falls inside the status line,
        // the first pass uses nothing and leaves it at 0, and the second offers the bytes from 0
        // to the end.
        while (at < end && reader.stage() != AnswerReader::Stage::done) {
          in = bytes.substr(at, end - at);
          auto used = reader.read(in, BodySink(sink));
          if (!used) return std::unexpected(used.error());
          if (*used == 0) break;
          at += *used;
        }
      }
      if (reader.stage() != AnswerReader::Stage::done) {
        if (auto closed = reader.close(); !closed) return std::unexpected(closed.error());
      }
      return std::to_string(reader.status()) + "|" + body;
    };
    // read() must run before outside is checked, as it is what sets the flag.
    EXPECT_EQ(read(), c.want) << "split at " << split;
    EXPECT_FALSE(outside) << "split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, ReadAnswer, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerReader, BytesAfterTheBodyAreLeft) {
  AnswerReader reader;
  std::string body;
  std::string_view bytes = "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nokEXTRA";
  // The head and the body are taken in separate reads. The two counts must add up to 40, 38 for
  // the head and 2 for the body, which leaves the 5 bytes of EXTRA to the caller.
  auto head = reader.read(bytes, body);
  ASSERT_TRUE(head);
  auto rest = reader.read(bytes.substr(*head), body);
  ASSERT_TRUE(rest);
  EXPECT_EQ(bytes.substr(*head + *rest), "EXTRA");
  EXPECT_EQ(body, "ok");
  EXPECT_EQ(reader.stage(), AnswerReader::Stage::done);
}

}  // namespace
}  // namespace zarn::client::answer_test
