/*
 * Turns one-line text descriptions into package records, and turns records, plans and manifests
 * back into short strings, so the policy tests can compare plain text. makeRecord reads a line
 * word by word, starting from version 1.0 and build time 100, and applies each keyword in turn, so
 * a later word overrides an earlier one. addRecords feeds a list of lines through it into a
 * repository. Bad input is reported as a non-fatal test failure, and parsing goes on.
 */
#include "policy/policy_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "policy/scheduled_actions.h"
#include "repo/repository.h"
#include "repo/version.h"
#include "staging/manifest.h"

namespace {

Dependency parseEntry(const std::string& text) {
  Dependency d;
  std::string::size_type at = text.find('@');
  std::string::size_type colon = text.find(':');
  d.name = text.substr(0, std::min(at, colon));
  if (at != std::string::npos) {
    // Without a colon, colon is npos, so the length is huge and substr takes the rest of the text.
    d.minVersion = version(text.substr(at + 1, colon - at - 1));
  }
  if (colon != std::string::npos) {
    d.order = std::atoi(text.c_str() + colon + 1);
  }
  return d;
}

// An unknown word fails the test and yields kActionNone, so the record is left without an action.
ScheduledAction parseAction(const std::string& word) {
  for (ScheduledAction action :
       {kActionUninstall, kActionEnable, kActionDisable}) {
    if (word == actionWord(action)) return action;
  }
  ADD_FAILURE() << "unknown action " << word;
  return kActionNone;
}

// On a match, *rest gets the text after the prefix; otherwise *rest is left untouched.
bool startsWith(const std::string& text, const char* prefix,
                std::string* rest) {
  const std::string p(prefix);
  if (text.compare(0, p.size(), p) != 0) return false;
  *rest = text.substr(p.size());
  return true;
}

}  // namespace

// On a parse failure, the text and the parser's error are reported, and whatever parseVersion left
// in code, from 0, is still returned.
uint32_t version(const std::string& text) {
  uint32_t code = 0;
  std::string error;
  EXPECT_TRUE(parseVersion(text, &code, &error)) << text << ": " << error;
  return code;
}

InstalledPackage* makeRecord(
    const std::string& description,
    std::vector<std::unique_ptr<Package>>* memberStore) {
  std::istringstream words(description);
  std::string name;
  words >> name;
  InstalledPackage* p = new InstalledPackage(name);
  // The defaults come before the words, so "v=" and "t=" replace them. "placeholder v=1.2" keeps
  // the all-ones build time but sets version 1.2.
  p->version = version("1.0");
  p->buildTime = 100;
  std::string word;
  std::string rest;
  while (words >> word) {
    if (word == "off") {
      p->disabled = true;
    } else if (word == "user") {
      p->userChoice = true;
    } else if (word == "isbundle") {
      p->isBundle = true;
    } else if (word == "placeholder") {
      p->version = 0xFFFFFFFF;
      p->buildTime = 0xFFFFFFFF;
    } else if (startsWith(word, "v=", &rest)) {
      p->version = version(rest);
    } else if (startsWith(word, "t=", &rest)) {
      p->buildTime =
          static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
    } else if (startsWith(word, "do=", &rest)) {
      p->action = parseAction(rest);
    } else if (startsWith(word, "dep=", &rest)) {
      p->depends.push_back(parseEntry(rest));
    } else if (startsWith(word, "prov=", &rest)) {
      p->provides.push_back(parseEntry(rest));
    } else if (startsWith(word, "conf=", &rest)) {
      p->conflicts.push_back(parseEntry(rest));
    } else if (startsWith(word, "bundle=", &rest)) {
      p->bundle.name = rest;
    } else if (startsWith(word, "member=", &rest)) {
      if (memberStore == nullptr) {
        ADD_FAILURE() << "members need a store: " << description;
        // Without a store the member is skipped rather than left with no owner.
        continue;
      }
      const Dependency entry = parseEntry(rest);
      // The store owns the member and the record holds only a raw pointer, so the store must
      // outlive the record.
      memberStore->emplace_back(new Package(entry.name));
      Package* member = memberStore->back().get();
      // A missing or zero "@VERSION" falls back to 1.0.
      member->version =
          entry.minVersion != 0 ? entry.minVersion : version("1.0");
      member->buildTime = 100;
      p->members.push_back(member);
    } else if (startsWith(word, "arch=", &rest)) {
      p->architecture = rest;
    } else {
      ADD_FAILURE() << "unknown word " << word << " in " << description;
    }
  }
  return p;
}

void addRecords(Repository& repository, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line == "-") continue;
    repository.packages.push_back(makeRecord(line));
  }
}

std::string describeStates(const Repository& repository) {
  std::string out;
  for (const InstalledPackage* p : repository.packages) {
    if (!out.empty()) out += ' ';
    out += p->name;
    if (p->disabled) out += ":off";
    if (p->action != kActionNone) {
      out += ':';
      out += actionWord(p->action);
    }
  }
  return out;
}

std::string describePlan(const ScheduledPlan& plan) {
  std::string out;
  // Removals come before enables, giving the order in which the plan is carried out.
  for (const auto* list : {&plan.removals, &plan.toEnable}) {
    for (const InstalledPackage* p : *list) {
      if (!out.empty()) out += ' ';
      out += p->name;
      out += ':';
      out += actionWord(p->action);
    }
  }
  return out;
}

std::string describeNames(const std::vector<Package*>& list, bool withVersion) {
  std::string out;
  for (const Package* p : list) {
    if (!out.empty()) out += ' ';
    out += withVersion ? fullName(*p) : p->name;
  }
  return out;
}

std::vector<std::string> describeManifest(const Manifest& manifest) {
  std::vector<std::string> out;
  for (const auto& item : manifest.entries()) {
    const ManifestEntry& entry = item.second;
    switch (entry.kind) {
      case ManifestOp::Remove:
        out.push_back("rm " + item.first);
        break;
      case ManifestOp::StagedMove: {
        std::ifstream in(entry.argument);
        std::string content((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
        // A missing final newline, or an empty or unreadable staged file, shows as "<no newline>",
        // so the difference is visible in comparisons.
        if (!content.empty() && content.back() == '\n') {
          content.pop_back();
        } else {
          content += "<no newline>";
        }
        out.push_back("put " + item.first + " " + content);
        break;
      }
      case ManifestOp::Move:
        out.push_back("move " + item.first + " " + entry.argument);
        break;
      case ManifestOp::Link:
        out.push_back("link " + item.first + " " + entry.argument);
        break;
    }
  }
  return out;
}
