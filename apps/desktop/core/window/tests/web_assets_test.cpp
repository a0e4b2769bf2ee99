// The embedded page as the build made it: the twelve files, the entry
// document, the script digests, and the names that the document, the entry
// module's loader and the table share.
#include <zarn/auth/build_settings.hpp>
#include <zarn/desktop/context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <vector>

#include <zarn/testing/cases.hpp>
#include <zarn/testing/files.hpp>

#include "script_digest.hpp"

namespace zarn::desktop {
namespace {

namespace fs = std::filesystem;

const shell::AssetTable& table() { return embedded_assets(); }

std::string body(std::string_view key) {
  auto got = table().get(key);
  return got ? *got : std::string();
}

using shell::testing::sha256_source;

// The one key that matches `pattern`, or empty when none or several do.
std::string key_of(const std::string& pattern) {
  std::regex re(pattern);
  std::string found;
  int hits = 0;
  for (const auto& a : table().assets)
    if (std::regex_match(std::string(a.key), re)) {
      found = a.key;
      ++hits;
    }
  return hits == 1 ? found : std::string();
}

std::set<std::string> all_matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> out;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1].str());
  return out;
}

struct Role {
  const char* name;
  const char* pattern;
};
void PrintTo(const Role& r, std::ostream* os) { *os << r.name; }

// The hash part of a name is the build's: eight letters, digits, '-' or '_'.
constexpr Role roles[] = {
    {"EntryDocument", "/index\\.html"},
    {"PageIcon", "/favicon\\.svg"},
    {"EntryModule", "/assets/index-[A-Za-z0-9_-]{8}\\.js"},
    {"ScreensModule", "/assets/publicLaunchMain-[A-Za-z0-9_-]{8}\\.js"},
    {"ReactModule", "/assets/vendor-[A-Za-z0-9_-]{8}\\.js"},
    {"ReactDomModule", "/assets/vendor-react-[A-Za-z0-9_-]{8}\\.js"},
    {"SharedLibrariesModule", "/assets/vendor-core-[A-Za-z0-9_-]{8}\\.js"},
    {"IconsModule", "/assets/vendor-icons-[A-Za-z0-9_-]{8}\\.js"},
    {"InteropRuntime", "/assets/[a-z]+-runtime-[A-Za-z0-9_-]{8}\\.js"},
    {"Stylesheet", "/assets/index-[A-Za-z0-9_-]{8}\\.css"},
    {"ServiceLogo", "/assets/tavlo-logo-[A-Za-z0-9_-]{8}\\.svg"},
    {"ServiceAnimation", "/assets/tavlo-looking-[A-Za-z0-9_-]{8}\\.gif"},
};

class WebBuildFile : public ::testing::TestWithParam<Role> {};

TEST_P(WebBuildFile, IsEmbeddedOnceAndDecompresses) {
  std::string key = key_of(GetParam().pattern);
  ASSERT_FALSE(key.empty()) << "no single file for " << GetParam().pattern;
  auto got = table().get(key);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->size(), table().find(key)->size);
  EXPECT_FALSE(got->empty());
}

INSTANTIATE_TEST_SUITE_P(Roles, WebBuildFile, ::testing::ValuesIn(roles), zarn::testing::case_name);

TEST(WebBuild, HoldsExactlyTheTwelveFilesOfTheBuild) {
  EXPECT_EQ(table().assets.size(), std::size(roles));
  // The same files as the build's output folder, byte for byte.
  std::set<std::string> built;
  for (const auto& e : fs::recursive_directory_iterator(ZARN_WEB_DIST)) {
    if (!e.is_regular_file()) continue;
    std::string key = "/" + fs::relative(e.path(), ZARN_WEB_DIST).generic_string();
    built.insert(key);
    EXPECT_EQ(body(key), zarn::testing::read(e.path())) << key;
  }
  std::set<std::string> embedded;
  for (const auto& a : table().assets) embedded.insert(std::string(a.key));
  EXPECT_EQ(embedded, built);
}

TEST(WebBuild, EntryDocumentNamesTheTableFiles) {
  std::string html = body("/index.html");
  ASSERT_FALSE(html.empty());
  EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(html.find("<meta charset=\"UTF-8\" />"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />"), std::string::npos);
  EXPECT_NE(html.find("<link rel=\"icon\" type=\"image/svg+xml\" href=\"/favicon.svg\" />"), std::string::npos);
  EXPECT_NE(html.find("<title>zarn</title>"), std::string::npos);

  // Scripts only from files: every script element has a source, no style element or attribute.
  EXPECT_EQ(all_matches(html, "<script(?![^>]*\\ssrc=)([^>]*)>").size(), 0u) << html;
  EXPECT_EQ(html.find("<style"), std::string::npos);
  EXPECT_EQ(html.find("style="), std::string::npos);

  EXPECT_EQ(all_matches(html, "<script type=\"module\" crossorigin src=\"([^\"]+)\"></script>"),
            std::set<std::string>{key_of(roles[2].pattern)});
  EXPECT_EQ(all_matches(html, "<link rel=\"modulepreload\" crossorigin href=\"([^\"]+)\">"),
            (std::set<std::string>{key_of(roles[8].pattern), key_of(roles[4].pattern), key_of(roles[5].pattern),
                                   key_of(roles[6].pattern)}));
  EXPECT_EQ(all_matches(html, "<link rel=\"stylesheet\" crossorigin href=\"([^\"]+)\">"),
            std::set<std::string>{key_of(roles[9].pattern)});
  EXPECT_TRUE(std::regex_search(html, std::regex("<body>\\s*<div id=\"root\"></div>\\s*</body>")));
}

TEST(WebBuild, LoaderOfTheScreensNamesTheTableFiles) {
  std::string entry = body(key_of(roles[2].pattern));
  // The screens module, then the dependencies that the entry module preloads with it.
  auto named = all_matches(entry, "\"(assets/[^\"]+\\.js)\"");
  std::set<std::string> want;
  for (int i : {3, 4, 5, 6, 7, 8}) want.insert(key_of(roles[i].pattern).substr(1));
  EXPECT_EQ(named, want);
}

// The page cannot read the build's settings: its hint in the user-key field is
// written into the page and must be the prefix the core is built with.
TEST(WebBuild, KeyFieldHintIsTheServicesUserKeyPrefix) {
  std::string screens = body(key_of(roles[3].pattern));
  EXPECT_NE(screens.find(std::string(auth::build::user_key_prefix) + "..."), std::string::npos);
}

TEST(WebBuild, PolicyDigestsAreThoseOfTheSevenScripts) {
  std::set<std::string> want;
  for (const auto& a : table().assets)
    if (std::string_view(a.key).ends_with(".js")) want.insert(sha256_source(body(a.key)));
  EXPECT_EQ(want.size(), 7u);
  std::set<std::string> got;
  for (const auto& d : table().global_hashes) {
    EXPECT_EQ(d.kind, shell::CspKind::Script);
    EXPECT_EQ(d.value.size(), 53u);
    got.insert(std::string(d.value));
  }
  EXPECT_EQ(table().global_hashes.size(), 7u);
  EXPECT_EQ(got, want);
  ASSERT_EQ(table().page_hashes.size(), 1u);
  EXPECT_EQ(table().page_hashes[0].key, "/index.html");
  EXPECT_TRUE(table().page_hashes[0].digests.empty());
  EXPECT_EQ(table().csp_hashes("/index.html").size(), 7u);
}

TEST(WebBuild, PicturesHaveTheirSizes) {
  EXPECT_NE(body("/favicon.svg").find("width=\"144\" height=\"144\""), std::string::npos);
  EXPECT_NE(body(key_of(roles[10].pattern)).find("width=\"522\" height=\"148\""), std::string::npos);
  std::string gif = body(key_of(roles[11].pattern));
  ASSERT_GE(gif.size(), 10u);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(gif[at]) | static_cast<unsigned char>(gif[at + 1]) << 8; };
  EXPECT_EQ(u16(6), 150);
  EXPECT_EQ(u16(8), 149);
  // An animation: a looping extension and more than one frame.
  EXPECT_NE(gif.find("NETSCAPE2.0"), std::string::npos);
  std::size_t frames = 0;
  for (auto at = gif.find("\x21\xF9\x04"); at != std::string::npos; at = gif.find("\x21\xF9\x04", at + 1)) ++frames;
  EXPECT_GT(frames, 1u);
}

// The application's icon in the sizes desktops ask for, as the context hands
// it to the shell: PNG files with the logo's pixels.
TEST(WindowIcons, TheContextCarriesTheIconInEverySize) {
  auto context = generated_context();
  ASSERT_TRUE(context) << context.error();
  std::vector<int> sizes;
  for (const auto& png : context->window_icons) {
    ASSERT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
    // IHDR: width and height, big-endian, after the signature and the chunk head.
    auto u32 = [&](std::size_t at) {
      return static_cast<int>(static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
                              static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(u32(16), u32(20)) << "square";
    sizes.push_back(u32(16));
  }
  std::ranges::sort(sizes);
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace zarn::desktop
