// Writes a tree of files that resembles router firmware content: a few
// multi-megabyte binaries (machine-code-like bytes: pseudo-random runs mixed
// with repeated instruction patterns and strings) and many small text and
// binary files, in nested directories.
//
// Usage: bench_content DIR TOTAL_MB FILES
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
};

const char* kWords[] = {"interface ",  "route ",        "address ",
                        "firewall ",   "filter ",       "bridge ",
                        "wireless ",   "enabled=yes\n", "mtu=1500\n",
                        "0x7f000001 ", "# comment\n",   "dhcp "};

void fill(std::string* s, size_t n, bool binary, Rng* rng) {
  s->clear();
  while (s->size() < n) {
    const uint32_t kind = rng->next() % 8;
    if (!binary || kind < 2) {
      s->append(kWords[rng->next() % 12]);
    } else if (kind < 5) {
      // Incompressible run: operands, addresses, packed data.
      for (int i = rng->next() % 256; i > 0; --i) {
        s->push_back(static_cast<char>(rng->next()));
      }
    } else {
      // Recurring instruction-like patterns.
      static const char ops[] = "\x55\x48\x89\xe5\x48\x83\xec\x10\xe8\x00";
      s->append(ops, 10);
      s->push_back(static_cast<char>(rng->next() & 0x0F));
    }
  }
  s->resize(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_content DIR TOTAL_MB FILES\n");
    return 2;
  }
  const std::string dir = argv[1];
  const uint64_t total = std::strtoull(argv[2], nullptr, 10) << 20;
  const int files = std::atoi(argv[3]);
  Rng rng{0x9E3779B97F4A7C15ull};
  // Four big binaries take 60% of the bytes; the rest is spread over the
  // small files with sizes from a few bytes to a few hundred kilobytes.
  const int big = 4;
  std::vector<uint64_t> sizes;
  for (int i = 0; i < big; ++i) sizes.push_back(total * 15 / 100);
  const uint64_t rest = total - 4 * (total * 15 / 100);
  const int small = files > big ? files - big : 1;
  std::vector<uint64_t> weights;
  uint64_t weightSum = 0;
  for (int i = 0; i < small; ++i) {
    const uint64_t w = 1 + (rng.next() % 1000) * (rng.next() % 1000) / 50;
    weights.push_back(w);
    weightSum += w;
  }
  for (int i = 0; i < small; ++i)
    sizes.push_back(rest * weights[i] / weightSum);
  std::string data;
  mkdir(dir.c_str(), 0755);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const bool binary = i < static_cast<size_t>(big) || i % 3 == 0;
    std::string sub = dir + "/d" + std::to_string(i % 37);
    mkdir(sub.c_str(), 0755);
    sub += "/s" + std::to_string(i % 11);
    mkdir(sub.c_str(), 0755);
    const std::string path =
        sub + "/f" + std::to_string(i) + (binary ? ".bin" : ".conf");
    fill(&data, sizes[i], binary, &rng);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size())
      return 1;
    std::fclose(f);
  }
  return 0;
}
