// Build-time generator of the Unicode tables behind util/unicode: reads the
// Unicode Character Database files (Debian's unicode-data package) and writes
// compact range tables as C++ for util/unicode.cpp to include.
//
//   vd-unicode-tables <UnicodeData.txt> <CaseFolding.txt> <PropList.txt> <out.inc>
//
// Tables written:
//   kLowerRanges  simple lower-case mappings (UnicodeData.txt, field 13)
//   kFoldRanges   simple case folding (CaseFolding.txt, statuses C and S)
//   kSpaceRanges  the White_Space property (PropList.txt)
//   kPrintRanges  letters, marks, numbers, punctuation and symbols (general
//                 categories L*, M*, N*, P*, S* of UnicodeData.txt)
// A mapping table is a list of {lo, hi, stride, delta}: every code point
// lo, lo+stride, … up to hi maps to itself plus delta. Stride 2 covers the
// alternating upper/lower pairs of Latin Extended, Cyrillic and the like.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Mapping {
  std::uint32_t from;
  std::uint32_t to;
};

struct CaseRange {
  std::uint32_t lo, hi, stride;
  std::int64_t delta;
};

struct Range {
  std::uint32_t lo, hi;
};

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == ';') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string strip(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string withoutComment(const std::string& line) { return line.substr(0, line.find('#')); }

bool parseHex(const std::string& s, std::uint32_t& out) {
  std::string t = strip(s);
  if (t.empty()) return false;
  size_t used = 0;
  try {
    unsigned long v = std::stoul(t, &used, 16);
    if (used != t.size() || v > 0x10FFFF) return false;
    out = static_cast<std::uint32_t>(v);
  } catch (...) {
    return false;
  }
  return true;
}

// The first line of each file names its Unicode version ("# PropList-15.0.0.txt").
std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  line = strip(line);
  return line.rfind("# ", 0) == 0 ? line.substr(2) : line;
}

bool readLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "vd-unicode-tables: cannot read " << path
              << " (install Debian's unicode-data package: scripts/deps.sh)\n";
    return false;
  }
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return true;
}

bool fail(const std::string& path, size_t lineNo, const std::string& what) {
  std::cerr << path << ":" << lineNo << ": " << what << "\n";
  return false;
}

std::vector<CaseRange> compress(const std::vector<Mapping>& maps) {
  std::vector<CaseRange> out;
  for (size_t i = 0; i < maps.size();) {
    std::int64_t delta = std::int64_t(maps[i].to) - std::int64_t(maps[i].from);
    CaseRange r{maps[i].from, maps[i].from, 1, delta};
    size_t j = i + 1;
    if (j < maps.size() && std::int64_t(maps[j].to) - std::int64_t(maps[j].from) == delta) {
      std::uint32_t step = maps[j].from - maps[i].from;
      if (step == 1 || step == 2) {
        r.stride = step;
        while (j < maps.size() && maps[j].from == r.hi + step &&
               std::int64_t(maps[j].to) - std::int64_t(maps[j].from) == delta) {
          r.hi = maps[j].from;
          ++j;
        }
      }
    }
    out.push_back(r);
    i = j;
  }
  return out;
}

std::vector<Range> merge(std::vector<Range> ranges) {
  std::vector<Range> out;
  std::map<std::uint32_t, std::uint32_t> sorted;
  for (const auto& r : ranges) {
    auto [it, fresh] = sorted.emplace(r.lo, r.hi);
    if (!fresh && r.hi > it->second) it->second = r.hi;
  }
  for (const auto& [lo, hi] : sorted) {
    if (!out.empty() && lo <= out.back().hi + 1) {
      if (hi > out.back().hi) out.back().hi = hi;
    } else {
      out.push_back({lo, hi});
    }
  }
  return out;
}

bool readUnicodeData(const std::string& path, std::vector<Mapping>& lower, std::vector<Range>& print) {
  std::vector<std::string> lines;
  if (!readLines(path, lines)) return false;
  std::uint32_t rangeStart = 0;
  bool inRange = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    if (strip(lines[n]).empty()) continue;
    auto f = splitFields(lines[n]);
    std::uint32_t cp = 0;
    if (f.size() < 15 || !parseHex(f[0], cp)) return fail(path, n + 1, "not a UnicodeData line");
    const std::string& name = f[1];
    const std::string& category = f[2];
    bool printable = !category.empty() && std::string("LMNPS").find(category[0]) != std::string::npos;
    // Large blocks are given as a First/Last pair of lines.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0) {
      rangeStart = cp;
      inRange = true;
      continue;
    }
    std::uint32_t lo = cp;
    if (inRange) {
      if (name.size() < 7 || name.compare(name.size() - 7, 7, ", Last>") != 0)
        return fail(path, n + 1, "a First line without its Last line");
      lo = rangeStart;
      inRange = false;
    }
    if (printable) print.push_back({lo, cp});
    std::uint32_t to = 0;
    if (lo == cp && parseHex(f[13], to)) lower.push_back({cp, to});
  }
  return true;
}

bool readCaseFolding(const std::string& path, std::vector<Mapping>& fold) {
  std::vector<std::string> lines;
  if (!readLines(path, lines)) return false;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string body = withoutComment(lines[n]);
    if (strip(body).empty()) continue;
    auto f = splitFields(body);
    std::uint32_t from = 0, to = 0;
    if (f.size() < 3 || !parseHex(f[0], from)) return fail(path, n + 1, "not a CaseFolding line");
    std::string status = strip(f[1]);
    if (status != "C" && status != "S") continue;  // full (F) and Turkic (T) foldings are not simple
    if (!parseHex(f[2], to)) return fail(path, n + 1, "a simple folding of more than one code point");
    fold.push_back({from, to});
  }
  return true;
}

bool readWhiteSpace(const std::string& path, std::vector<Range>& space) {
  std::vector<std::string> lines;
  if (!readLines(path, lines)) return false;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string body = withoutComment(lines[n]);
    auto f = splitFields(body);
    if (f.size() < 2 || strip(f[1]) != "White_Space") continue;
    std::string codes = strip(f[0]);
    size_t dots = codes.find("..");
    Range r{};
    bool ok = dots == std::string::npos
                  ? parseHex(codes, r.lo) && parseHex(codes, r.hi)
                  : parseHex(codes.substr(0, dots), r.lo) && parseHex(codes.substr(dots + 2), r.hi);
    if (!ok) return fail(path, n + 1, "not a PropList line");
    space.push_back(r);
  }
  return true;
}

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

void writeCaseRanges(std::ostream& out, const char* name, const std::vector<CaseRange>& ranges) {
  out << "inline constexpr CaseRange " << name << "[] = {\n";
  for (const auto& r : ranges)
    out << "    {" << hex(r.lo) << ", " << hex(r.hi) << ", " << r.stride << ", " << r.delta << "},\n";
  out << "};\n\n";
}

void writeRanges(std::ostream& out, const char* name, const std::vector<Range>& ranges) {
  out << "inline constexpr Range " << name << "[] = {\n";
  for (const auto& r : ranges) out << "    {" << hex(r.lo) << ", " << hex(r.hi) << "},\n";
  out << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: vd-unicode-tables UnicodeData.txt CaseFolding.txt PropList.txt out.inc\n";
    return 2;
  }
  std::vector<Mapping> lower, fold;
  std::vector<Range> print, space;
  if (!readUnicodeData(argv[1], lower, print) || !readCaseFolding(argv[2], fold) || !readWhiteSpace(argv[3], space))
    return 1;
  if (lower.empty() || fold.empty() || print.empty() || space.empty()) {
    std::cerr << "vd-unicode-tables: a Unicode data file holds no entries\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Generated at build time by cmake/UnicodeTables.cpp from\n"
      << "//   UnicodeData.txt, " << firstLine(argv[2]) << ", " << firstLine(argv[3]) << "\n// Do not edit.\n\n";
  writeCaseRanges(out, "kLowerRanges", compress(lower));
  writeCaseRanges(out, "kFoldRanges", compress(fold));
  writeRanges(out, "kSpaceRanges", merge(space));
  writeRanges(out, "kPrintRanges", merge(print));

  // Written through a temporary name so that a failed run leaves no half file.
  std::string tmp = std::string(argv[4]) + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary);
    file << out.str();
    if (!file.flush()) {
      std::cerr << "vd-unicode-tables: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[4]) != 0) {
    std::cerr << "vd-unicode-tables: cannot write " << argv[4] << "\n";
    return 1;
  }
  return 0;
}
