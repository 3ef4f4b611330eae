// Package records for the policy tests, written as one line each so that a
// scenario reads as a table:
//
//   "X v=1.2 t=200 off user do=enable dep=Y dep=Z@1.1 prov=W:-1 conf=V
//    bundle=B isbundle arch=mips placeholder"
//
// Everything after the name is optional: version 1.0 and build time 100 by
// default, enabled unless "off", "do=" sets the scheduled action, "dep=NAME"
// or "dep=NAME@MIN" a depends entry, "prov=NAME[:ORDER]" a provides entry,
// "conf=NAME" a conflicts entry, "bundle=NAME" makes the record a member of
// that bundle and "isbundle" a bundle record, "member=NAME[@VERSION]" puts a
// member package into the record's members (as a bundle package file has
// them). "-" as a line is skipped.
#ifndef TESTS_POLICY_POLICY_FIXTURES_H_
#define TESTS_POLICY_POLICY_FIXTURES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "repo/package.h"

class Manifest;
class Repository;
struct ScheduledPlan;

uint32_t version(const std::string& text);  // "1.2" -> code

// A new record from one description line; the caller owns it. Members named
// by "member=" go into *memberStore, which must then be given.
InstalledPackage* makeRecord(
    const std::string& description,
    std::vector<std::unique_ptr<Package>>* memberStore = nullptr);

// Appends a record per line to the repository, which owns them.
void addRecords(Repository& repository, const std::vector<std::string>& lines);

// The records with their state: "X Y:off Z:disable W:off:enable", in list
// order; ":off" for disabled, then the action word when there is one.
std::string describeStates(const Repository& repository);

// The plan in the order it is carried out: "B:disable A:uninstall C:enable",
// each record with its action.
std::string describePlan(const ScheduledPlan& plan);

// Names of the records in list order, separated by blanks; a member of the
// same name as another is told apart by its version ("A-1.1").
std::string describeNames(const std::vector<Package*>& list,
                          bool withVersion = false);

// The Manifest as lines: "rm PATH" for a removal, "put PATH WORD" for a staged
// file with its content (without the newline), anything else by kind.
std::vector<std::string> describeManifest(const Manifest& manifest);

#endif  // TESTS_POLICY_POLICY_FIXTURES_H_
