/*
 * Turns SeedPackage descriptions into package and bundle bytes in memory through PackageWriter,
 * and supplies the fixed set of seeds. writePackage emits one package's parts in a fixed order: an
 * optional digest selector, the metadata, an optional image, the file archive, an all-zero
 * signature and an optional trailer. unsignedPackage wraps one such package with a magic, while
 * unsignedBundle writes a bundle header and an optional member list before its members.
 * seedPackages returns seven packages, each varying one or a few options.
 */
#include "fuzz/seed_packages.h"

#include <sstream>

#include "package/package_reader.h"
#include "package/signature.h"
#include "tools/package_writer.h"

namespace {

uint32_t version(uint32_t major, uint32_t minor, char stage, uint32_t build) {
  // Packs one byte each for major, minor, stage letter and build, e.g. version(1, 2, 'b', 3) gives
  // 0x01026203; a minor or build above 255 spills into the neighbouring field.
  return major << 24 | minor << 16 | static_cast<uint32_t>(stage) << 8 | build;
}

void writePackage(PackageWriter& writer, const SeedPackage& seed) {
  if (seed.sha256) writer.writePart(kPartDigestSelector, std::string());
  Package package(seed.name);
  package.version = seed.version;
  package.buildTime = 1700000000;
  package.flags = seed.flags;
  package.architecture = seed.architecture;
  package.depends = seed.depends;
  package.provides = seed.provides;
  package.conflicts = seed.conflicts;
  writer.writeMetadata(package);
  if (seed.image) writer.writePart(kPartImage, std::string(16, 'i'));
  std::stringbuf compressed;
  {
    // The archive is finished inside its own scope before compressed is read, so the archive part
    // gets the complete stream.
    ArchiveWriter archive(&compressed);
    for (const SeedFile& file : seed.files) {
      FileRecord record;
      record.mode = file.mode;
      record.cpuClass = file.cpuClass;
      record.name = file.name;
      archive.addBytes(record, file.content);
    }
    archive.finish();
  }
  writer.writePart(kPartArchive, compressed.str());
  writer.writePart(kPartSignature, std::string(kFullSignatureLength, '\0'));
  if (seed.trailer) {
    // The trailer architecture is always "i386", whatever seed.architecture holds.
    writer.writeTextPart(kPartArchitecture, "i386");
    writer.writePart(kPartDepends, std::string());
  }
}

Dependency dependency(const std::string& name, uint32_t min, uint32_t max) {
  Dependency d;
  d.name = name;
  d.minVersion = min;
  d.maxVersion = max;
  return d;
}

}  // namespace

std::string unsignedPackage(const SeedPackage& seed) {
  std::stringbuf file;
  PackageWriter writer(&file,
                       seed.unrecorded ? kUnrecordedMagic : kPackageMagic);
  writePackage(writer, seed);
  writer.finish();
  return file.str();
}

std::string unsignedBundle(const std::string& name, uint32_t bundleVersion,
                           bool memberList,
                           const std::vector<SeedPackage>& members) {
  std::stringbuf file;
  PackageWriter writer(&file);
  writer.writeHeaderPart(kPartBundleHeader, name, bundleVersion, 1700000000, 0);
  if (memberList) {
    std::vector<Dependency> names;
    for (const SeedPackage& member : members)
      names.push_back(dependency(member.name, member.version, member.version));
    writer.writeListPart(kPartMemberList, names);
  }
  // Members follow one another in the same writer, with no magic of their own.
  for (const SeedPackage& member : members) writePackage(writer, member);
  writer.finish();
  return file.str();
}

SeedPackage basePackage(uint32_t code) {
  SeedPackage base;
  base.name = "base";
  base.version = code;
  base.files = {{"bin/base", "#!/bin/sh\necho base\n", 0x81ED},
                {"etc/base.conf", "level=1\n"}};
  return base;
}

std::vector<SeedPackage> seedPackages() {
  std::vector<SeedPackage> seeds;
  seeds.push_back(basePackage(version(2, 0, 'f', 0)));  // an upgrade

  SeedPackage tool;
  tool.name = "tool";
  tool.version = version(1, 2, 'b', 3);
  tool.architecture = "i386";
  tool.depends = {dependency("base", version(1, 0, 'f', 0), 0)};
  tool.provides = {dependency("cli", version(1, 0, 'f', 0), 0)};
  tool.conflicts = {dependency("oldtool", 0, 0)};
  tool.trailer = true;
  // One name with a leading slash, a 5000-byte file, one file with cpuClass 2, and two more with
  // their own modes.
  tool.files = {{"/bin/tool", std::string(300, 't')},
                {"lib/tool.so", std::string(5000, '\x7f')},
                {"bin/tool-ppc", "p", 0x81ED, 2},
                {"share/tool", "", 0x41ED},
                {"bin/tl", "tool", 0xA1FF}};
  seeds.push_back(tool);

  SeedPackage legacy;
  legacy.name = "oldie";
  legacy.version = version(6, 40, 'f', 1);
  legacy.sha256 = false;
  legacy.files = {{"var/oldie", "o"}};
  seeds.push_back(legacy);

  SeedPackage image;
  image.name = "img";
  image.version = version(1, 0, 'f', 0);
  image.image = true;
  image.files = {{"img/data", "d"}};
  seeds.push_back(image);

  SeedPackage boot;
  boot.name = "kernel";
  boot.version = version(7, 1, 'f', 0);
  boot.flags = kFlagBootImage;
  boot.files = {{"boot/kernel", std::string(64, 'k')}};
  seeds.push_back(boot);

  SeedPackage unrecorded;
  unrecorded.name = "loose";
  unrecorded.version = version(1, 0, 'f', 0);
  unrecorded.unrecorded = true;
  unrecorded.files = {{"loose/file", "l"}};
  seeds.push_back(unrecorded);

  SeedPackage conflicting;
  conflicting.name = "rival";
  conflicting.version = version(1, 0, 'f', 0);
  // rival conflicts with base, the package tool depends on and the first seed upgrades.
  conflicting.conflicts = {dependency("base", 0, 0)};
  conflicting.files = {{"bin/rival", "r"}};
  seeds.push_back(conflicting);
  return seeds;
}
