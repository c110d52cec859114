// Property: merging our entry into any file the user may have written keeps
// every one of the user's members and comments, removes only the legacy
// entries, yields text that parses, and is stable when repeated.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "clientconfig/clients.hpp"
#include "clientconfig/jsonc.hpp"
#include "clientconfig/merge.hpp"

namespace vd::clientconfig {
namespace {

// Builds random JSON-with-comments files from one seeded mt19937, so a seed always reproduces the
// same file; every helper draws from the same generator, so the order of calls decides the output.
class FileGen {
 public:
  explicit FileGen(unsigned seed) : rng_(seed) {}

  // Returns 0 to n-1 inclusive, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  // Whitespace and, often, a uniquely numbered comment.
  std::string trivia() {
    // Comment texts take the next value of n_, which only grows, so every comment in one generated
    // file is distinct and containsAll can match them one for one.
    switch (pick(8)) {
      case 0: return "";
      case 1: return " ";
      case 2: return "\n  ";
      case 3: return "\n    ";
      case 4: return " /* c" + std::to_string(n_++) + " */ ";
      case 5: return " // c" + std::to_string(n_++) + "\n  ";
      case 6: return "\n  // c" + std::to_string(n_++) + "\n  ";
      default: return "\t/* c" + std::to_string(n_++) + "\n spans lines */\n";
    }
  }

  std::string scalar() {
    switch (pick(6)) {
      case 0: return std::to_string(pick(1000) - 500);
      case 1: return "3.25e-2";
      case 2: return chance(50) ? "true" : "false";
      case 3: return "null";
      case 4: return "\"caf\xC3\xA9 \\\"q\\\" \\u00e9\"";
      // A string holding "//" checks that comment detection skips string contents.
      default: return "\"s" + std::to_string(pick(100)) + " // not a comment\"";
    }
  }

  std::string value(int depth) {
    // From depth 2 on only scalars are produced, capping nesting at two container levels below the
    // starting value.
    if (depth >= 2 || chance(50)) return scalar();
    if (chance(50)) {
      std::vector<std::string> items;
      for (int i = 0, n = pick(4); i < n; ++i) items.push_back(value(depth + 1));
      return container('[', ']', items);
    }
    std::vector<std::string> members;
    // Member keys k0 to k3 are unique within one object, so the plain value keeps every member.
    for (int i = 0, n = pick(4); i < n; ++i) members.push_back("\"k" + std::to_string(i) + "\"" + trivia() + ":" + trivia() + value(depth + 1));
    return container('{', '}', members);
  }

  std::string container(char open, char close, const std::vector<std::string>& parts) {
    std::string out(1, open);
    for (size_t i = 0; i < parts.size(); ++i) {
      out += trivia() + parts[i] + trivia();
      // Every part but the last gets a comma; the last gets one 20 percent of the time, producing
      // trailing commas.
      if (i + 1 < parts.size() || chance(20)) out += ',';
    }
    out += trivia();
    out += close;
    return out;
  }

  std::string entry() {
    // Entries mimic servers the user wrote: always a command, sometimes args, env and disabled,
    // with trivia inside.
    std::vector<std::string> m = {"\"command\":" + trivia() + "\"old-" + std::to_string(pick(9)) + "\""};
    if (chance(50)) m.push_back("\"args\": [\"--port\", \"2199" + std::to_string(pick(5)) + "\"]");
    if (chance(50)) m.push_back("\"env\": {\"A\":" + trivia() + "\"" + std::to_string(pick(9)) + "\"}");
    if (chance(30)) m.push_back("\"disabled\": true");
    return container('{', '}', m);
  }

  std::string file(const std::string& key) {
    std::vector<std::string> top;
    if (chance(60)) top.push_back("\"theme\":" + trivia() + value(0));
    if (chance(80)) {
      std::vector<std::string> servers;
      // The servers container mixes the user's own srv0 to srv2 with each of the three reserved
      // names at 35 percent, then shuffles so reserved entries can appear anywhere.
      for (int i = 0, n = pick(3); i < n; ++i) servers.push_back("\"srv" + std::to_string(i) + "\": " + entry());
      for (const char* name : {"loom-ink", "quill-post", "vellumdock"})
        if (chance(35)) servers.push_back(std::string("\"") + name + "\":" + trivia() + entry());
      std::shuffle(servers.begin(), servers.end(), rng_);
      top.push_back("\"" + key + "\":" + trivia() + container('{', '}', servers));
    }
    if (chance(50)) top.push_back("\"zeta\": " + value(0));
    std::shuffle(top.begin(), top.end(), rng_);
    return trivia() + container('{', '}', top) + (chance(50) ? "\n" : trivia());
  }

  Json newEntry() {
    Json e = {{"command", "vellumdock-" + std::to_string(pick(5))}, {"type", "stdio"}};
    if (chance(50)) e["args"] = Json::array({"--ip", "127.0.0.1"});
    return e;
  }

 private:
  std::mt19937 rng_;
  int n_ = 0;
};

// Multiset containment: have is taken by value, sorted, and each wanted item erases one matching
// copy, so a duplicated want needs as many copies in have.
bool containsAll(std::vector<std::string> have, const std::vector<std::string>& want) {
  std::sort(have.begin(), have.end());
  for (const auto& w : want) {
    auto it = std::lower_bound(have.begin(), have.end(), w);
    if (it == have.end() || *it != w) return false;
    have.erase(it);
  }
  return true;
}

TEST(MergeProperty, NothingOfTheUsersIsLost) {
  const std::string key = "mcpServers";
  // Six hundred seeds; SCOPED_TRACE prints the seed and the generated file so a failure can be
  // reproduced.
  for (unsigned seed = 1; seed <= 600; ++seed) {
    FileGen gen(seed);
    const std::string before = gen.file(key);
    const Json entry = gen.newEntry();
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + before);

    auto original = jsonc::parse(before);
    ASSERT_TRUE(original) << original.error().message();
    auto plainBefore = jsonc::toJson(*original);
    ASSERT_TRUE(plainBefore);

    auto merged = mergeJSONC(before, "FRESH", key, entry);
    ASSERT_TRUE(merged) << merged.error().message();
    // mergeJSONC returned the given snippet text itself, meaning it replaced the file wholesale,
    // which is allowed only when the file's plain value is empty and it has no comments.
    if (*merged == "FRESH") {
      // Only a file with nothing of the user's may be replaced wholesale.
      EXPECT_TRUE(plainBefore->empty());
      EXPECT_FALSE(jsonc::hasComments(*original));
      continue;
    }
    auto after = jsonc::parse(*merged);
    ASSERT_TRUE(after) << "merged text does not parse:\n" << *merged;
    auto plainAfter = jsonc::toJson(*after);
    ASSERT_TRUE(plainAfter);

    // Every original comment must still be present after the merge, though it may have moved.
    EXPECT_TRUE(containsAll(jsonc::comments(*after), jsonc::comments(*original))) << *merged;

    // Every top-level member other than the servers key must keep its exact value.
    for (auto it = plainBefore->begin(); it != plainBefore->end(); ++it) {
      if (it.key() == key) continue;
      EXPECT_EQ((*plainAfter)[it.key()], it.value()) << it.key();
    }
    const Json& oldServers = plainBefore->contains(key) ? (*plainBefore)[key] : Json::object();
    const Json& newServers = (*plainAfter)[key];
    for (auto it = oldServers.begin(); it != oldServers.end(); ++it) {
      // The three reserved names are checked separately below, since the merge renames or removes
      // them.
      if (it.key() == "vellumdock" || it.key() == "loom-ink" || it.key() == "quill-post") continue;
      EXPECT_EQ(newServers[it.key()], it.value()) << it.key();
    }
    EXPECT_FALSE(newServers.contains("loom-ink"));
    EXPECT_FALSE(newServers.contains("quill-post"));
    // The first reserved name present, checked in this order, is the entry whose user fields the
    // new entry keeps; with none present, the new entry is stored as given.
    Json carried = Json();
    for (const char* name : {"vellumdock", "loom-ink", "quill-post"}) {
      if (oldServers.contains(name)) {
        carried = oldServers[name];
        break;
      }
    }
    EXPECT_EQ(newServers["vellumdock"], carried.is_null() ? entry : keepUserFields(carried, entry));
    // Expected size is the user's own servers plus the single entry under the current name; both
    // legacy names must be gone.
    size_t expected = 1;
    for (auto it = oldServers.begin(); it != oldServers.end(); ++it)
      if (it.key() != "vellumdock" && it.key() != "loom-ink" && it.key() != "quill-post") ++expected;
    EXPECT_EQ(newServers.size(), expected);

    // Merging the same entry into the merged text must return it unchanged.
    auto again = mergeJSONC(*merged, "FRESH", key, entry);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *merged) << "a second merge changed the file";
  }
}

}  // namespace
}  // namespace vd::clientconfig
