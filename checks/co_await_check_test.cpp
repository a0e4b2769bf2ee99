/*
 * Tests the co_await scan on small source samples and then on the project's own tree. The table
 * cases compare only the kinds of the findings and their order, while a separate test pins the
 * line number and the quoted expression. The last test walks the source directory, runs the scan
 * over each C++ file it accepts and fails with a list of what was found.
 */
#include "co_await_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zarn::checks {
namespace {

struct Case {
  const char* name;
  const char* source;
  std::vector<std::string> want;  // what each finding is, in order
  // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
  // struct's raw bytes.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class CoAwaitCheck : public ::testing::TestWithParam<Case> {};

TEST_P(CoAwaitCheck, FindsTheTemporaries) {
  std::vector<std::string> got;
  for (const auto& f : find_co_await_temporaries(GetParam().source)) got.push_back(f.what);
  EXPECT_EQ(got, GetParam().want) << GetParam().source;
}

// Cases with an empty list guard against false alarms: subscripts, digit separators, comments,
// literals and names that contain the keyword.
const Case cases[] = {
    {"braced_temporary", "co_await f(T{1});", {"braced temporary"}},
    {"braced_list_argument", "co_await answer(socket, reply_rule({200, \"{}\"}));", {"braced temporary"}},
    {"empty_braced_list", "auto a = co_await client.request(Method::Get, path, {});", {"braced temporary"}},
    {"template_temporary", "co_await f(std::vector<int>{1, 2});", {"braced temporary"}},
    {"value_initialised", "auto [ec] = co_await ch.async_send(error_code{}, std::move(x), use_tuple);",
     {"braced temporary"}},
    {"after_co_return", "co_return co_await f(T{});", {"braced temporary"}},
    {"capturing_lambda", "co_await f([x] { return x; });", {"capturing lambda"}},
    {"two_in_one", "co_await f([&](int) { return 1; }, T{});", {"capturing lambda", "braced temporary"}},
    {"lambda_without_captures", "co_await f([](int v) -> std::optional<int> { return T{v}; });", {}},
    {"named_first", "auto t = T{}; co_await f(std::move(t));", {}},
    {"subscript", "co_await f(v[0], m[k]);", {}},
    {"block_after_condition", "if (co_await f(x)) { y = T{}; }", {}},
    {"operators", "co_await (a() || b());", {}},
    {"digit_separator", "co_await f(1'000, 'c');", {}},
    {"comment", "// co_await f(T{})\n/* co_await g({}) */ x();", {}},
    {"string", "s = \"co_await f(T{})\"; co_await g(\"{}\");", {}},
    {"raw_string", "s = R\"js(co_await f(T{}))js\"; co_await g(R\"({\"a\":{}})\");", {}},
    {"word_inside_a_name", "my_co_await(T{});", {}},
};

// The case name becomes part of the test name, so it must be unique here and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, CoAwaitCheck, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoAwaitCheckTest, ReportsTheLineAndTheExpression) {
  auto found = find_co_await_temporaries("x();\n\nco_await answer(socket,\n    reply_rule({200, \"{}\"}));\n");
  // ASSERT rather than EXPECT, since found[0] must not be read when nothing was found.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].line, 3u);
  // The line break and indent in the source shrink to one space, and the string literal keeps its
  // contents although the scan itself works on a blanked copy.
  EXPECT_EQ(found[0].text, "answer(socket, reply_rule({200, \"{}\"}))");
}

// g++ 12 destroys such temporaries twice: none may stand in the tree.
TEST(CoAwaitCheckTest, TreeHasNoTemporaryInACoAwait) {
  namespace fs = std::filesystem;
  const fs::path root = ZARN_SOURCE_DIR;
  std::size_t files = 0;
  std::ostringstream report;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto name = it->path().filename().string();
    // Only directories are left out by name; a source file whose name starts with "build" is still
    // scanned.
    if (it->is_directory() && (name.starts_with(".") || name.starts_with("build") || name == "node_modules")) {
      // Stops the next increment from entering this directory, so nothing beneath it is visited.
      it.disable_recursion_pending();
      continue;
    }
    const auto ext = it->path().extension();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ++files;
    // Samples held in string literals, like those in the table above, yield no findings here
    // because the scan blanks literals first. Findings from all files are gathered, so one failing
    // run lists them together.
    for (const auto& f : find_co_await_temporaries(text.str()))
      report << fs::relative(it->path(), root).string() << ":" << f.line << ": " << f.what << " in co_await "
             << f.text << "\n";
  }
  // Without this, a wrong or empty root would give an empty report and the test would pass having
  // checked nothing.
  EXPECT_GT(files, 50u) << "the tree was not found at " << root;
  EXPECT_EQ(report.str(), "") << "name the temporary first: auto x = T{...}; co_await f(std::move(x));";
}

}  // namespace
}  // namespace zarn::checks
