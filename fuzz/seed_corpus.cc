// fuzz_seeds DIR: writes a small seed corpus for every fuzz target into
// DIR/<target>/: signed packages and bundles, their file archives, MANIFEST
// files, repository directories and version texts.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/package_resigner.h"
#include "fuzz/seed_packages.h"
#include "package/format.h"
#include "package/package_reader.h"
#include "tools/package_writer.h"

namespace {

// mkdir errors are ignored; a missing directory shows up as a failed open, reported below. Files
// are named seed-0, seed-1, and so on, with the counter post-incremented.
bool writeSeed(const std::string& dir, int* counter, const std::string& bytes) {
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/seed-" + std::to_string((*counter)++);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out.fail()) {
    fprintf(stderr, "fuzz_seeds: cannot write %s: %s\n", path.c_str(),
            strerror(errno));
    return false;
  }
  return true;
}

// The inflated record bytes of a package's files.
std::string records(const SeedPackage& package) {
  // Each file becomes an encoded record header followed by its name and then its content, with no
  // padding between records.
  std::string out;
  for (const SeedFile& file : package.files) {
    ArchiveRecordHeader header;
    header.mode = file.mode;
    header.cpuClass = file.cpuClass;
    header.size = static_cast<uint32_t>(file.content.size());
    header.nameLength = static_cast<uint16_t>(file.name.size());
    encodeArchiveRecordHeader(header, &out);
    out += file.name + file.content;
  }
  return out;
}

// Feeds the record bytes raw to an ArchiveWriter on a string buffer; finish is called before the
// buffer is read.
std::string deflated(const std::string& bytes) {
  std::stringbuf out;
  ArchiveWriter writer(&out);
  writer.addRaw(bytes.data(), bytes.size());
  writer.finish();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  mkdir(root.c_str(), 0755);
  // The key files are read here, so the program exits before writing anything if they are absent.
  PackageResigner resigner;

  std::vector<std::string> packages;
  const std::vector<SeedPackage> seeds = seedPackages();
  for (const SeedPackage& seed : seeds) {
    std::string bytes = unsignedPackage(seed);
    resigner.resign(&bytes);
    packages.push_back(bytes);
  }
  // Indexes 1 and 3 need seedPackages to return at least four packages.
  SeedPackage memberA = seeds[1];
  SeedPackage memberB = seeds[3];
  // Two bundles of the same members, one built with a member list and one without.
  for (bool memberList : {false, true}) {
    std::string bundle =
        unsignedBundle("suite", 0x01006600, memberList, {memberA, memberB});
    resigner.resign(&bundle);
    packages.push_back(bundle);
  }

  int counter = 0;
  bool ok = true;
  // The counter restarts per target, so both directories get the same names for the same bytes.
  for (const std::string& target : {"package_reader", "stream_install"}) {
    counter = 0;
    // ok is combined with &= so that one failed write still lets the others run; main then returns
    // 1.
    for (const std::string& bytes : packages)
      ok &= writeSeed(root + "/" + target, &counter, bytes);
    // Cut short inside the archive.
    ok &= writeSeed(root + "/" + target, &counter,
                    packages[0].substr(0, packages[0].size() / 2));
  }

  counter = 0;
  for (const SeedPackage& seed : seeds) {
    const std::string raw = records(seed);
    // Each package's records go in three times: deflated after a zero byte, and raw after bytes 1
    // and 3.
    ok &= writeSeed(root + "/inflate", &counter,
                    std::string(1, '\0') + deflated(raw));
    ok &= writeSeed(root + "/inflate", &counter, std::string(1, '\1') + raw);
    ok &= writeSeed(root + "/inflate", &counter, std::string(1, '\3') + raw);
  }

  // Streams of several blocks of every kind, read in odd steps from a
  // source that cuts its input short at times (the first two bytes).
  counter = 0;
  std::string all;
  for (const SeedPackage& seed : seeds) all += records(seed);
  // Each entry sets the zlib level, strategy and byte count between flushes passed to zlibStream;
  // 1 << 20 is larger than the seed records here, giving few flushes.
  const struct {
    int level, strategy;
    size_t flushEvery;
  } kinds[] = {{6, Z_DEFAULT_STRATEGY, 1 << 20},
               {6, Z_DEFAULT_STRATEGY, 700},
               {9, Z_FIXED, 900},
               {0, Z_DEFAULT_STRATEGY, 1000},
               {1, Z_HUFFMAN_ONLY, 1500},
               {6, Z_RLE, 600}};
  for (const auto& kind : kinds) {
    const std::string stream =
        zlibStream(all, kind.level, kind.strategy, kind.flushEvery);
    // Every stream gets each of three two-byte prefixes, giving 18 seeds in all.
    for (const char* prefix : {"\x10\x00", "\x03\xC4", "\x40\x81"}) {
      ok &= writeSeed(root + "/inflate_differential", &counter,
                      std::string(prefix, 2) + stream);
    }
  }

  counter = 0;
  for (const char* text :
       {"M /flash/bin/x /flash/tmpAbC123\nL /flash/var/pdb/k/image "
        "/flash/bootimage\nU /flash/old\n",
        "U /flash/a\n\nM /flash/b /ram/tmpAAAAAA\n", "L /flash/l\n",
        "M /flash/x /ram/tmpBBBBBB"}) {
    ok &= writeSeed(root + "/manifest_file", &counter, text);
  }

  // Repository directories: a two-byte mask of the files present, then
  // their contents separated by NUL bytes (version, deps, provides,
  // conflicts, bundle, files, disabled, enabled, schedule, image).
  counter = 0;
  const std::string nul(1, '\0');
  // Ten fields in kFiles order; the deps field lists two entries, and the files field holds a
  // relative path, an absolute path and a blank line.
  const std::string meta = std::string("16803840 1700000000\n") + nul +
                           "base 16777216 0\nlib 0 0\n" + nul +
                           "cli 16777216 0 -3\n" + nul + "old 0 0\n" + nul +
                           "suite\n" + nul + "flash/bin/x\n/flash/etc/y\n\n" +
                           nul + "auto\n" + nul + "user\n" + nul + "disable\n";
  // Bit i marks field i as present: 0x02F is version, deps, provides, conflicts and files; 0x013
  // is version, deps and bundle; 0x001 is version alone.
  for (unsigned mask : {0x02Fu, 0x06Fu, 0x0FFu, 0x1EFu, 0x013u, 0x001u}) {
    std::string seed;
    putFixed16(&seed, static_cast<uint16_t>(mask));
    ok &= writeSeed(root + "/repository_loader", &counter, seed + meta);
  }
  {
    std::string seed;
    // Bits 6 and 9: disabled holds "user\n" and image holds the last bundle; six empty fields come
    // before it, two after.
    putFixed16(&seed, 0x200 | 0x040);
    seed += nul + nul + nul + nul + nul + nul + "user\n" + nul + nul + nul +
            packages.back();
    ok &= writeSeed(root + "/repository_loader", &counter, seed);
  }

  counter = 0;
  // Plain, beta, rc and alpha forms, including a bare "rc" with no number and the "255.255" and
  // "0.0" extremes.
  for (const char* text : {"1.0", "6.41.3", "7.1beta4", "6.43rc12", "7.0alpha",
                           "255.255", "6.40.0", "7.1rc", "0.0"}) {
    ok &= writeSeed(root + "/version", &counter, text);
  }
  return ok ? 0 : 1;
}
