// Every text id the code loads exists in the English pack of the library it is loaded from.
// The ids are found by scanning the sources, so ids added anywhere later are covered too:
// literals and named constants handed to the text loaders, every constant named kText...,
// and the engine's set-string table.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resource_pack.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QV_SOURCE_DIR;

// Where the code of each tree loads its texts from: the engine loads from the library of the
// client that registered (the web-log module), the program from BASE.RSL.
struct Tree {
  const char* dir;
  const char* pack;
};
constexpr Tree kTrees[] = {
    {"engine", "qvm_site"}, {"modules/site", "qvm_site"}, {"host", "base.rsl"}, {"shell", "qv_shell"}};

enum class Kind { String, Text };

// A loader and the position of its id argument.
struct Loader {
  const char* name;
  size_t arg;
  Kind kind;
};
constexpr Loader kLoaders[] = {
    {"LoadEngineString", 0, Kind::String},   {"LogEngineText", 0, Kind::String},
    {"LoadEngineTextResource", 0, Kind::Text}, {"ShowEngineErrorById", 1, Kind::String},
    {"LangText", 0, Kind::String},           {"LoadLangText", 0, Kind::String},
    {"QVUI_GetString", 0, Kind::String},     {"LoadDllString", 0, Kind::String},
    {"LoadStringA", 1, Kind::String},
};

struct Use {
  unsigned id;
  Kind kind;
  std::string where;  // file, for the failure message
};

bool IdChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t SkipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// The decimal or "0x" number at `i` (not followed by an identifier character), and its end.
std::optional<std::pair<unsigned, size_t>> NumberAt(const std::string& s, size_t i) {
  size_t end = i;
  int base = 10;
  if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
    base = 16;
    end += 2;
  }
  const size_t digits = end;
  while (end < s.size() && (base == 16 ? std::isxdigit(static_cast<unsigned char>(s[end]))
                                       : std::isdigit(static_cast<unsigned char>(s[end]))))
    ++end;
  if (end == digits || (end < s.size() && IdChar(s[end]))) return std::nullopt;
  return std::make_pair(static_cast<unsigned>(std::stoul(s.substr(digits, end - digits), nullptr, base)), end);
}

// Calls `visit(name, start)` for every identifier beginning with "k" and an upper-case letter.
template <typename Visit>
void ForEachConstantName(const std::string& s, Visit visit) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != 'k' || !std::isupper(static_cast<unsigned char>(s[i + 1])) || (i > 0 && IdChar(s[i - 1]))) continue;
    size_t end = i;
    while (end < s.size() && IdChar(s[end])) ++end;
    visit(s.substr(i, end - i), i, end);
    i = end;
  }
}

// Named integer constants of one file: "kName = 123" (constexpr or enum member).
std::multimap<std::string, unsigned> Constants(const std::string& src) {
  std::multimap<std::string, unsigned> out;
  ForEachConstantName(src, [&](const std::string& name, size_t, size_t end) {
    size_t at = SkipBlanks(src, end);
    if (at >= src.size() || src[at] != '=' || (at + 1 < src.size() && src[at + 1] == '=')) return;
    if (auto n = NumberAt(src, SkipBlanks(src, at + 1))) out.emplace(name, n->first);
  });
  return out;
}

// The top-level arguments of the call whose "(" is at `open`.
std::vector<std::string> Arguments(const std::string& src, size_t open) {
  std::vector<std::string> args(1);
  int depth = 0;
  for (size_t i = open + 1; i < src.size(); ++i) {
    char c = src[i];
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') {
      if (depth == 0) return args;
      --depth;
    }
    if (c == ';') break;
    if (c == ',' && depth == 0) args.emplace_back();
    else args.back() += c;
  }
  return {};
}

// The ids an id argument can yield: constants (resolved in the file first, then in its tree),
// a literal that starts the expression or a branch of "?:" ("5640 + month" counts as 5640).
std::set<unsigned> IdsOf(const std::string& arg, const std::multimap<std::string, unsigned>& local,
                         const std::multimap<std::string, unsigned>& tree) {
  std::set<unsigned> ids;
  ForEachConstantName(arg, [&](const std::string& name, size_t, size_t) {
    const auto& scope = local.count(name) ? local : tree;
    auto [first, last] = scope.equal_range(name);
    for (auto c = first; c != last; ++c) ids.insert(c->second);
  });
  char before = '(';
  for (size_t i = 0; i < arg.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(arg[i]))) continue;
    if (std::isdigit(static_cast<unsigned char>(arg[i])) && (before == '(' || before == '?' || before == ':')) {
      if (auto n = NumberAt(arg, i)) ids.insert(n->first);
    }
    before = arg[i];
  }
  return ids;
}

// The text ids one source file uses.
std::vector<Use> UsesIn(const std::string& src, const std::string& where,
                        const std::multimap<std::string, unsigned>& tree) {
  std::vector<Use> uses;
  const auto local = Constants(src);
  // Constants named as texts; sizes and positions named kText... are not ids.
  ForEachConstantName(src, [&](const std::string& name, size_t start, size_t end) {
    if (name.rfind("kText", 0) != 0 || name.size() < 6 || !std::isupper(static_cast<unsigned char>(name[5]))) return;
    size_t at = SkipBlanks(src, end);
    if (at >= src.size() || src[at] != '=' || (at + 1 < src.size() && src[at + 1] == '=')) return;
    auto n = NumberAt(src, SkipBlanks(src, at + 1));
    if (!n) return;
    size_t typeEnd = start;
    while (typeEnd > 0 && (src[typeEnd - 1] == ' ' || src[typeEnd - 1] == '\t')) --typeEnd;
    size_t typeStart = typeEnd;
    while (typeStart > 0 && IdChar(src[typeStart - 1])) --typeStart;
    const std::string type = src.substr(typeStart, typeEnd - typeStart);
    if (type == "int" || type == "size_t" || type == "SIZE_T" || type == "double") return;
    uses.push_back({n->first, Kind::String, where});
  });
  for (const Loader& loader : kLoaders) {
    const std::string name = loader.name;
    for (size_t at = src.find(name); at != std::string::npos; at = src.find(name, at + 1)) {
      if ((at > 0 && IdChar(src[at - 1])) || (at + name.size() < src.size() && IdChar(src[at + name.size()]))) continue;
      const size_t open = SkipBlanks(src, at + name.size());
      if (open >= src.size() || src[open] != '(') continue;
      // Declarations and definitions name a parameter, which yields no id.
      std::vector<std::string> args = Arguments(src, open);
      if (args.size() <= loader.arg) continue;
      for (unsigned id : IdsOf(args[loader.arg], local, tree)) uses.push_back({id, loader.kind, where});
    }
  }
  // The set-string table: {set id, text id} pairs.
  const size_t table = src.find("kSetStrings[] = {");
  if (table != std::string::npos) {
    const size_t tableEnd = src.find("};", table);
    for (size_t open = src.find('{', table + 16); open < tableEnd; open = src.find('{', open + 1)) {
      size_t comma = src.find(',', open);
      auto text = comma < tableEnd ? NumberAt(src, SkipBlanks(src, comma + 1)) : std::nullopt;
      if (text) uses.push_back({text->first, Kind::String, where});
    }
  }
  return uses;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool InPack(const qvp::ResourcePack& pack, const Use& use) {
  if (use.id > 0xFFFF) return false;
  const WORD id = static_cast<WORD>(use.id);
  if (use.kind == Kind::Text) return pack.Find(qvp::kTypeText, qvp::ResId::Num(id), 1033) != nullptr;
  return pack.HasString(id, 1033);
}

TEST(TextIds, ScannerFindsLiteralsConstantsBranchesAndTables) {
  const std::multimap<std::string, unsigned> tree = {{"kTextShared", 7002}};
  const std::string src =
      "constexpr UINT kTextOwn = 7001;\n"
      "constexpr int kTextMax = 260;\n"  // a size, not an id
      "enum { kTextInEnum = 7003, };\n"
      "void F(int kind, int month) {\n"
      "  LangText(kind == 0 ? kTextShared : 7004);\n"
      "  LoadEngineString(7005 + month);\n"
      "  LoadEngineTextResource(7006);\n"
      "  LoadStringA(module, kTextOwn, buffer, sizeof buffer);\n"
      "}\n"
      "constexpr SetStringEntry kSetStrings[] = {{0, 7007}, {0x1600, 7008}};\n";
  std::set<std::pair<unsigned, Kind>> found;
  for (const Use& use : UsesIn(src, "x.cpp", tree)) found.insert({use.id, use.kind});
  const std::set<std::pair<unsigned, Kind>> expected = {
      {7001, Kind::String}, {7002, Kind::String}, {7003, Kind::String}, {7004, Kind::String},
      {7005, Kind::String}, {7006, Kind::Text},   {7007, Kind::String}, {7008, Kind::String}};
  EXPECT_EQ(found, expected);
}

TEST(TextIds, EveryIdTheCodeLoadsIsInTheEnglishPack) {
  size_t checked = 0;
  for (const Tree& t : kTrees) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / t.dir)) {
      const std::string path = entry.path().generic_string();
      if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos ||
          path.find("/fuzz/") != std::string::npos)
        continue;
      const std::string ext = entry.path().extension().string();
      if (ext == ".cpp" || ext == ".h") files.push_back(entry.path());
    }
    std::multimap<std::string, unsigned> tree;
    std::map<fs::path, std::string> sources;
    for (const fs::path& f : files) {
      sources[f] = ReadAll(f);
      tree.merge(Constants(sources[f]));
    }
    auto pack = qvp::LoadResourceFolder((kSource / "content/res" / t.pack).string());
    ASSERT_TRUE(pack->Errors().empty()) << pack->Errors().front();
    std::set<std::string> missing;
    for (const auto& [file, src] : sources)
      for (const Use& use : UsesIn(src, fs::relative(file, kSource).string(), tree)) {
        ++checked;
        if (!InPack(*pack, use))
          missing.insert(std::string(use.kind == Kind::Text ? "text " : "string ") + std::to_string(use.id) +
                         " (" + use.where + ")");
      }
    for (const std::string& m : missing) ADD_FAILURE() << t.pack << " lacks " << m;
  }
  EXPECT_GT(checked, 100u);  // the scan found the code's loaders at all
}

}  // namespace
