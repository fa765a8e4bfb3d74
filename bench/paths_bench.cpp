// JSONPath and XPath on large documents, side by side with jq and xmllint --xpath on the same
// files and expressions. Each tool reads the file, parses it, evaluates and writes the result
// text; the best of a few runs counts. Prints velmora's time divided by the peer's (below 1:
// faster than the peer).
#include "best_time.h"
#include "core/paths/paths.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using velmora::bench::bestMs;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Not passed to bestMs, which decides itself how often it calls. The two must agree for the
// heading and the printed result size to be right.
constexpr int runs = 3;

// Reads bytes unchanged; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one shell word of the text. A single quote cannot be escaped inside single quotes, so it
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Expressions
// such as //item[@id='5000']/name depend on this.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Deterministic pseudo-random numbers, so every run measures the same documents.
struct Numbers {
  // Must not be 0: the shifts and xors below would then return 0 forever.
  std::uint64_t state = 88172645463325252ULL;
  std::uint64_t next() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  }
};

void writeJson(const fs::path& path, int items) {
  std::ofstream out(path);
  Numbers numbers;
  out << "{\n  \"items\": [\n";
  for (int i = 0; i < items; ++i) {
    // Gives 0 to 999.99 in steps of a cent (12345 becomes 123.45), so the filter price > 900 keeps
    // about a tenth of the items.
    double price = static_cast<double>(numbers.next() % 100000) / 100;
    // The remainders spread the values the filters look for. Item 10 has tags t3 and t10 and an
    // active owner, so it matches the query for active owners with first tag t3.
    out << (i ? ",\n" : "") << "    {\"id\": " << i << ", \"name\": \"item-" << i << "\", \"price\": " << price
        << ", \"tags\": [\"t" << i % 7 << "\", \"t" << i % 11 << "\"], \"owner\": {\"name\": \"owner-" << i % 97
        << "\", \"active\": " << (i % 3 ? "true" : "false") << "}, \"note\": \"" << std::string(40 + i % 30, 'x')
        << "\"}";
  }
  out << "\n  ]\n}\n";
}

void writeXml(const fs::path& path, int items) {
  std::ofstream out(path);
  // Starts from the same seed as in writeJson, so items with the same index have the same price in
  // both files.
  Numbers numbers;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
  for (int i = 0; i < items; ++i) {
    double price = static_cast<double>(numbers.next() % 100000) / 100;
    out << "  <item id=\"" << i << "\"><name>item-" << i << "</name><price>" << price
        << "</price><tags><tag>t" << i % 7 << "</tag><tag>t" << i % 11 << "</tag></tags><owner active=\""
        << (i % 3 ? "true" : "false") << "\">owner-" << i % 97 << "</owner><note>" << std::string(40 + i % 30, 'x')
        << "</note></item>\n";
  }
  out << "</catalog>\n";
}

struct Pair {
  std::string ours;
  std::string peer;
};

void report(const char* peerName, const std::string& expression, double ours, double peer) {
  std::printf("  %-46s velmora %8.1f ms   %-7s %8.1f ms   ratio %.2f\n", expression.c_str(), ours, peerName, peer,
              ours / peer);
}

}  // namespace

int main() {
  using namespace velmora;
  fs::path folder = fs::temp_directory_path() / ("velmora-paths-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path jsonFile = folder / "large.json", xmlFile = folder / "large.xml";
  writeJson(jsonFile, 160'000);
  writeXml(xmlFile, 110'000);
  std::printf("JSON %.1f MB, XML %.1f MB, best of %d runs; ratio = velmora / peer\n",
              fs::file_size(jsonFile) / 1e6, fs::file_size(xmlFile) / 1e6, runs);
  paths::JsonPaths jsonPaths;
  std::size_t resultBytes = 0;
  double logSum = 0;
  int count = 0;
  // Times one expression with both tools and adds its ratio to the running mean.
  auto measure = [&](const char* peerName, const fs::path& file, const Pair& pair, const std::string& peerCommand) {
    // Reading the file belongs inside the timed part, since the peer reads it in each run too. The
    // peer's time also includes starting a shell and the process.
    double ours = bestMs([&] {
      std::string body = readFile(file);
      std::string result = paths::evaluatePathText(jsonPaths, body, pair.ours, text::Language::en);
      resultBytes += result.size();
    });
    double peer = bestMs([&] {
      if (std::system(peerCommand.c_str()) != 0) std::fprintf(stderr, "%s failed: %s\n", peerName, peerCommand.c_str());
    });
    report(peerName, pair.ours, ours, peer);
    // Logarithms are summed for a geometric mean, in which ratios of 0.5 and 2 cancel out to 1;
    // their plain average would be 1.25.
    logSum += std::log(ours / peer);
    ++count;
  };

  const Pair jsonPairs[] = {
      {"$.items[1000].name", ".items[1000].name"},
      {"$.items.length()", ".items | length"},
      {"$.items[*].price", "[.items[].price]"},
      {"$.items[?(@.price > 900)].id", "[.items[] | select(.price > 900) | .id]"},
      {"$.items[?(@.owner.active && @.tags[0] == 't3')].name",
       "[.items[] | select(.owner.active and .tags[0] == \"t3\") | .name]"},
      {"$..name", "[.. | objects | select(has(\"name\")) | .name]"},
  };
  std::printf("JSONPath vs jq %s\n", "(jq -c)");
  for (const Pair& pair : jsonPairs)
    measure("jq", jsonFile, pair, "jq -c " + quoted(pair.peer) + " " + quoted(jsonFile.string()) + " > /dev/null");

  // The peer field stays empty because xmllint takes the same XPath; the loop below passes ours
  // for both. The last expression finds items whose index divides by 3 and leaves 5 when divided
  // by 97, the first being 102.
  const Pair xmlPairs[] = {
      {"/catalog/item[1000]/name", ""},
      {"count(//item)", ""},
      {"sum(//price)", ""},
      {"//item[price > 990]/@id", ""},
      {"//item[@id='5000']/name", ""},
      {"//owner[@active='false'][. = 'owner-5']", ""},
  };
  std::printf("XPath vs xmllint --xpath\n");
  for (const Pair& pair : xmlPairs)
    measure("xmllint", xmlFile, {pair.ours, pair.ours},
            "xmllint --xpath " + quoted(pair.ours) + " " + quoted(xmlFile.string()) + " > /dev/null");
  // Undoes the logarithm after averaging. Printing the byte count also gives the computed results
  // a visible use.
  std::printf("geometric mean of ratios: %.2f (%zu result bytes)\n", std::exp(logSum / count), resultBytes / runs);
  fs::remove_all(folder);
  return 0;
}
