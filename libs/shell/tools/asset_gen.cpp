// Builds the embedded asset table of a web build: every file compressed with
// brotli, the SHA-256 digests of its scripts for the content security policy.
//
//   zarn-asset-gen OUT.cpp QUALIFIED_FUNCTION DIR [KEY=FILE ...]
//
// writes a translation unit that defines
//   const zarn::shell::AssetTable& QUALIFIED_FUNCTION();

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Digest {
  bool script;
  std::string value;
};

struct File {
  std::string raw;
  std::string stored;
  std::vector<Digest> page;  // inline scripts and styles of an HTML file
};

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

std::string digest_of(std::string_view text) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(b64, md, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Digests of the inline <script> (without src) and <style> elements of a page.
std::vector<Digest> inline_digests(const std::string& html) {
  std::vector<Digest> out;
  std::string low = lower(html);
  for (auto [tag, script] : {std::pair{std::string("script"), true}, std::pair{std::string("style"), false}}) {
    std::size_t pos = 0;
    while ((pos = low.find("<" + tag, pos)) != std::string::npos) {
      std::size_t open_end = low.find('>', pos);
      if (open_end == std::string::npos) break;
      std::string attrs = low.substr(pos, open_end - pos);
      std::size_t close = low.find("</" + tag, open_end);
      if (close == std::string::npos) break;
      // External scripts are covered by the global digests, nonce-carrying ones by their nonce.
      bool external = script && attrs.find(" src") != std::string::npos;
      bool nonced = attrs.find("nonce=") != std::string::npos;
      if (!external && !nonced) out.push_back({script, digest_of(std::string_view(html).substr(open_end + 1, close - open_end - 1))});
      pos = close;
    }
  }
  return out;
}

std::string compress(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

std::string byte_literal(const std::string& bytes) {
  std::string out = "\"";
  std::size_t col = 0;
  for (unsigned char c : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    out += buf;
    if (++col % 40 == 0) out += "\"\n    \"";
  }
  out += "\"";
  return out;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: zarn-asset-gen OUT.cpp QUALIFIED_FUNCTION DIR [KEY=FILE ...]\n";
    return 2;
  }
  const fs::path out_path = argv[1];
  const std::string function = argv[2];
  const fs::path dir = argv[3];

  std::map<std::string, fs::path> sources;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    sources["/" + fs::relative(it->path(), dir).generic_string()] = it->path();
  }
  if (ec) {
    std::cerr << "zarn-asset-gen: cannot read " << dir << ": " << ec.message() << "\n";
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    auto eq = arg.find('=');
    if (eq == std::string::npos || !arg.starts_with('/')) {
      std::cerr << "zarn-asset-gen: expected /KEY=FILE, got " << arg << "\n";
      return 2;
    }
    sources[arg.substr(0, eq)] = arg.substr(eq + 1);
  }

  std::map<std::string, File> files;
  std::vector<std::string> global;
  for (const auto& [key, path] : sources) {
    File f;
    if (!read_file(path, f.raw)) {
      std::cerr << "zarn-asset-gen: cannot read " << path << "\n";
      return 1;
    }
    f.stored = compress(f.raw);
    if (f.stored.empty() && !f.raw.empty()) {
      std::cerr << "zarn-asset-gen: brotli failed on " << path << "\n";
      return 1;
    }
    if (ends_with_ci(key, ".js") || ends_with_ci(key, ".mjs")) global.push_back(digest_of(f.raw));
    if (ends_with_ci(key, ".html") || ends_with_ci(key, ".htm")) f.page = inline_digests(f.raw);
    files.emplace(key, std::move(f));
  }

  std::ostringstream s;
  s << "// Generated by zarn-asset-gen from " << dir.generic_string() << "; do not edit.\n"
    << "#include <zarn/shell/assets.hpp>\n\nnamespace {\n\nusing zarn::shell::CspDigest;\n"
    << "using zarn::shell::CspKind;\n\n";
  std::size_t n = 0;
  for (const auto& [key, f] : files) {
    s << "constexpr char stored_" << n << "[] =\n    " << byte_literal(f.stored) << ";\n";
    if (!f.page.empty()) {
      s << "constexpr CspDigest page_" << n << "[] = {\n";
      for (const auto& d : f.page)
        s << "    {" << (d.script ? "CspKind::Script" : "CspKind::Style") << ", " << cpp_string(d.value) << "},\n";
      s << "};\n";
    }
    ++n;
  }
  s << "\nconst zarn::shell::Asset assets[] = {\n";
  n = 0;
  for (const auto& [key, f] : files) {
    s << "    {" << cpp_string(key) << ", {reinterpret_cast<const unsigned char*>(stored_" << n << "), "
      << f.stored.size() << "}, " << f.raw.size() << "},\n";
    ++n;
  }
  if (files.empty()) s << "    {\"\", {}, 0},\n";
  s << "};\n";
  if (!global.empty()) {
    s << "constexpr CspDigest global_hashes[] = {\n";
    for (const auto& g : global) s << "    {CspKind::Script, " << cpp_string(g) << "},\n";
    s << "};\n";
  }
  bool any_page = false;
  n = 0;
  for (const auto& [key, f] : files) {
    if (ends_with_ci(key, ".html") || ends_with_ci(key, ".htm")) {
      if (!any_page) s << "const zarn::shell::PageHashes page_hashes[] = {\n";
      any_page = true;
      s << "    {" << cpp_string(key) << ", "
        << (f.page.empty() ? std::string("{}") : "page_" + std::to_string(n)) << "},\n";
    }
    ++n;
  }
  if (any_page) s << "};\n";
  s << "\n}  // namespace\n\n";

  // Split "a::b::name" into namespaces and the function name.
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    auto sep = function.find("::", start);
    parts.push_back(function.substr(start, sep - start));
    if (sep == std::string::npos) break;
    start = sep + 2;
  }
  std::string name = parts.back();
  parts.pop_back();
  for (const auto& p : parts) s << "namespace " << p << " {\n";
  s << "\nconst zarn::shell::AssetTable& " << name << "() {\n"
    << "  static const zarn::shell::AssetTable table{\n"
    << "      " << (files.empty() ? "{}" : "assets") << ",\n"
    << "      " << (global.empty() ? "{}" : "global_hashes") << ",\n"
    << "      " << (any_page ? "page_hashes" : "{}") << "};\n"
    << "  return table;\n}\n\n";
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) s << "}  // namespace " << *it << "\n";

  // Write only on change, so that an unchanged web build compiles nothing.
  std::string result = s.str();
  std::string old;
  if (read_file(out_path, old) && old == result) return 0;
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << result;
  if (!out) {
    std::cerr << "zarn-asset-gen: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}
