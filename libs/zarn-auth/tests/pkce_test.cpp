#include <zarn/auth/pkce.hpp>

#include <gtest/gtest.h>

#include <set>

namespace zarn::auth {
namespace {

bool urlsafe(std::string_view text) {
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

// RFC 7636, appendix B.
TEST(Pkce, MatchesTheRfcExample) {
  const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96,  125, 216, 173, 187, 186,
                                  22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,   88,  83,  132, 141, 121};
  auto verifier = base64url(std::string_view(reinterpret_cast<const char*>(octets), sizeof octets));
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(s256_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshPairsHaveTheRightShape) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto pkce = Pkce::make();
    ASSERT_TRUE(pkce.has_value());
    EXPECT_EQ(pkce->verifier.size(), 43u);
    EXPECT_EQ(pkce->challenge.size(), 43u);
    EXPECT_TRUE(urlsafe(pkce->verifier));
    EXPECT_TRUE(urlsafe(pkce->challenge));
    EXPECT_EQ(pkce->challenge, s256_challenge(pkce->verifier));
    EXPECT_TRUE(seen.insert(pkce->verifier).second);
  }
}

TEST(Pkce, StateIsTwentyTwoUrlSafeCharacters) {
  auto a = random_urlsafe(16), b = random_urlsafe(16);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 22u);
  EXPECT_TRUE(urlsafe(*a));
  EXPECT_NE(*a, *b);
  EXPECT_EQ(random_urlsafe(0).value(), "");
}

TEST(Pkce, Base64UrlPadsNothing) {
  EXPECT_EQ(base64url(""), "");
  EXPECT_EQ(base64url("f"), "Zg");
  EXPECT_EQ(base64url("fo"), "Zm8");
  EXPECT_EQ(base64url("foo"), "Zm9v");
  EXPECT_EQ(base64url("\xfb\xff"), "-_8");
}

TEST(Pkce, ConstantTimeEquality) {
  EXPECT_TRUE(equal_constant_time("abc", "abc"));
  EXPECT_FALSE(equal_constant_time("abc", "abd"));
  EXPECT_FALSE(equal_constant_time("abc", "abcd"));
  EXPECT_TRUE(equal_constant_time("", ""));
}

}  // namespace
}  // namespace zarn::auth
